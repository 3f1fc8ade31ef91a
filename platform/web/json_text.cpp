#include "platform/web/json_text.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <system_error>

namespace corvanta::web {

namespace {

// Value of the four hex digits at text[at, at+4), in either case. Nothing when fewer than four
// characters remain or one of them is not a hex digit; "d83D" gives 0xD83D.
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

// UTF-16 leading surrogate range; is_low below is the trailing range.
bool is_high(unsigned unit) {
  return unit >= 0xd800 && unit <= 0xdbff;
}

bool is_low(unsigned unit) {
  return unit >= 0xdc00 && unit <= 0xdfff;
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// The length of the well-formed JSON number at the start of the text, or 0.
std::size_t number_length(std::string_view text) {
  // Follows the JSON number grammar: an optional minus, then a lone 0 or a run of digits, an
  // optional fraction with at least one digit, and an optional exponent with an optional sign and
  // at least one digit. "01" stops after the 0 and returns 1, which the caller sees as shorter
  // than the token.
  std::size_t i = 0;
  auto digits = [&] {
    const std::size_t from = i;
    while (i < text.size() && is_digit(text[i])) ++i;
    return i - from;
  };
  if (i < text.size() && text[i] == '-') ++i;
  if (i < text.size() && text[i] == '0') {
    ++i;
  } else if (digits() == 0) {
    return 0;
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    if (digits() == 0) return 0;
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (digits() == 0) return 0;
  }
  return i;
}

// Beyond the largest double. The parser reports over- and underflow alike; the decimal exponent of the
// first significant digit tells them apart (an underflow needs one below -300).
bool overflows(std::string_view number) {
  double value = 0;
  // Only result_out_of_range goes on; numbers that fit, or that from_chars cannot read, are left
  // alone.
  auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (error != std::errc::result_out_of_range) return false;
  // The written exponent saturates near one billion, so a long digit run cannot overflow; the sign
  // is applied afterwards.
  std::int64_t exponent = 0;
  std::size_t at = number.find_first_of("eE");
  std::string_view mantissa = number.substr(0, at);
  if (at != std::string_view::npos) {
    std::string_view written = number.substr(at + 1);
    const bool negative = !written.empty() && written.front() == '-';
    if (!written.empty() && (written.front() == '-' || written.front() == '+')) written.remove_prefix(1);
    for (char c : written) {
      // Saturates: any exponent this large decides alone.
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (c - '0');
    }
    if (negative) exponent = -exponent;
  }
  if (!mantissa.empty() && mantissa.front() == '-') mantissa.remove_prefix(1);
  const std::size_t point = mantissa.find('.');
  const std::size_t whole = point == std::string_view::npos ? mantissa.size() : point;
  // place ends as the decimal exponent of the first nonzero digit. It starts at the count of
  // digits before the point and drops by one for each digit up to and including that one.
  // "0.0012e-400" gives place -3 and a total of -403, an underflow; "12e400" gives place 1 and a
  // total of 401, an overflow.
  std::int64_t place = static_cast<std::int64_t>(whole);
  for (char c : mantissa) {
    if (c == '.') continue;
    --place;
    if (c != '0') break;
  }
  // A total of zero or more puts the value at or above one times a huge power of ten, so the
  // out-of-range result can only be an overflow.
  return exponent + place >= 0;
}

}  // namespace

std::optional<std::string> null_out_of_range_numbers(std::string_view json) {
  std::string out;
  // Records whether anything changed, so the caller can keep its original text when nothing did.
  bool replaced = false;
  bool in_string = false;
  for (std::size_t i = 0; i < json.size();) {
    const char c = json[i];
    if (in_string) {
      // Inside a string, a backslash and the character after it are copied together, so an escaped
      // quote does not end the string.
      if (c == '\\' && i + 1 < json.size()) {
        out.append(json.substr(i, 2));
        i += 2;
        continue;
      }
      if (c == '"') in_string = false;
      out.push_back(c);
      ++i;
      continue;
    }
    if (c == '"') {
      in_string = true;
      out.push_back(c);
      ++i;
      continue;
    }
    if (c == '-' || is_digit(c)) {
      // The whole run of number characters, so a malformed one is kept whole and still refused.
      std::size_t run = i;
      while (run < json.size() && (is_digit(json[run]) || json[run] == '-' || json[run] == '+' ||
                                   json[run] == '.' || json[run] == 'e' || json[run] == 'E'))
        ++run;
      const std::string_view token = json.substr(i, run - i);
      // Only a token that is one well-formed number from start to end and that overflows becomes
      // null. "1e400" is replaced, while "1e400e" or "--1" is copied unchanged.
      if (number_length(token) == token.size() && overflows(token)) {
        out.append("null");
        replaced = true;
      } else {
        out.append(token);
      }
      i = run;
      continue;
    }
    out.push_back(c);
    ++i;
  }
  if (!replaced) return std::nullopt;
  return out;
}

std::string replace_lone_surrogates(std::string_view json) {
  std::string out;
  out.reserve(json.size());
  for (std::size_t i = 0; i < json.size(); ++i) {
    // A plain character, or a backslash that is the very last character, is copied as it is.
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
    // What is left is a lone surrogate: a low one, or a high one without its partner. Its six
    // characters become the replacement escape, through i += 5 plus the loop's ++i.
    out.append("\\uFFFD");
    i += 5;
  }
  return out;
}

}  // namespace corvanta::web
