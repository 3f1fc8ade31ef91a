/*
 * Table-driven tests pin the exact result or rejection text of ArgReader, which reads one named
 * argument as a string, an optional string or a u32 from a payload that is either JSON or raw
 * bytes. Each ReadCase picks the reader method through Kind, and read() passes that method's
 * Result through value_or_error, so every case ends as one Json value plus one error string to
 * compare. Expected errors are built with wrapped(), which adds the key and the command name
 * "cmd_name" that read() gives the reader. A second table checks how describe_json_value quotes
 * and escapes strings.
 */
#include "src/commands/args.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <variant>

namespace corvanta::shell {
namespace {

using platform::Json;
using Args = std::variant<Json, platform::RawBytes>;

// Chooses which ArgReader method read() calls; the switch in read() has one arm for each value.
enum class Kind { String, OptionalString, U32 };

// One row of the read table; `name` becomes the gtest parameter name through the instantiation's
// name lambda and PrintTo.
struct ReadCase {
  const char* name;
  Kind kind;
  // The whole payload handed to the reader: any JSON value, including arrays and null, or
  // RawBytes, which the table expects to be rejected with its own message.
  Args args;
  std::string key;
  // Either the value read (as JSON; null for none) or the full rejection text.
  Json value;
  // Empty means the case expects success and `value` is compared; non-empty means only the error
  // text is compared, which is why those rows leave `value` as {}.
  std::string error;
};

// Lets gtest print a failing parameter by its case name rather than by the struct's raw bytes.
void PrintTo(const ReadCase& c, std::ostream* os) {
  *os << c.name;
}

// The value read as JSON (null for none), or the error text in `error`.
template <typename T>
Json value_or_error(Result<T> result, std::string& error) {
  // On failure the text goes to the out-parameter and a null Json comes back; the test ignores
  // that value whenever an error is expected.
  if (!result) {
    error = result.error();
    return Json();
  }
  // An absent optional maps to JSON null, so opt_absent, opt_null and opt_args_array all expect
  // `nullptr` as their value.
  if constexpr (std::is_same_v<T, std::optional<std::string>>) {
    return *result ? Json(**result) : Json(nullptr);
  } else {
    return Json(*result);
  }
}

Json read(const ReadCase& c, std::string& error) {
  // This command name is the one wrapped() writes into every expected message, so the two must
  // match.
  const ArgReader reader("cmd_name", c.args);
  switch (c.kind) {
    case Kind::String:
      return value_or_error(reader.string(c.key), error);
    case Kind::OptionalString:
      return value_or_error(reader.optional_string(c.key), error);
    case Kind::U32:
      return value_or_error(reader.u32(c.key), error);
  }
  // Not reached for the three Kind values; it keeps every control path returning a value.
  return Json();
}

// Example: wrapped("k", "x") gives "invalid args `k` for command `cmd_name`: x".
std::string wrapped(const std::string& key, const std::string& reason) {
  return "invalid args `" + key + "` for command `cmd_name`: " + reason;
}

class ArgReaderTable : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ArgReaderTable, ReadsOrRejectsWithTheExactText) {
  const auto& c = GetParam();
  std::string error;
  const Json value = read(c, error);
  // A success case also requires that nothing was written to `error`.
  if (c.error.empty()) {
    EXPECT_EQ(error, "");
    EXPECT_EQ(value, c.value);
  } else {
    EXPECT_EQ(error, c.error);
  }
}

// Shared by string_integer and opt_integer, which expect the same type error for a required and an
// optional string.
const Json p5 = Json::parse(R"({"k": 5})");

// The table expects key lookup to be case-sensitive and a non-object payload (array, null) to
// count as a missing key: an error for required reads, no value for optional ones. A present null
// is a type error for a required string but none for an optional one. u32 takes 0 through
// 4294967295; integers outside that, negative or too large, are "invalid value", while any float,
// even 5.0, is "invalid type" and is printed in plain decimal with ".0" for whole numbers, so 1e3
// shows as `1000.0`.
INSTANTIATE_TEST_SUITE_P(
    Args, ArgReaderTable,
    ::testing::Values(
        // strings
        ReadCase{"string_ok", Kind::String, Json::parse(R"({"k": " x "})"), "k", " x ", ""},
        ReadCase{"string_empty_ok", Kind::String, Json::parse(R"({"k": ""})"), "k", "", ""},
        ReadCase{"string_missing",
                 Kind::String,
                 Json::parse(R"({"other": "x"})"),
                 "k",
                 {},
                 wrapped("k", "command cmd_name missing required key k")},
        ReadCase{"string_key_case",
                 Kind::String,
                 Json::parse(R"({"SessionId": "x"})"),
                 "sessionId",
                 {},
                 wrapped("sessionId", "command cmd_name missing required key sessionId")},
        ReadCase{"string_args_array",
                 Kind::String,
                 Json::parse(R"(["x"])"),
                 "k",
                 {},
                 wrapped("k", "command cmd_name missing required key k")},
        ReadCase{"string_args_null",
                 Kind::String,
                 Json(nullptr),
                 "k",
                 {},
                 wrapped("k", "command cmd_name missing required key k")},
        ReadCase{"string_null",
                 Kind::String,
                 Json::parse(R"({"k": null})"),
                 "k",
                 {},
                 wrapped("k", "invalid type: null, expected a string")},
        ReadCase{"string_integer",
                 Kind::String,
                 p5,
                 "k",
                 {},
                 wrapped("k", "invalid type: integer `5`, expected a string")},
        ReadCase{"string_negative",
                 Kind::String,
                 Json::parse(R"({"k": -7})"),
                 "k",
                 {},
                 wrapped("k", "invalid type: integer `-7`, expected a string")},
        ReadCase{"string_float",
                 Kind::String,
                 Json::parse(R"({"k": 2.5})"),
                 "k",
                 {},
                 wrapped("k", "invalid type: floating point `2.5`, expected a string")},
        ReadCase{"string_true",
                 Kind::String,
                 Json::parse(R"({"k": true})"),
                 "k",
                 {},
                 wrapped("k", "invalid type: boolean `true`, expected a string")},
        ReadCase{"string_false",
                 Kind::String,
                 Json::parse(R"({"k": false})"),
                 "k",
                 {},
                 wrapped("k", "invalid type: boolean `false`, expected a string")},
        ReadCase{"string_array",
                 Kind::String,
                 Json::parse(R"({"k": ["x"]})"),
                 "k",
                 {},
                 wrapped("k", "invalid type: sequence, expected a string")},
        ReadCase{"string_object",
                 Kind::String,
                 Json::parse(R"({"k": {"a": 1}})"),
                 "k",
                 {},
                 wrapped("k", "invalid type: map, expected a string")},
        ReadCase{
            "string_bytes",
            Kind::String,
            platform::RawBytes{1, 2},
            "k",
            {},
            wrapped("k",
                    "command cmd_name expected a value for key k but the IPC call used a bytes payload")},
        // optional strings
        ReadCase{"opt_absent", Kind::OptionalString, Json::object(), "k", nullptr, ""},
        ReadCase{"opt_null", Kind::OptionalString, Json::parse(R"({"k": null})"), "k", nullptr, ""},
        ReadCase{"opt_args_array", Kind::OptionalString, Json::parse(R"([1, 2])"), "k", nullptr, ""},
        ReadCase{"opt_value", Kind::OptionalString, Json::parse(R"({"k": "/p", "x": 1})"), "k", "/p", ""},
        ReadCase{"opt_integer",
                 Kind::OptionalString,
                 p5,
                 "k",
                 {},
                 wrapped("k", "invalid type: integer `5`, expected a string")},
        ReadCase{
            "opt_bytes",
            Kind::OptionalString,
            platform::RawBytes{},
            "k",
            {},
            wrapped("k",
                    "command cmd_name expected a value for key k but the IPC call used a bytes payload")},
        // u32
        ReadCase{"u32_zero", Kind::U32, Json::parse(R"({"k": 0})"), "k", 0, ""},
        ReadCase{"u32_max", Kind::U32, Json::parse(R"({"k": 4294967295})"), "k", 4294967295u, ""},
        ReadCase{"u32_negative",
                 Kind::U32,
                 Json::parse(R"({"k": -1})"),
                 "k",
                 {},
                 wrapped("k", "invalid value: integer `-1`, expected u32")},
        ReadCase{"u32_too_big",
                 Kind::U32,
                 Json::parse(R"({"k": 4294967296})"),
                 "k",
                 {},
                 wrapped("k", "invalid value: integer `4294967296`, expected u32")},
        ReadCase{"u32_u64_max",
                 Kind::U32,
                 Json::parse(R"({"k": 18446744073709551615})"),
                 "k",
                 {},
                 wrapped("k", "invalid value: integer `18446744073709551615`, expected u32")},
        ReadCase{"u32_i64_min",
                 Kind::U32,
                 Json::parse(R"({"k": -9223372036854775808})"),
                 "k",
                 {},
                 wrapped("k", "invalid value: integer `-9223372036854775808`, expected u32")},
        ReadCase{"u32_fraction",
                 Kind::U32,
                 Json::parse(R"({"k": 2.5})"),
                 "k",
                 {},
                 wrapped("k", "invalid type: floating point `2.5`, expected u32")},
        ReadCase{"u32_whole_fraction",
                 Kind::U32,
                 Json::parse(R"({"k": 5.0})"),
                 "k",
                 {},
                 wrapped("k", "invalid type: floating point `5.0`, expected u32")},
        ReadCase{"u32_exponent",
                 Kind::U32,
                 Json::parse(R"({"k": 1e3})"),
                 "k",
                 {},
                 wrapped("k", "invalid type: floating point `1000.0`, expected u32")},
        ReadCase{"u32_big_exponent",
                 Kind::U32,
                 Json::parse(R"({"k": 1e21})"),
                 "k",
                 {},
                 wrapped("k", "invalid type: floating point `1000000000000000000000.0`, expected u32")},
        ReadCase{"u32_small",
                 Kind::U32,
                 Json::parse(R"({"k": 1e-7})"),
                 "k",
                 {},
                 wrapped("k", "invalid type: floating point `0.0000001`, expected u32")},
        ReadCase{"u32_shortest",
                 Kind::U32,
                 Json::parse(R"({"k": 0.1})"),
                 "k",
                 {},
                 wrapped("k", "invalid type: floating point `0.1`, expected u32")},
        ReadCase{"u32_beyond_u64",
                 Kind::U32,
                 Json::parse(R"({"k": 100000000000000000000})"),
                 "k",
                 {},
                 wrapped("k", "invalid type: floating point `100000000000000000000.0`, expected u32")},
        ReadCase{"u32_string",
                 Kind::U32,
                 Json::parse(R"({"k": "3"})"),
                 "k",
                 {},
                 wrapped("k", "invalid type: string \"3\", expected u32")},
        ReadCase{"u32_null",
                 Kind::U32,
                 Json::parse(R"({"k": null})"),
                 "k",
                 {},
                 wrapped("k", "invalid type: null, expected u32")},
        ReadCase{"u32_bool",
                 Kind::U32,
                 Json::parse(R"({"k": true})"),
                 "k",
                 {},
                 wrapped("k", "invalid type: boolean `true`, expected u32")},
        ReadCase{"u32_array",
                 Kind::U32,
                 Json::parse(R"({"k": []})"),
                 "k",
                 {},
                 wrapped("k", "invalid type: sequence, expected u32")},
        ReadCase{"u32_missing",
                 Kind::U32,
                 Json::object(),
                 "k",
                 {},
                 wrapped("k", "command cmd_name missing required key k")}),
    [](const auto& test) { return std::string(test.param.name); });

// `text` is the string handed to describe_json_value; `shown` is the quoted form expected after
// the "string " prefix.
struct QuoteCase {
  std::string text;
  std::string shown;
};

// Prints the expected quoted form, since `text` may hold control bytes that would garble the test
// log.
void PrintTo(const QuoteCase& c, std::ostream* os) {
  *os << c.shown;
}

class StringDescription : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(StringDescription, QuotesAndEscapes) {
  // The expected form matches the u32_string case above, where a JSON string is described as
  // string "3".
  EXPECT_EQ(describe_json_value(Json(GetParam().text)), "string " + GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Args, StringDescription,
                         ::testing::Values(QuoteCase{"x", R"("x")"}, QuoteCase{"", R"("")"},
                                           QuoteCase{"say \"hi\"", R"("say \"hi\"")"},
                                           QuoteCase{"a\\b", R"("a\\b")"}, QuoteCase{"it's", R"("it's")"},
                                           QuoteCase{"l1\nl2\r\t", R"("l1\nl2\r\t")"},
                                           QuoteCase{std::string("nul\0x", 5), R"("nul\0x")"},
                                           QuoteCase{"\x01\x1f\x7f", R"("\u{1}\u{1f}\u{7f}")"},
                                           QuoteCase{"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
                                                     "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
                                           QuoteCase{"nb\xc2\xa0sp", R"("nb\u{a0}sp")"},
                                           QuoteCase{"zw\xe2\x80\x8bsp", R"("zw\u{200b}sp")"},
                                           QuoteCase{"\xef\xbb\xbf", R"("\u{feff}")"}));

}  // namespace
}  // namespace corvanta::shell
