#include "platform/web/json_text.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>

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

struct NumberCase {
  std::string in;
  std::optional<std::string> out;
};

const NumberCase number_cases[] = {
    // Beyond a double: written as null, wherever they stand.
    {"1e400", "null"},
    {"-1e400", "null"},
    {"1E+400", "null"},
    {"1.8e308", "null"},
    {"1.7976931348623159e308", "null"},
    {"0.001e312", "null"},
    {"1e99999999999999999999", "null"},
    {"[1,1e400,2]", "[1,null,2]"},
    {R"({"a":{"b":[-1e400]},"c":"1e400"})", R"({"a":{"b":[null]},"c":"1e400"})"},
    {R"({"s":"x\"","n":1e400})", R"({"s":"x\"","n":null})"},
    {R"({"s":"\\","n":1e400})", R"({"s":"\\","n":null})"},
    {"[1e400 ,2e400]", "[null ,null]"},
    {"[" + std::string(400, '9') + "]", "[null]"},
    // Kept: in range, too small (read as 0), inside strings.
    {"1e308", std::nullopt},
    {"1.7976931348623157e308", std::nullopt},
    {"0.00001e313", std::nullopt},
    {"1e-400", std::nullopt},
    {"-0.0000e99999", std::nullopt},
    {"123456789012345678901234567890", std::nullopt},
    {R"(["1e400"])", std::nullopt},
    {R"(["a\"1e400"])", std::nullopt},
    {"", std::nullopt},
};

// Texts that are no JSON whatever their numbers: what is not a well-formed number stays as it is.
const NumberCase malformed_cases[] = {
    {"[1e400e5]", std::nullopt},
    {"[01e400]", std::nullopt},
    {"[1.e400]", std::nullopt},
    {"[+1e400]", "[+null]"},
};

TEST(NullOutOfRangeNumbers, OnlyNumbersBeyondADoubleBecomeNull) {
  for (const auto& table :
       {std::span<const NumberCase>(number_cases), std::span<const NumberCase>(malformed_cases)})
    for (const auto& c : table) EXPECT_EQ(null_out_of_range_numbers(c.in), c.out) << c.in;
}

TEST(NullOutOfRangeNumbers, AgreesWithTheJsonReader) {
  // The reader refuses exactly the well-formed texts that have numbers to null, and reads them after.
  for (const auto& c : number_cases) {
    const bool reads = !nlohmann::json::parse(c.in, nullptr, false).is_discarded();
    EXPECT_EQ(reads, !c.out.has_value() && !c.in.empty()) << c.in;
    if (c.out) {
      EXPECT_FALSE(nlohmann::json::parse(*c.out, nullptr, false).is_discarded()) << c.in;
    }
  }
}

}  // namespace
}  // namespace corvanta::web
