/*
 * Checks that the RGBA pixels held in window_icon_rgba equal the decoded 32-pixel bundle icon, and
 * that the two larger bundle icons decode at their stated sizes with the same shape: transparent
 * corners and an opaque interior. Both tests share decode_rgba, which reads the PNG files found
 * under CORVANTA_TEST_ICONS_DIR.
 */
#include <gtest/gtest.h>

#include <png.h>

#include <string>
#include <vector>

#include "icons/window_icon.h"

namespace corvanta::config {
namespace {

// Uses libpng's simplified API to convert whatever the file stores into 8-bit RGBA, four bytes per
// pixel with rows packed top to bottom. On any failure it returns an empty vector and leaves width
// and height untouched, so a caller that set them to 0 still sees 0.
std::vector<std::uint8_t> decode_rgba(const std::string& path, std::uint32_t& width, std::uint32_t& height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  // The format is set after begin_read, so it overrides the file's own format, and PNG_IMAGE_SIZE
  // on the next line sizes the buffer for RGBA. For 32x32 that is 32*32*4 = 4096 bytes.
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
  // A null background, a row stride of 0 (tightly packed rows) and no colormap.
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
  width = image.width;
  height = image.height;
  return pixels;
}

TEST(WindowIcon, EmbeddedBytesAreTheBundle32PixelIcon) {
  std::uint32_t width = 0, height = 0;
  auto pixels = decode_rgba(std::string(CORVANTA_TEST_ICONS_DIR) + "/32x32.png", width, height);
  ASSERT_EQ(width, 32u);
  ASSERT_EQ(height, 32u);
  // The size is checked first, so std::equal never reads past the end of the embedded array.
  ASSERT_EQ(pixels.size(), window_icon_rgba.size());
  EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), window_icon_rgba.begin()));
}

TEST(WindowIcon, LargerBundleIconsAreTheSameDrawing) {
  for (auto [name, size] : {std::pair{"128x128.png", 128u}, std::pair{"128x128@2x.png", 256u}}) {
    std::uint32_t width = 0, height = 0;
    auto pixels = decode_rgba(std::string(CORVANTA_TEST_ICONS_DIR) + "/" + name, width, height);
    EXPECT_EQ(width, size) << name;
    EXPECT_EQ(height, size) << name;
    // Pixel checks are skipped when decoding failed or the size is wrong, so the indices below
    // stay in range; the EXPECTs above already record such a failure.
    if (width != size || height != size || pixels.size() != std::size_t{size} * size * 4) continue;
    // Transparent corners, opaque centre: the same rounded square at every size.
    EXPECT_EQ(pixels[3], 0) << name;
    // Alpha of the bottom-right pixel. For 128 that is index (16384 - 1) * 4 + 3 = 65535.
    EXPECT_EQ(pixels[(std::size_t{size} * size - 1) * 4 + 3], 0) << name;
    // Alpha at row size/2, column size/8, a point near the left edge at mid height. For 128 that
    // is row 64, column 16, index (8192 + 16) * 4 + 3 = 32835.
    EXPECT_EQ(pixels[(std::size_t{size} * (size / 2) + size / 8) * 4 + 3], 255) << name;
  }
}

}  // namespace
}  // namespace corvanta::config
