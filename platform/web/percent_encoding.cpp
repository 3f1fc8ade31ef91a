/*
 * Validates and repairs UTF-8 byte strings. utf8_sequence finds the length of one sequence by
 * checking the allowed range of each continuation byte. Both is_valid_utf8 and utf8_sanitize walk
 * the text with it, and utf8_sanitize writes U+FFFD for each ill-formed part.
 */
#include "platform/web/percent_encoding.h"

namespace corvanta::web {

namespace {

// Length of the well-formed UTF-8 sequence at s[i], or 0 when it is ill-formed; bad_len is then the
// number of bytes of its maximal subpart (at least one).
std::size_t utf8_sequence(std::string_view s, std::size_t i, std::size_t& bad_len) {
  // After E0, ED, F0 and F4 the first continuation byte's range is narrowed, which refuses
  // overlong forms, surrogates and values above U+10FFFF. C0, C1, F5 to FF and stray continuation
  // bytes fail with bad_len 1.
  const auto b = static_cast<unsigned char>(s[i]);
  bad_len = 1;
  if (b < 0x80) return 1;
  std::size_t need;
  unsigned char lower = 0x80, upper = 0xbf;
  if (b >= 0xc2 && b <= 0xdf) {
    need = 1;
  } else if (b >= 0xe0 && b <= 0xef) {
    need = 2;
    if (b == 0xe0) lower = 0xa0;
    if (b == 0xed) upper = 0x9f;
  } else if (b >= 0xf0 && b <= 0xf4) {
    need = 3;
    if (b == 0xf0) lower = 0x90;
    if (b == 0xf4) upper = 0x8f;
  } else {
    return 0;
  }
  for (std::size_t k = 1; k <= need; ++k) {
    // A sequence cut short by the end of the text, or by a byte out of range, fails with bad_len
    // k: the lead byte plus the k-1 bytes that matched. E2 82 followed by "A" gives bad_len 2, so
    // "A" is kept.
    if (i + k >= s.size()) {
      bad_len = k;
      return 0;
    }
    const auto c = static_cast<unsigned char>(s[i + k]);
    if (c < lower || c > upper) {
      bad_len = k;
      return 0;
    }
    lower = 0x80;
    upper = 0xbf;
  }
  return need + 1;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  std::size_t bad = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const auto n = utf8_sequence(text, i, bad);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string utf8_sanitize(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  std::size_t bad = 0;
  for (std::size_t i = 0; i < text.size();) {
    const auto n = utf8_sequence(text, i, bad);
    if (n == 0) {
      out.append("\xef\xbf\xbd");
      i += bad;
    } else {
      out.append(text.data() + i, n);
      i += n;
    }
  }
  return out;
}

}  // namespace corvanta::web
