#pragma once
// Expected lists in the tests are written as one text of blank-separated words.

#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta::config::testing {

inline std::vector<std::string> words(std::string_view text) {
  std::istringstream in{std::string(text)};
  std::vector<std::string> out;
  for (std::string word; in >> word;) out.push_back(word);
  return out;
}

}  // namespace corvanta::config::testing
