// Runs every case of the web-platform-tests URL data (urltestdata.json) through the parser.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "platform/web/url.h"

namespace corvanta::web {
namespace {

// Cases where libidn2 (IDNA2008 with the UTS#46 mapping) decides a domain differently from UTS#46
// processing as the URL Standard asks. Input -> reason.
const std::map<std::string, std::string> kKnownDifferences = {};

// The file holds lone UTF-16 surrogates ("\uD800"), which are not text; a browser turns each into
// U+FFFD before its URL parser sees it, so do the same before the JSON reader sees them.
std::string replace_lone_surrogates(const std::string& raw) {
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
    if (unit <= 0xdbff && i + 11 < raw.size() + 0 && raw[i + 6] == '\\' && raw[i + 7] == 'u' &&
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

nlohmann::json load_cases() {
  const std::string path = std::string(CORVANTA_TESTDATA_DIR) + "/wpt/urltestdata.json";
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + path);
  std::stringstream text;
  text << file.rdbuf();
  return nlohmann::json::parse(replace_lone_surrogates(text.str()));
}

std::string with_prefix(char prefix, std::string_view part) {
  return part.empty() ? std::string() : prefix + std::string(part);
}

// Empty when the parse agrees with the case, else what differs.
std::string check_case(const nlohmann::json& c) {
  const std::string input = c.at("input").get<std::string>();
  std::optional<Url> base;
  if (!c.at("base").is_null()) {
    base = parse_url(c.at("base").get<std::string>());
    if (!base) {
      return c.value("failure", false) ? "" : "the base does not parse";
    }
  }
  const auto url = parse_url(input, base ? &*base : nullptr);
  if (c.value("failure", false))
    return url ? "parsed as " + std::string(url->href()) + ", expected failure" : "";
  if (!url) return "failed, expected " + c.at("href").get<std::string>();

  std::string diff;
  auto expect = [&](const char* field, const std::string& actual) {
    if (!c.contains(field)) return;
    const auto wanted = c.at(field).get<std::string>();
    if (wanted != actual) diff += std::string(field) + " \"" + actual + "\" != \"" + wanted + "\"; ";
  };
  const std::string port = url->port() ? std::to_string(*url->port()) : "";
  expect("href", std::string(url->href()));
  expect("protocol", std::string(url->scheme()) + ":");
  expect("username", std::string(url->username()));
  expect("password", std::string(url->password()));
  expect("hostname", std::string(url->host()));
  expect("host", std::string(url->host()) + (port.empty() ? "" : ":" + port));
  expect("port", port);
  expect("pathname", std::string(url->path()));
  expect("search", with_prefix('?', url->query()));
  expect("hash", with_prefix('#', url->fragment()));
  expect("origin", url->origin());
  // The serialization must read back as itself.
  const auto again = parse_url(url->href());
  if (!again || again->href() != url->href()) diff += "reparse differs; ";
  return diff;
}

TEST(UrlConformance, EveryWptCasePassesOrIsAKnownDifference) {
  const auto cases = load_cases();
  int passed = 0, known = 0, total = 0;
  std::string unexpected;
  std::set<std::string> seen_known;
  for (const auto& c : cases) {
    if (!c.is_object()) continue;  // comments
    ++total;
    const auto input = c.at("input").get<std::string>();
    const auto base = c.at("base").is_null() ? std::string("(none)") : c.at("base").get<std::string>();
    const auto diff = check_case(c);
    const auto exception = kKnownDifferences.find(input);
    if (diff.empty()) {
      ++passed;
      if (exception != kKnownDifferences.end()) {
        ADD_FAILURE() << "listed as a known difference but passes: " << nlohmann::json(input).dump();
      }
    } else if (exception != kKnownDifferences.end()) {
      ++known;
      seen_known.insert(input);
      std::cout << "known difference: " << nlohmann::json(input).dump() << " (" << exception->second
                << "): " << diff << "\n";
    } else {
      unexpected += "  input " + nlohmann::json(input).dump() + " base " + nlohmann::json(base).dump() +
                    ": " + diff + "\n";
    }
  }
  std::cout << "urltestdata.json: " << passed << " of " << total << " cases pass, " << known
            << " known differences\n";
  EXPECT_GT(total, 600);
  EXPECT_TRUE(unexpected.empty()) << "cases that fail:\n" << unexpected;
}

}  // namespace
}  // namespace corvanta::web
