/*
 * Turns page-call arguments into typed values and builds the error texts the pages receive.
 * ArgReader's string and u32 go through required_value, which goes through lookup; optional_string
 * calls lookup directly, so an absent or null key is not an error. Every failure is wrapped with
 * the key and the command by wrap. Type and range mismatches name the offending value through
 * describe_json_value, which quotes strings by decoding UTF-8 and escaping controls and
 * unprintable code points.
 */
#include "src/commands/args.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace corvanta::shell {
namespace {

using platform::Json;

// Invisible and unprintable code points are written as \u{hex}, as the pages' error texts have always
// shown them: controls, format characters, separators other than the ASCII blank, private use and the
// noncharacters. Unassigned code points are left as they are.
bool is_unprintable(char32_t c) {
  // Below 0x20 are the C0 controls; 0x7f through 0xa0 takes in DEL, the C1 controls and the
  // no-break space, so the ASCII blank is the only separator that passes.
  if (c < 0x20 || (c >= 0x7f && c <= 0xa0)) return true;
  if (c == 0xad || c == 0x61c || c == 0x1680 || c == 0x180e || c == 0x202f || c == 0x205f || c == 0x3000 ||
      c == 0xfeff)
    return true;
  if (c >= 0x2000 && c <= 0x200f) return true;
  if (c >= 0x2028 && c <= 0x202e) return true;
  if (c >= 0x2060 && c <= 0x206f) return true;
  if (c >= 0xe000 && c <= 0xf8ff) return true;
  if (c >= 0xfdd0 && c <= 0xfdef) return true;
  if (c >= 0xfff9 && c <= 0xfffb) return true;
  // True when the low 16 bits are 0xfffe or 0xffff, the two noncharacters at the end of every
  // plane: 0x1ffff & 0xfffe gives 0xfffe.
  if ((c & 0xfffe) == 0xfffe) return true;
  // Planes 15 and 16, the supplementary private use areas; decode_utf8 never yields more than
  // 0x10ffff.
  if (c >= 0xf0000) return true;
  return false;
}

// Decodes one UTF-8 sequence at s[i]; nothing for a malformed one.
std::optional<char32_t> decode_utf8(std::string_view s, std::size_t& i) {
  // i moves only on success; on a malformed sequence it stays at the lead byte, and the caller
  // decides how far to skip.
  const auto lead = static_cast<unsigned char>(s[i]);
  std::size_t length = 0;
  char32_t c = 0;
  if (lead < 0x80) {
    ++i;
    return lead;
  } else if ((lead & 0xe0) == 0xc0) {
    length = 2;
    c = lead & 0x1f;
  } else if ((lead & 0xf0) == 0xe0) {
    length = 3;
    c = lead & 0x0f;
  } else if ((lead & 0xf8) == 0xf0) {
    length = 4;
    c = lead & 0x07;
  } else {
    return std::nullopt;
  }
  if (i + length > s.size()) return std::nullopt;
  for (std::size_t k = 1; k < length; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xc0) != 0x80) return std::nullopt;
    c = (c << 6) | (b & 0x3f);
  }
  static constexpr char32_t min_for_length[] = {0, 0, 0x80, 0x800, 0x10000};
  // Rejects overlong forms, code points above 0x10ffff and surrogates: \xc0\x80 builds 0, below
  // the 0x80 minimum for two bytes, so it fails.
  if (c < min_for_length[length] || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff)) return std::nullopt;
  i += length;
  return c;
}

void append_hex_escape(std::string& out, char32_t c) {
  char buf[16];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, static_cast<std::uint32_t>(c), 16);
  out += "\\u{";
  out.append(buf, end);
  out += '}';
}

std::string quote_string(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t start = i;
    const auto c = decode_utf8(s, i);
    if (!c) {
      // Not UTF-8: cannot come from parsed JSON; shown as the replacement character.
      out += "\xef\xbf\xbd";
      // Skips only the lead byte and resyncs, so each bad byte gives one replacement character:
      // \xe2 followed by ( gives U+FFFD, then (.
      i = start + 1;
      continue;
    }
    switch (*c) {
      case U'\0':
        out += "\\0";
        break;
      case U'\t':
        out += "\\t";
        break;
      case U'\r':
        out += "\\r";
        break;
      case U'\n':
        out += "\\n";
        break;
      case U'\\':
        out += "\\\\";
        break;
      case U'"':
        out += "\\\"";
        break;
      default:
        if (is_unprintable(*c)) {
          append_hex_escape(out, *c);
        } else {
          // Printable code points are copied as their original UTF-8 bytes.
          out.append(s.substr(start, i - start));
        }
    }
  }
  out += '"';
  return out;
}

// Shortest text that reads back as the same double, never in exponent form, and always with a
// decimal point ("5.0", "2.5", "1000000000000000000000.0").
std::string format_float(double value) {
  if (!std::isfinite(value)) return value != value ? "NaN" : (value < 0 ? "-inf" : "inf");
  char buf[512];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  std::string out(buf, ec == std::errc() ? end : buf);
  // Fixed form drops the point for whole values: -0.0 prints as -0 and becomes -0.0.
  if (out.find('.') == std::string::npos) out += ".0";
  return out;
}

}  // namespace

std::string describe_json_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
      return "null";
    case Json::value_t::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_integer:
      return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    // Kept apart from the signed case so values above the int64 range, up to 18446744073709551615,
    // print exactly.
    case Json::value_t::number_unsigned:
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Json::value_t::number_float:
      return "floating point `" + format_float(value.get<double>()) + "`";
    case Json::value_t::string:
      return "string " + quote_string(value.get_ref<const std::string&>());
    case Json::value_t::array:
    case Json::value_t::binary:
      return "sequence";
    case Json::value_t::object:
      return "map";
  }
  return "null";
}

std::string invalid_type_text(const Json& found, std::string_view expected) {
  std::string out = "invalid type: " + describe_json_value(found) + ", expected ";
  out.append(expected);
  return out;
}

std::string invalid_value_text(const Json& found, std::string_view expected) {
  std::string out = "invalid value: " + describe_json_value(found) + ", expected ";
  out.append(expected);
  return out;
}

// Keeps a view of the name and a reference to the arguments, so both must outlive the reader.
ArgReader::ArgReader(std::string_view command, const std::variant<Json, platform::RawBytes>& args)
    : m_command(command), m_args(args) {}

Error ArgReader::wrap(std::string_view key, std::string_view reason) const {
  std::string text = "invalid args `";
  text.append(key);
  text += "` for command `";
  text.append(m_command);
  text += "`: ";
  text.append(reason);
  return make_error(std::move(text));
}

Result<const Json*> ArgReader::lookup(std::string_view key) const {
  const auto* json = std::get_if<Json>(&m_args);
  if (!json) {
    std::string reason = "command ";
    reason.append(m_command);
    reason += " expected a value for key ";
    reason.append(key);
    reason += " but the IPC call used a bytes payload";
    return wrap(key, reason);
  }
  // Arguments that are not an object read as though the key were absent, so a required key reports
  // it is missing.
  if (!json->is_object()) return static_cast<const Json*>(nullptr);
  const auto it = json->find(key);
  if (it == json->end()) return static_cast<const Json*>(nullptr);
  return &*it;
}

Result<const Json*> ArgReader::required_value(std::string_view key) const {
  auto found = lookup(key);
  if (!found) return found;
  // Only an absent key counts as missing; a key present with null passes here, and string then
  // reports invalid type: null, expected a string.
  if (!*found) {
    std::string reason = "command ";
    reason.append(m_command);
    reason += " missing required key ";
    reason.append(key);
    return wrap(key, reason);
  }
  return found;
}

Result<std::string> ArgReader::string(std::string_view key) const {
  auto found = required_value(key);
  if (!found) return std::move(found).take_error();
  const Json& value = **found;
  if (!value.is_string()) return wrap(key, invalid_type_text(value, "a string"));
  return value.get<std::string>();
}

Result<std::optional<std::string>> ArgReader::optional_string(std::string_view key) const {
  auto found = lookup(key);
  if (!found) return std::move(found).take_error();
  // Absent and explicit null both read as no value.
  if (!*found || (*found)->is_null()) return std::optional<std::string>();
  const Json& value = **found;
  if (!value.is_string()) return wrap(key, invalid_type_text(value, "a string"));
  return std::optional<std::string>(value.get<std::string>());
}

Result<std::uint32_t> ArgReader::u32(std::string_view key) const {
  auto found = required_value(key);
  if (!found) return std::move(found).take_error();
  const Json& value = **found;
  constexpr auto max = std::numeric_limits<std::uint32_t>::max();
  // A whole number may be stored as unsigned or signed, so both kinds are range-checked:
  // 4294967296 gives invalid value: integer `4294967296`, expected u32.
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (n > max) return wrap(key, invalid_value_text(value, "u32"));
    return static_cast<std::uint32_t>(n);
  }
  if (value.is_number_integer()) {
    const auto n = value.get<std::int64_t>();
    if (n < 0 || static_cast<std::uint64_t>(n) > max) return wrap(key, invalid_value_text(value, "u32"));
    return static_cast<std::uint32_t>(n);
  }
  // Anything else, 5.0 included, is a type error: invalid type: floating point `5.0`, expected
  // u32.
  return wrap(key, invalid_type_text(value, "u32"));
}

}  // namespace corvanta::shell
