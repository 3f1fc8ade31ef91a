#include "platform/web/json_text.h"

#include <gtest/gtest.h>

namespace corvanta::web {
namespace {

struct SurrogateCase {
  const char* in;
  const char* out;
};

TEST(ReplaceLoneSurrogates, OnlyLoneOnesBecomeTheReplacementCharacter) {
  const SurrogateCase cases[] = {
      // Kept as they are.
      {R"({"t":"plain"})", R"({"t":"plain"})"},
      {R"("\ud83d\ude00")", R"("\ud83d\ude00")"},
      {R"("\uD83D\uDE00")", R"("\uD83D\uDE00")"},
      {R"("\u00e9\n\"\\")", R"("\u00e9\n\"\\")"},
      {R"("\\ud800")", R"("\\ud800")"},
      {R"("\u12")", R"("\u12")"},
      // Lone ones.
      {R"("a\ud83d")", R"("a\uFFFD")"},
      {R"("\ude00b")", R"("\uFFFDb")"},
      {R"("\ud83d\u0041")", R"("\uFFFD\u0041")"},
      {R"("\ud83d\ud83d\ude00")", R"("\uFFFD\ud83d\ude00")"},
      {R"("\ude00\ud83d")", R"("\uFFFD\uFFFD")"},
      {R"("\\\ud800")", R"("\\\uFFFD")"},
      {"\"\\ud800", "\"\\uFFFD"},
  };
  for (const auto& c : cases) EXPECT_EQ(replace_lone_surrogates(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace corvanta::web
