/*
 * Builds one 256-entry table per EncodeSet at compile time and encodes bytes against it with
 * uppercase hex. It also holds byte-wise percent-decoding and declares the UTF-8 checks.
 * make_table derives each set from the C0 control set by adding characters according to the enum's
 * order, so encode_tables must list the sets in that same order.
 */
#pragma once
// The percent-encode sets of the URL Standard, as byte tables. Every byte from 0x80 up is in every set,
// which is what UTF-8 percent-encoding of a non-ASCII code point gives.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace corvanta::web {

// make_table reads the declaration order as nesting levels. Every set from Query on, except
// Fragment, holds the Query characters, and each set after SpecialQuery also holds those of the
// sets between Path and itself, so reordering changes the tables.
enum class EncodeSet : std::uint8_t {
  C0Control,
  Fragment,
  Query,
  SpecialQuery,
  Path,
  Userinfo,
  Component,
  Form
};

namespace detail {

struct EncodeTable {
  std::array<bool, 256> bits{};
};

constexpr EncodeTable make_table(EncodeSet set) {
  EncodeTable t;
  // The base of every set is the C0 controls and every byte above 0x7E, so 0x7F and all non-ASCII
  // bytes are always encoded.
  for (int c = 0; c < 256; ++c) t.bits[static_cast<std::size_t>(c)] = c < 0x20 || c > 0x7e;
  auto add = [&t](std::string_view chars) {
    for (char ch : chars) t.bits[static_cast<unsigned char>(ch)] = true;
  };
  const int level = static_cast<int>(set);
  // Fragment and SpecialQuery return early, so they add nothing to the sets after them. The "'" of
  // SpecialQuery reaches Form only through Form's own list.
  if (set == EncodeSet::Fragment) {
    add(" \"<>`");
    return t;
  }
  if (level >= static_cast<int>(EncodeSet::Query)) add(" \"#<>");
  if (set == EncodeSet::SpecialQuery) {
    add("'");
    return t;
  }
  if (level >= static_cast<int>(EncodeSet::Path)) add("?`{}");
  if (level >= static_cast<int>(EncodeSet::Userinfo)) add("/:;=@[\\]^|");
  if (level >= static_cast<int>(EncodeSet::Component)) add("$%&+,");
  if (level >= static_cast<int>(EncodeSet::Form)) add("!'()~");
  return t;
}

inline constexpr std::array<EncodeTable, 8> encode_tables = {
    make_table(EncodeSet::C0Control),    make_table(EncodeSet::Fragment), make_table(EncodeSet::Query),
    make_table(EncodeSet::SpecialQuery), make_table(EncodeSet::Path),     make_table(EncodeSet::Userinfo),
    make_table(EncodeSet::Component),    make_table(EncodeSet::Form)};

inline constexpr char hex_upper[] = "0123456789ABCDEF";

}  // namespace detail

inline bool in_encode_set(EncodeSet set, unsigned char c) {
  return detail::encode_tables[static_cast<std::size_t>(set)].bits[c];
}

inline void append_percent_encoded(std::string& out, EncodeSet set, unsigned char c) {
  if (in_encode_set(set, c)) {
    out.push_back('%');
    out.push_back(detail::hex_upper[c >> 4]);
    out.push_back(detail::hex_upper[c & 0xf]);
  } else {
    out.push_back(static_cast<char>(c));
  }
}

// Copies unencoded bytes in runs, one append per stretch between encoded bytes. "a b" with Query
// appends "a", then "%20", then "b".
inline void append_percent_encoded(std::string& out, EncodeSet set, std::string_view text) {
  const auto& bits = detail::encode_tables[static_cast<std::size_t>(set)].bits;
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (!bits[c]) continue;
    out.append(text.data() + run, i - run);
    out.push_back('%');
    out.push_back(detail::hex_upper[c >> 4]);
    out.push_back(detail::hex_upper[c & 0xf]);
    run = i + 1;
  }
  out.append(text.data() + run, text.size() - run);
}

inline int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decoding of bytes: "%" with two hex digits becomes that byte, anything else stays.
inline std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A "%" needs two characters after it. "%4" at the end or "%zz" is copied as it is, and "%41"
    // becomes "A". The result may hold any bytes, valid UTF-8 or not.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hex_value(text[i + 1]);
      const int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

// Replaces every ill-formed UTF-8 sequence by U+FFFD (one per maximal subpart), as a decoder does.
std::string utf8_sanitize(std::string_view text);
bool is_valid_utf8(std::string_view text);

}  // namespace corvanta::web
