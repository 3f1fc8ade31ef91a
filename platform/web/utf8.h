#pragma once
// UTF-8 text cut to a size the receiver takes.

#include <cstddef>
#include <string>
#include <string_view>

namespace corvanta::web {

inline constexpr std::string_view ellipsis = "\xE2\x80\xA6";  // U+2026, three bytes

// The text when it holds at most `limit` bytes; otherwise its longest beginning that ends on a character
// boundary and leaves room for the ellipsis, followed by the ellipsis, `limit` bytes at most in all. A
// limit too small for the ellipsis gives the empty text.
std::string shorten_utf8(std::string text, std::size_t limit);

}  // namespace corvanta::web
