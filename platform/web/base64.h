#pragma once
// Standard base64 (RFC 4648, section 4), decoded strictly.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace corvanta::web {

// The bytes of `text`, or nothing unless it is standard base64 with its padding, or without padding
// where none is written (a length that is not a multiple of four is completed). Nothing else is read:
// no blanks or line breaks, no URL-safe letters, no text after the padding, no bits left over that
// the last byte does not use. The empty text is no bytes.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text);

}  // namespace corvanta::web
