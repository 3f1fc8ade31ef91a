#pragma once
// Images as the platform API takes them: plain RGBA values.

#include <cstdint>
#include <span>
#include <vector>

namespace corvanta::platform {

// Straight (not premultiplied) RGBA, rows top to bottom. Borrowed from fixed data or owned.
class Image {
 public:
  Image() = default;
  static Image borrowed(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height);
  static Image owned(std::vector<std::uint8_t> rgba, std::uint32_t width, std::uint32_t height);

  std::span<const std::uint8_t> rgba() const { return m_owned.empty() ? m_borrowed : std::span(m_owned); }
  std::uint32_t width() const { return m_width; }
  std::uint32_t height() const { return m_height; }
  bool is_borrowed() const { return m_owned.empty() && !m_borrowed.empty(); }
  bool operator==(const Image& other) const;

 private:
  std::span<const std::uint8_t> m_borrowed;
  std::vector<std::uint8_t> m_owned;
  std::uint32_t m_width = 0;
  std::uint32_t m_height = 0;
};

}  // namespace corvanta::platform
