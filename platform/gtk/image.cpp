// Images from straight RGBA. GdkPixbuf keeps straight alpha too, so pixels are copied, never
// premultiplied and divided back (which would lose colour at low alpha).

#include <cstring>

#include "platform/gtk/gtk_backend.h"

namespace corvanta::platform::gtk {

namespace {
// Each side is capped at 1024 pixels, so width × height × 4 is at most 4,194,304 and cannot
// overflow the size arithmetic below.
constexpr std::uint32_t max_side = 1024;
}

// Returns the first rule the image breaks: a zero side, a side over max_side, or a byte count
// other than width × height × 4.
Status GtkBackend::check_image(const Image& image) {
  if (image.width() == 0 || image.height() == 0) return make_error("an image needs a width and a height");
  if (image.width() > max_side || image.height() > max_side) return make_error("the image is too large");
  if (image.rgba().size() != std::size_t{image.width()} * image.height() * 4)
    return make_error("the image holds " + std::to_string(image.rgba().size()) + " bytes, not " +
                      std::to_string(std::size_t{image.width()} * image.height() * 4));
  return {};
}

// Applies the same three tests as check_image, but returns an empty pointer instead of a message.
GObjectPtr<GdkPixbuf> pixbuf_from_rgba(const Image& image) {
  if (image.width() == 0 || image.height() == 0 || image.width() > max_side || image.height() > max_side ||
      image.rgba().size() != std::size_t{image.width()} * image.height() * 4)
    return {};
  auto* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width()),
                                static_cast<int>(image.height()));
  if (!pixbuf) return {};
  auto* pixels = gdk_pixbuf_get_pixels(pixbuf);
  // The pixbuf's rowstride may be larger than width × 4 because of padding, so rows are copied one
  // by one; width 3 copies 12 bytes into each stride-spaced row.
  auto stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(pixbuf));
  auto row = std::size_t{image.width()} * 4;
  for (std::uint32_t y = 0; y < image.height(); ++y)
    std::memcpy(pixels + y * stride, image.rgba().data() + y * row, row);
  return GObjectPtr<GdkPixbuf>(pixbuf);
}

Image compose_badge(const std::optional<Image>& base, const Image& badge) {
  // With no base, the badge is drawn onto a transparent 32×32 canvas.
  const std::uint32_t size = base ? base->width() : 32;
  const std::uint32_t height = base ? base->height() : 32;
  std::vector<std::uint8_t> out(std::size_t{size} * height * 4, 0);
  if (base) std::memcpy(out.data(), base->rgba().data(), out.size());
  // Bottom-right corner, clipped when the badge is larger than the icon.
  const std::uint32_t ox = size > badge.width() ? size - badge.width() : 0;
  const std::uint32_t oy = height > badge.height() ? height - badge.height() : 0;
  for (std::uint32_t y = 0; y < badge.height() && oy + y < height; ++y) {
    for (std::uint32_t x = 0; x < badge.width() && ox + x < size; ++x) {
      const auto* s = badge.rgba().data() + (std::size_t{y} * badge.width() + x) * 4;
      auto* d = out.data() + (std::size_t{oy + y} * size + ox + x) * 4;
      const double sa = s[3] / 255.0, da = d[3] / 255.0;
      // Straight-alpha "over": sa 0.5 on da 1.0 gives oa 1.0.
      const double oa = sa + da * (1.0 - sa);
      // When both pixels are fully transparent the result is zeroed, which avoids dividing by
      // zero.
      if (oa <= 0.0) {
        d[0] = d[1] = d[2] = d[3] = 0;
        continue;
      }
      for (int c = 0; c < 3; ++c) {
        // Each colour is weighted by its alpha and then divided by oa, so the output stays
        // straight rather than premultiplied.
        double v = (s[c] * sa + d[c] * da * (1.0 - sa)) / oa;
        d[c] = static_cast<std::uint8_t>(v + 0.5);
      }
      d[3] = static_cast<std::uint8_t>(oa * 255.0 + 0.5);
    }
  }
  return Image::owned(std::move(out), size, height);
}

}  // namespace corvanta::platform::gtk
