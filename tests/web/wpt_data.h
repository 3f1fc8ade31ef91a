#pragma once
// Reading the web-platform-tests URL data (urltestdata.json), shared by the tests and the benchmark.

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <string>

namespace corvanta::web::testing {

// The file holds lone UTF-16 surrogates ("\uD800"), which are not text; a browser turns each into
// U+FFFD before its URL parser sees it, so do the same before the JSON reader sees them.
inline std::string replace_lone_surrogates(const std::string& raw) {
  auto hex4 = [&raw](std::size_t at, unsigned& value) {
    if (at + 4 > raw.size()) return false;
    value = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
      const char c = raw[i];
      unsigned d;
      if (c >= '0' && c <= '9') {
        d = static_cast<unsigned>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        d = static_cast<unsigned>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        d = static_cast<unsigned>(c - 'A' + 10);
      } else {
        return false;
      }
      value = value * 16 + d;
    }
    return true;
  };
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '\\' || i + 1 >= raw.size()) {
      out.push_back(raw[i]);
      continue;
    }
    unsigned unit = 0;
    if (raw[i + 1] != 'u' || !hex4(i + 2, unit) || unit < 0xd800 || unit > 0xdfff) {
      out.append(raw, i, 2);  // an escape other than a surrogate, kept whole
      ++i;
      continue;
    }
    unsigned low = 0;
    if (unit <= 0xdbff && i + 12 <= raw.size() && raw[i + 6] == '\\' && raw[i + 7] == 'u' &&
        hex4(i + 8, low) && low >= 0xdc00 && low <= 0xdfff) {
      out.append(raw, i, 12);  // a proper pair
      i += 11;
      continue;
    }
    out.append("\\uFFFD");
    i += 5;
  }
  return out;
}

inline nlohmann::json load_url_test_data(const std::string& testdata_dir) {
  const std::string path = testdata_dir + "/wpt/urltestdata.json";
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + path);
  std::stringstream text;
  text << file.rdbuf();
  return nlohmann::json::parse(replace_lone_surrogates(text.str()));
}

}  // namespace corvanta::web::testing
