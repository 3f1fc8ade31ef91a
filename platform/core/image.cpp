/*
 * Builds images from straight RGBA pixel buffers, either holding the bytes itself or viewing bytes
 * kept elsewhere, and compares them by size and pixel content. App::image_from_rgba makes an owned
 * image only after checking that the buffer fits the size, and only once the backend, asked on the
 * main thread, accepts it.
 */
#include <algorithm>

#include "platform/core/app_core.h"
#include "platform/image.h"

namespace corvanta::platform {

// The span is kept only as a view, so whoever holds the bytes must keep them alive as long as this
// image is used.
Image Image::borrowed(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height) {
  Image image;
  image.m_borrowed = rgba;
  image.m_width = width;
  image.m_height = height;
  return image;
}

Image Image::owned(std::vector<std::uint8_t> rgba, std::uint32_t width, std::uint32_t height) {
  Image image;
  image.m_owned = std::move(rgba);
  image.m_width = width;
  image.m_height = height;
  return image;
}

// Both sides go through rgba(), and the four-iterator std::equal also returns false when the two
// views differ in length.
bool Image::operator==(const Image& other) const {
  auto a = rgba();
  auto b = other.rgba();
  return m_width == other.m_width && m_height == other.m_height &&
         std::equal(a.begin(), a.end(), b.begin(), b.end());
}

Result<Image> App::image_from_rgba(std::vector<std::uint8_t> rgba, std::uint32_t width,
                                   std::uint32_t height) const {
  if (width == 0 || height == 0) return make_error("an image needs a width and a height");
  // For example, 2 by 3 needs 24 bytes; widening to size_t first keeps width times height times 4
  // from overflowing 32 bits.
  if (rgba.size() != std::size_t{width} * height * 4)
    return make_error("the image holds " + std::to_string(rgba.size()) + " bytes, not " +
                      std::to_string(std::size_t{width} * height * 4));
  Image image = Image::owned(std::move(rgba), width, height);
  // on_main_sync waits for the answer or fails at once, so the image captured by reference
  // outlives the check.
  Status usable =
      m_core->on_main_sync([core = m_core, &image]() -> Status { return core->backend->check_image(image); });
  if (!usable) return std::move(usable).take_error();
  return image;
}

}  // namespace corvanta::platform
