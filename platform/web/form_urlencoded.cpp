/*
 * Encodes and decodes application/x-www-form-urlencoded text. Encoding first replaces ill-formed
 * UTF-8 input, then writes blanks as "+" and percent-encodes every other byte outside the form
 * set. Decoding splits the query with one shared splitter into raw name and value parts and
 * decodes each part separately, replacing ill-formed UTF-8 only after the escapes are resolved.
 * form_value uses the same splitter but stops at the first pair whose decoded name matches.
 */
#include "platform/web/form_urlencoded.h"

#include "platform/web/percent_encoding.h"

namespace corvanta::web {

namespace {

void append_form_encoded(std::string& out, std::string_view text) {
  std::string clean;
  // Sanitizing before encoding means the encoded text always decodes back to valid UTF-8.
  if (!is_valid_utf8(text)) {
    clean = utf8_sanitize(text);
    text = clean;
  }
  for (char c : text) {
    if (c == ' ') {
      out.push_back('+');
    } else {
      append_percent_encoded(out, EncodeSet::Form, static_cast<unsigned char>(c));
    }
  }
}

std::string form_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      out.push_back(' ');
    } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
               hex_value(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  // Checked after decoding, because escapes such as "%FF" can produce bytes that are not UTF-8.
  if (!is_valid_utf8(out)) return utf8_sanitize(out);
  return out;
}

// Calls f(name, value) with the raw (still encoded) parts of each non-empty sequence until f returns false.
template <typename F>
void for_each_raw_pair(std::string_view query, F&& f) {
  std::size_t start = 0;
  // The `<=` lets the last sequence be visited even when the query has no "&"; a trailing "&"
  // yields an empty sequence that is skipped, so "a=1&" gives one pair.
  while (start <= query.size()) {
    auto end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    const auto bytes = query.substr(start, end - start);
    start = end + 1;
    if (bytes.empty()) continue;
    const auto eq = bytes.find('=');
    const auto name = bytes.substr(0, eq);
    // A sequence without "=" has an empty value: "flag" gives ("flag", "").
    const auto value = eq == std::string_view::npos ? std::string_view() : bytes.substr(eq + 1);
    if (!f(name, value)) return;
  }
}

}  // namespace

std::string form_urlencode(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string out;
  for (const auto& [name, value] : pairs) {
    if (!out.empty()) out.push_back('&');  // every pair writes at least "="
    append_form_encoded(out, name);
    out.push_back('=');
    append_form_encoded(out, value);
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> form_urldecode(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> pairs;
  for_each_raw_pair(query, [&pairs](std::string_view name, std::string_view value) {
    pairs.emplace_back(form_decode(name), form_decode(value));
    return true;
  });
  return pairs;
}

std::optional<std::string> form_value(std::string_view query, std::string_view name) {
  std::optional<std::string> found;
  for_each_raw_pair(query, [&](std::string_view raw_name, std::string_view raw_value) {
    // Names are compared after decoding, so the raw name "a+b" matches "a b".
    if (form_decode(raw_name) != name) return true;
    found = form_decode(raw_value);
    return false;
  });
  return found;
}

}  // namespace corvanta::web
