/*
 * Turns the host part of a URL into its serialized form and reports its kind. Bracketed text is
 * parsed and reserialized as IPv6. Opaque hosts are only checked for forbidden code points and
 * then percent-encoded. Every other host goes through domain_to_ascii, and when its last label
 * looks numeric it must also parse as IPv4. domain_to_ascii splits the domain at four separator
 * forms, lowercases ASCII labels, converts non-ASCII labels with libidn2, and checks every "xn--"
 * label by decoding it with punycode_decode and encoding it back. parse_host clears `out` first
 * and sets `kind` only on success.
 */
#include "platform/web/host.h"

#include <idn2.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/web/percent_encoding.h"

namespace corvanta::web {

namespace {

bool is_forbidden_host_code_point(unsigned char c) {
  switch (c) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

bool is_forbidden_domain_code_point(unsigned char c) {
  // Domains also refuse C0 controls, "%" and DEL, on top of the host code points.
  return is_forbidden_host_code_point(c) || c <= 0x1f || c == '%' || c == 0x7f;
}

char ascii_lower(char c) {
  // Only ASCII letters are lowered; the bytes of multibyte UTF-8 pass through unchanged.
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

bool starts_with_xn(std::string_view label) {
  return label.size() >= 4 && label[0] == 'x' && label[1] == 'n' && label[2] == '-' && label[3] == '-';
}

void append_utf8(std::string& out, std::uint32_t cp) {
  // No validation is done here: U+00E9 becomes 0xC3 0xA9, and callers pass only code points that
  // punycode_decode has already limited to scalar values.
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xc0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xe0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
  } else {
    out.push_back(static_cast<char>(0xf0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
  }
}

// RFC 3492 decoding of the part after "xn--"; nothing on bad input or overflow.
std::optional<std::vector<std::uint32_t>> punycode_decode(std::string_view in) {
  constexpr std::uint32_t base = 36, tmin = 1, tmax = 26, skew = 38, damp = 700;
  std::vector<std::uint32_t> out;
  // Basic code points are those before the last "-": "ab-xyz" gives the basic "ab" and the deltas
  // "xyz". Without a "-", every character is a delta digit.
  const auto delim = in.rfind('-');
  std::size_t pos = 0;
  if (delim != std::string_view::npos) {
    for (std::size_t i = 0; i < delim; ++i) {
      if (static_cast<unsigned char>(in[i]) >= 0x80) return std::nullopt;
      out.push_back(static_cast<unsigned char>(in[i]));
    }
    pos = delim + 1;
  }
  std::uint32_t n = 0x80, i = 0, bias = 72;
  while (pos < in.size()) {
    const std::uint32_t oldi = i;
    std::uint32_t w = 1;
    for (std::uint32_t k = base;; k += base) {
      if (pos >= in.size()) return std::nullopt;
      const char c = in[pos++];
      std::uint32_t digit;
      if (c >= '0' && c <= '9') {
        digit = static_cast<std::uint32_t>(c - '0') + 26;
      } else if (c >= 'a' && c <= 'z') {
        digit = static_cast<std::uint32_t>(c - 'a');
      } else if (c >= 'A' && c <= 'Z') {
        digit = static_cast<std::uint32_t>(c - 'A');
      } else {
        return std::nullopt;
      }
      // Checked before adding, so `i + digit * w` never wraps.
      if (digit > (UINT32_MAX - i) / w) return std::nullopt;
      i += digit * w;
      // The threshold is bias-relative and clamped to [tmin, tmax]: with bias 72, k = 36 gives t =
      // 1 and k = 108 gives t = 26.
      const std::uint32_t t = k <= bias ? tmin : (k >= bias + tmax ? tmax : k - bias);
      if (digit < t) break;
      if (w > UINT32_MAX / (base - t)) return std::nullopt;
      w *= base - t;
    }
    const auto len = static_cast<std::uint32_t>(out.size() + 1);
    // The first delta is damped by 700 and later ones are halved, then scaled by the number of
    // points so far; this adapts bias for the next code point.
    std::uint32_t delta = oldi == 0 ? (i - oldi) / damp : (i - oldi) / 2;
    delta += delta / len;
    std::uint32_t k = 0;
    while (delta > ((base - tmin) * tmax) / 2) {
      delta /= base - tmin;
      k += base;
    }
    bias = k + (base - tmin + 1) * delta / (delta + skew);
    // Guards `n += i / len` against wrapping before the code point is formed.
    if (i / len > UINT32_MAX - n) return std::nullopt;
    n += i / len;
    i %= len;
    // Surrogates and values above U+10FFFF are refused, so append_utf8 only ever sees scalar
    // values.
    if (n > 0x10ffff || (n >= 0xd800 && n <= 0xdfff)) return std::nullopt;
    // `i` is the insertion position in the output; it is advanced past the inserted point so the
    // next delta counts from there.
    out.insert(out.begin() + i, n);
    ++i;
  }
  return out;
}

struct Idn2Free {
  void operator()(void* p) const { idn2_free(p); }
};

std::optional<std::string> idn2_lookup(const std::string& utf8, int flags) {
  std::uint8_t* raw = nullptr;
  const int rc = idn2_lookup_u8(reinterpret_cast<const std::uint8_t*>(utf8.c_str()), &raw, flags);
  // The result is owned even when the call fails, so any buffer libidn2 allocated is freed on
  // every path.
  std::unique_ptr<std::uint8_t, Idn2Free> result(raw);
  if (rc != IDN2_OK || !raw) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(raw));
}

bool has_deviation_character(std::string_view s) {
  // U+00DF, U+03C2, U+200C, U+200D: the only code points where transitional processing differs.
  return s.find("\xc3\x9f") != std::string_view::npos || s.find("\xcf\x82") != std::string_view::npos ||
         s.find("\xe2\x80\x8c") != std::string_view::npos || s.find("\xe2\x80\x8d") != std::string_view::npos;
}

// UTS#46 non-transitional ToASCII of one non-ASCII label. libidn2 adds the IDNA2008 repertoire check,
// which refuses symbols that UTS#46 allows (U+2603, emoji); for a label without deviation characters
// its transitional mode gives the UTS#46 answer for those, so it decides when only that check failed.
std::optional<std::string> label_to_ascii(const std::string& utf8) {
  std::uint8_t* raw = nullptr;
  const int rc =
      idn2_lookup_u8(reinterpret_cast<const std::uint8_t*>(utf8.c_str()), &raw, IDN2_NONTRANSITIONAL);
  std::unique_ptr<std::uint8_t, Idn2Free> result(raw);
  if (rc == IDN2_OK && raw) return std::string(reinterpret_cast<const char*>(raw));
  // The transitional fallback is used only when the label was disallowed and contains none of the
  // four deviation characters, since for those the two modes would give different answers.
  if (rc == IDN2_DISALLOWED && !has_deviation_character(utf8)) return idn2_lookup(utf8, IDN2_TRANSITIONAL);
  return std::nullopt;
}

// A label written as "xn--..." is valid when it decodes and the decoded label encodes back to it.
bool is_valid_a_label(std::string_view label) {
  const auto decoded = punycode_decode(label.substr(4));
  // "xn--" with nothing decodable after it is not a valid label.
  if (!decoded || decoded->empty()) return false;
  std::string utf8;
  bool all_ascii = true;
  for (auto cp : *decoded) {
    if (cp >= 0x80) all_ascii = false;
    append_utf8(utf8, cp);
  }
  // A decoding made only of ASCII is refused, since such a label has no reason to be written in
  // this form.
  if (all_ascii) return false;
  const auto back = label_to_ascii(utf8);
  // The round trip must give back the label byte for byte, so any other encoding of the same text
  // is refused.
  return back && *back == label;
}

// Length of a label separator at s[i] (".", U+3002, U+FF0E, U+FF61), or 0.
std::size_t separator_at(std::string_view s, std::size_t i) {
  if (s[i] == '.') return 1;
  // substr stops at the end of the text, so a short tail simply compares unequal instead of
  // reading past it.
  const auto rest = s.substr(i, 3);
  if (rest == "\xe3\x80\x82" || rest == "\xef\xbc\x8e" || rest == "\xef\xbd\xa1") return 3;
  return 0;
}

bool append_label(std::string& out, std::string_view label) {
  bool ascii = true;
  for (char c : label) {
    if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
  }
  if (!ascii) {
    const auto converted = label_to_ascii(std::string(label));
    if (!converted) return false;
    out.append(*converted);
    return true;
  }
  const auto start = out.size();
  // Lowered straight into `out`; when the check fails, the caller discards the whole result
  // anyway.
  for (char c : label) out.push_back(ascii_lower(c));
  const std::string_view lowered = std::string_view(out).substr(start);
  // Only ASCII labels starting with "xn--" are checked; other ASCII labels pass with hyphens
  // anywhere.
  return !starts_with_xn(lowered) || is_valid_a_label(lowered);
}

}  // namespace

std::optional<std::string> domain_to_ascii(std::string_view domain) {
  if (!is_valid_utf8(domain)) return std::nullopt;
  std::string result;
  result.reserve(domain.size());
  // Labels are converted one by one, so that an ASCII label is never held to IDNA2008's hyphen rules.
  std::size_t label_start = 0;
  for (std::size_t i = 0; i <= domain.size();) {
    // Reaching the end acts as a final separator, so the last label is appended too.
    const std::size_t sep = i < domain.size() ? separator_at(domain, i) : 0;
    if (i < domain.size() && sep == 0) {
      ++i;
      continue;
    }
    // Empty labels pass append_label, so "a..b" stays "a..b" and a trailing dot is kept.
    if (!append_label(result, domain.substr(label_start, i - label_start))) return std::nullopt;
    if (i == domain.size()) break;
    result.push_back('.');
    i += sep;
    label_start = i;
  }
  // Only an empty input reaches this with nothing written, because every separator writes a ".".
  if (result.empty()) return std::nullopt;
  for (char c : result) {
    // Forbidden code points are checked on the converted result, so they are caught even when they
    // come from IDNA mapping.
    if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) return std::nullopt;
  }
  return result;
}

namespace {

// One part of an IPv4 address; nothing when it is not a number, -1 when it is too large to matter.
std::optional<std::int64_t> parse_ipv4_number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  int radix = 10;
  // "0x1F" is read as hex and "017" as octal; a lone "0" stays decimal because the size is below
  // two.
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    radix = 16;
    s.remove_prefix(2);
  } else if (s.size() >= 2 && s[0] == '0') {
    radix = 8;
    s.remove_prefix(1);
  }
  // A bare prefix is zero: "0x" is read as 0.
  if (s.empty()) return 0;
  std::int64_t value = 0;
  bool overflow = false;
  for (char c : s) {
    int d = hex_value(c);
    if (d < 0 || d >= radix) return std::nullopt;
    // hex_value accepts letters, so decimal parts must refuse them here.
    if (radix == 10 && !(c >= '0' && c <= '9')) return std::nullopt;
    if (!overflow) {
      value = value * radix + d;
      // Scanning goes on after overflow so that a bad digit later still makes the part not a
      // number; -1 marks a part that is too large.
      if (value > 0xffffffffLL) overflow = true;
    }
  }
  return overflow ? -1 : value;
}

bool ends_in_a_number(std::string_view host) {
  if (!host.empty() && host.back() == '.') {
    host.remove_suffix(1);
    // A single empty part is not a number.
    if (host.empty()) return false;
  }
  const auto dot = host.rfind('.');
  const auto last = dot == std::string_view::npos ? host : host.substr(dot + 1);
  if (last.empty()) return false;
  bool digits = true;
  for (char c : last) digits = digits && c >= '0' && c <= '9';
  if (digits) return true;
  // A last part that only parses with a prefix also counts, so "a.0x1" is treated as IPv4 and then
  // fails, while "a.09" is not a number at all.
  return parse_ipv4_number(last).has_value();
}

}  // namespace

std::optional<std::uint32_t> parse_ipv4(std::string_view input) {
  std::array<std::int64_t, 4> numbers{};
  std::size_t count = 0;
  if (!input.empty() && input.back() == '.') input.remove_suffix(1);
  std::size_t start = 0;
  while (true) {
    auto end = input.find('.', start);
    if (end == std::string_view::npos) end = input.size();
    // A fifth part is refused before it is parsed.
    if (count == 4) return std::nullopt;
    const auto n = parse_ipv4_number(input.substr(start, end - start));
    if (!n) return std::nullopt;
    numbers[count++] = *n;
    if (end == input.size()) break;
    start = end + 1;
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (numbers[i] < 0) return std::nullopt;
    // Overflowed parts are refused, and every part but the last must fit in one byte.
    if (i + 1 < count && numbers[i] > 255) return std::nullopt;
  }
  const std::int64_t limit = std::int64_t{1} << (8 * (5 - count));
  if (numbers[count - 1] >= limit) return std::nullopt;
  std::uint64_t ipv4 = static_cast<std::uint64_t>(numbers[count - 1]);
  for (std::size_t i = 0; i + 1 < count; ++i) {
    ipv4 += static_cast<std::uint64_t>(numbers[i]) << (8 * (3 - i));
  }
  return static_cast<std::uint32_t>(ipv4);
}

std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view in) {
  std::array<std::uint16_t, 8> address{};
  int piece = 0;
  int compress = -1;
  std::size_t p = 0;
  auto c = [&](std::size_t i) -> int { return i < in.size() ? static_cast<unsigned char>(in[i]) : -1; };
  if (c(p) == ':') {
    // A leading ":" is accepted only as the start of "::".
    if (c(p + 1) != ':') return std::nullopt;
    p += 2;
    compress = ++piece;
  }
  while (c(p) != -1) {
    if (piece == 8) return std::nullopt;
    if (c(p) == ':') {
      // At most one "::" is allowed.
      if (compress != -1) return std::nullopt;
      ++p;
      compress = ++piece;
      continue;
    }
    std::uint32_t value = 0;
    int length = 0;
    // Up to four hex digits make one piece; a fifth digit is left unread and makes the address
    // fail below.
    while (length < 4 && c(p) != -1 && hex_value(static_cast<char>(c(p))) >= 0) {
      value = value * 16 + static_cast<std::uint32_t>(hex_value(static_cast<char>(c(p))));
      ++p;
      ++length;
    }
    if (c(p) == '.') {
      if (length == 0) return std::nullopt;
      // The digits just read as hex are read again as the first decimal part of an embedded IPv4
      // address.
      p -= static_cast<std::size_t>(length);
      // The IPv4 tail needs two free pieces.
      if (piece > 6) return std::nullopt;
      int numbers_seen = 0;
      while (c(p) != -1) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (c(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return std::nullopt;
          }
        }
        if (!(c(p) >= '0' && c(p) <= '9')) return std::nullopt;
        while (c(p) >= '0' && c(p) <= '9') {
          const int number = c(p) - '0';
          if (ipv4_piece == -1) {
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            return std::nullopt;
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          if (ipv4_piece > 255) return std::nullopt;
          ++p;
        }
        address[static_cast<std::size_t>(piece)] =
            static_cast<std::uint16_t>(address[static_cast<std::size_t>(piece)] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    } else if (c(p) == ':') {
      ++p;
      // A single trailing ":" is refused.
      if (c(p) == -1) return std::nullopt;
    } else if (c(p) != -1) {
      return std::nullopt;
    }
    address[static_cast<std::size_t>(piece)] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  if (compress != -1) {
    // The pieces written after "::" are moved to the end, with zeros filling the gap: "::1" ends
    // with 1 at index 7.
    int swaps = piece - compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[static_cast<std::size_t>(piece)],
                address[static_cast<std::size_t>(compress + swaps - 1)]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  return address;
}

void serialize_ipv4(std::uint32_t address, std::string& out) {
  for (int i = 3; i >= 0; --i) {
    out.append(std::to_string((address >> (8 * i)) & 0xff));
    if (i != 0) out.push_back('.');
  }
}

void serialize_ipv6(const std::array<std::uint16_t, 8>& address, std::string& out) {
  int compress = -1;
  // Starting `best` at 1 means only runs of two or more zero pieces are compressed; with `>`, the
  // first of several equally long runs wins.
  int best = 1;
  for (int i = 0; i < 8;) {
    if (address[static_cast<std::size_t>(i)] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[static_cast<std::size_t>(j)] == 0) ++j;
    if (j - i > best) {
      best = j - i;
      compress = i;
    }
    i = j;
  }
  static constexpr char hex[] = "0123456789abcdef";
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    const auto v = address[static_cast<std::size_t>(i)];
    if (ignore0 && v == 0) continue;
    ignore0 = false;
    if (compress == i) {
      // A run at the start writes "::"; elsewhere the piece before has already written one ":", so
      // a single ":" completes the pair.
      out.append(i == 0 ? "::" : ":");
      ignore0 = true;
      continue;
    }
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const int d = (v >> shift) & 0xf;
      // Leading hex zeros are dropped, but a zero piece still writes "0".
      if (d != 0 || started || shift == 0) {
        out.push_back(hex[d]);
        started = true;
      }
    }
    if (i != 7) out.push_back(':');
  }
}

bool parse_host(std::string_view input, bool is_opaque, std::string& out, HostKind& kind) {
  out.clear();
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) return false;
    const auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return false;
    out.push_back('[');
    serialize_ipv6(*address, out);
    out.push_back(']');
    kind = HostKind::IPv6;
    return true;
  }
  if (is_opaque) {
    for (char c : input) {
      if (is_forbidden_host_code_point(static_cast<unsigned char>(c))) return false;
    }
    // The input of an opaque host is kept, with C0 controls and non-ASCII bytes percent-encoded.
    append_percent_encoded(out, EncodeSet::C0Control, input);
    // HostKind::Empty is given only on the opaque path; an empty domain fails in domain_to_ascii.
    kind = input.empty() ? HostKind::Empty : HostKind::Opaque;
    return true;
  }
  const auto ascii = input.find('%') == std::string_view::npos ? domain_to_ascii(input)
                                                               : domain_to_ascii(percent_decode(input));
  if (!ascii) return false;
  // A host whose last label looks numeric must be valid IPv4, or the whole host fails: "a.1" is
  // refused.
  if (ends_in_a_number(*ascii)) {
    const auto v4 = parse_ipv4(*ascii);
    if (!v4) return false;
    serialize_ipv4(*v4, out);
    kind = HostKind::IPv4;
    return true;
  }
  out = std::move(*ascii);
  kind = HostKind::Domain;
  return true;
}

}  // namespace corvanta::web
