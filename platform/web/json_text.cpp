#include "platform/web/json_text.h"

#include <optional>

namespace corvanta::web {

namespace {

std::optional<unsigned> hex4(std::string_view text, std::size_t at) {
  if (at + 4 > text.size()) return std::nullopt;
  unsigned value = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const char c = text[i];
    unsigned digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    value = value * 16 + digit;
  }
  return value;
}

bool is_high(unsigned unit) {
  return unit >= 0xd800 && unit <= 0xdbff;
}

bool is_low(unsigned unit) {
  return unit >= 0xdc00 && unit <= 0xdfff;
}

}  // namespace

std::string replace_lone_surrogates(std::string_view json) {
  std::string out;
  out.reserve(json.size());
  for (std::size_t i = 0; i < json.size(); ++i) {
    if (json[i] != '\\' || i + 1 >= json.size()) {
      out.push_back(json[i]);
      continue;
    }
    // Escapes are read two characters at a time, so "\\uD800" (an escaped backslash) stays text.
    auto unit = json[i + 1] == 'u' ? hex4(json, i + 2) : std::nullopt;
    if (!unit || !(is_high(*unit) || is_low(*unit))) {
      out.append(json.substr(i, 2));
      ++i;
      continue;
    }
    if (is_high(*unit) && i + 12 <= json.size() && json[i + 6] == '\\' && json[i + 7] == 'u') {
      if (auto low = hex4(json, i + 8); low && is_low(*low)) {
        out.append(json.substr(i, 12));
        i += 11;
        continue;
      }
    }
    out.append("\\uFFFD");
    i += 5;
  }
  return out;
}

}  // namespace corvanta::web
