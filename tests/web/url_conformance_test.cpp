// Runs every case of the web-platform-tests URL data (urltestdata.json) through the parser.

#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "platform/web/url.h"
#include "tests/web/wpt_data.h"

namespace corvanta::web {
namespace {

// Cases where libidn2 (IDNA2008 with the UTS#46 mapping) decides a domain differently from UTS#46
// processing as the URL Standard asks. Input -> reason.
const std::map<std::string, std::string> kKnownDifferences = {};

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
  const auto cases = testing::load_url_test_data(CORVANTA_TESTDATA_DIR);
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
