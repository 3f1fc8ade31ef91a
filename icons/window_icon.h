#pragma once
// The 32-pixel application icon as straight RGBA, drawn by icons/draw_icon.py like every bundle icon.

#include <array>
#include <cstddef>
#include <cstdint>

namespace corvanta::config {

inline constexpr std::uint32_t window_icon_size = 32;
inline constexpr std::size_t window_icon_bytes = std::size_t{window_icon_size} * window_icon_size * 4;

extern const std::array<std::uint8_t, window_icon_bytes> window_icon_rgba;

}  // namespace corvanta::config
