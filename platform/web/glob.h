#pragma once
// Wildcard patterns for window labels: "*" matches any run of characters (the empty one too), every
// other character matches itself, case-sensitively, and the whole text must match.

#include <string>
#include <string_view>

namespace corvanta::web {

bool glob_match(std::string_view pattern, std::string_view text);

class Glob {
 public:
  explicit Glob(std::string pattern) : m_pattern(std::move(pattern)) {}
  bool matches(std::string_view text) const { return glob_match(m_pattern, text); }
  const std::string& pattern() const { return m_pattern; }

  friend bool operator==(const Glob& a, const Glob& b) { return a.m_pattern == b.m_pattern; }

 private:
  std::string m_pattern;
};

}  // namespace corvanta::web
