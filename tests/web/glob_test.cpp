#include <gtest/gtest.h>

#include <string>

#include "platform/web/glob.h"

namespace corvanta::web {
namespace {

struct GlobCase {
  const char* pattern;
  const char* text;
  bool match;
};

TEST(Glob, MatchesWholeLabelsCaseSensitively) {
  const GlobCase cases[] = {
      {"main", "main", true},
      {"main", "Main", false},
      {"main", "main2", false},
      {"main", "xmain", false},
      {"main", "", false},
      {"call-*", "call-", true},
      {"call-*", "call-42", true},
      {"call-*", "call", false},
      {"call-*", "Call-42", false},
      {"call-*", "xcall-42", false},
      {"timer-*", "timer-a-b-c", true},
      {"*", "", true},
      {"*", "anything", true},
      {"", "", true},
      {"", "a", false},
      {"a*b*c", "abc", true},
      {"a*b*c", "aXbYc", true},
      {"a*b*c", "aXbYcZ", false},
      {"a*b*c", "acb", false},
      {"*-call", "incoming-call", true},
      {"**", "x", true},
      {"a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
      {"?", "x", false},  // no other wildcard than "*"
      {"[a]", "a", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(glob_match(c.pattern, c.text), c.match) << c.pattern << " vs " << c.text;
    EXPECT_EQ(Glob(c.pattern).matches(c.text), c.match) << c.pattern << " vs " << c.text;
  }
}

TEST(Glob, KeepsItsText) {
  EXPECT_EQ(Glob("call-*").pattern(), "call-*");
}

TEST(Glob, LongBacktrackingInputEndsQuickly) {
  const std::string text(20000, 'a');
  EXPECT_FALSE(glob_match("*a*a*a*a*a*a*a*a*b", text));
  EXPECT_TRUE(glob_match("*a*a*a*a*a*a*a*a*", text));
}

}  // namespace
}  // namespace corvanta::web
