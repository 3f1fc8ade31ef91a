#include <algorithm>

#include "platform/image.h"

namespace corvanta::platform {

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

bool Image::operator==(const Image& other) const {
  auto a = rgba();
  auto b = other.rgba();
  return m_width == other.m_width && m_height == other.m_height &&
         std::equal(a.begin(), a.end(), b.begin(), b.end());
}

}  // namespace corvanta::platform
