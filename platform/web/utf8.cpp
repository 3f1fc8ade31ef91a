#include "platform/web/utf8.h"

namespace corvanta::web {

std::string shorten_utf8(std::string text, std::size_t limit) {
  if (text.size() <= limit) return text;
  if (limit < ellipsis.size()) return {};
  std::size_t end = limit - ellipsis.size();
  // A continuation byte (10xxxxxx) is never the first byte of a character.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  text.append(ellipsis);
  return text;
}

}  // namespace corvanta::web
