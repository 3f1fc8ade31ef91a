/*
 * Escapes the control bytes and backslashes of a text for one-line messages, after first cutting
 * it to limit bytes without leaving part of a UTF-8 sequence.
 */
#include "platform/web/printable.h"

namespace corvanta::web {

std::string printable(std::string_view text, std::size_t limit) {
  static constexpr char digits[] = "0123456789abcdef";
  const bool cut = text.size() > limit;
  if (cut) {
    text = text.substr(0, limit);
    // Not inside a UTF-8 sequence: drop continuation bytes and the lead byte they belong to.
    std::size_t end = text.size();
    while (end > 0 && (static_cast<unsigned char>(text[end - 1]) & 0xC0) == 0x80) --end;
    // A sequence that ends exactly at the cut is dropped too: "ab€cd" with limit 5 keeps "ab".
    if (end > 0 && static_cast<unsigned char>(text[end - 1]) >= 0xC0) text = text.substr(0, end - 1);
  }
  std::string out;
  out.reserve(text.size() + 3);
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        // Bytes from 0x80 up pass through unchanged.
        if (byte < 0x20 || byte == 0x7F) {
          out += "\\x";
          out += digits[byte >> 4];
          out += digits[byte & 0xF];
        } else {
          out += c;
        }
    }
  }
  if (cut) out += "...";
  return out;
}

}  // namespace corvanta::web
