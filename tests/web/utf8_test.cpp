#include "platform/web/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace corvanta::web {
namespace {

struct CutCase {
  std::string text;
  std::size_t limit;
  std::string out;
};

TEST(ShortenUtf8, CutsOnACharacterBoundaryAndEndsInAnEllipsis) {
  const std::string e(ellipsis);
  const std::string euro = "\xE2\x82\xAC";       // three bytes
  const std::string smile = "\xF0\x9F\x98\x80";  // four bytes
  const CutCase cases[] = {
      // Short enough: unchanged, also exactly at the limit.
      {"", 0, ""},
      {"abc", 3, "abc"},
      {euro + euro, 6, euro + euro},
      {"abc", 100, "abc"},
      // Cut: the result, ellipsis included, fits the limit.
      {"abcdef", 5, "ab" + e},
      {"abcdef", 3, e},
      {"abcdef", 2, ""},
      {"abcdef", 0, ""},
      // Never inside a character: a cut that would split one drops it whole.
      {"a" + euro + "b", 4, "a" + e},
      {"ab" + euro + "cd", 6, "ab" + e},
      {"abc" + euro + "d", 6, "abc" + e},
      {"abc" + euro + "de", 7, "abc" + e},
      {smile + smile, 7, smile + e},
      {smile + smile, 6, e},
      {smile + "x", 4, e},
  };
  for (const auto& c : cases) {
    const auto out = shorten_utf8(c.text, c.limit);
    EXPECT_EQ(out, c.out) << c.text << " / " << c.limit;
    EXPECT_LE(out.size(), std::max(c.limit, std::size_t{0}));
  }
}

TEST(ShortenUtf8, ALongTextKeepsItsBeginning) {
  const std::string text(200'000'000, 'x');
  const auto out = shorten_utf8(text, 4096);
  EXPECT_EQ(out.size(), 4096u);
  EXPECT_EQ(out.substr(0, 4093), std::string(4093, 'x'));
  EXPECT_TRUE(out.ends_with(ellipsis));
}

}  // namespace
}  // namespace corvanta::web
