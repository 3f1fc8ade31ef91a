/*
 * Checks how the content argument of set_tray_menu is read from the page's JSON into a
 * TrayMenuContent, which holds eight captions and three lists of id/label entries. A table of
 * cases gives argument texts to deserialize_tray_menu_content. Each case expects either a whole
 * value or a single rejection reason under a shared prefix. The cases cover the object form, the
 * positional array form and the two mixed, which fault is named when several are present, and how
 * numbers and strings are written in a reason. Separate tests cover a bytes payload, how caption
 * keys are matched and the default English captions.
 */
#include "src/tray/tray_menu_content.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>

namespace corvanta::shell {
namespace {

using platform::Json;

// Eight captions, as an object and in field order.
const std::string L =
    R"({"open":"O","goTo":"G","recentProjects":"R","status":"S","startAtLogin":"A","checkForUpdates":"C",)"
    R"("restartToUpdate":"U","quit":"Q"})";
// The same eight captions as an array, in the order TrayLabels declares its members, so positional
// cases can stand in wherever L is used.
const std::string LA = R"(["O","G","R","S","A","C","U","Q"])";
// What both L and LA are read into; content() builds every expected value around it.
const TrayLabels labels{"O", "G", "R", "S", "A", "C", "U", "Q"};

// The captions object with one field replaced (or dropped, for an empty value text).
std::string labels_with(const std::string& field, const std::string& value) {
  Json object = Json::parse(L);
  // The value is JSON text, so "null" gives a null, "-3" an integer and "[]" an array; an empty
  // text is no JSON value, so it means removal instead.
  if (value.empty()) {
    object.erase(field);
  } else {
    object[field] = Json::parse(value);
  }
  return object.dump();
}

// The object text with the members of `extra` set (null values kept).
std::string extended(const std::string& object, const Json& extra) {
  Json out = Json::parse(object);
  // Each member of extra replaces a field of the same name or is added beside the others.
  out.update(extra);
  return out.dump();
}

// Expected content with the fixed captions. A list left out is empty, which is also what the
// reader yields for an absent list (only_labels) and for an empty one (pages_empty).
TrayMenuContent content(std::vector<TrayEntry> pages = {}, std::vector<TrayEntry> projects = {},
                        std::vector<TrayEntry> statuses = {}) {
  return TrayMenuContent{labels, std::move(pages), std::move(projects), std::move(statuses)};
}

// One table row. The texts_kept_as_sent row builds its expected label with an explicit length of 1
// + 2 + 4 bytes, for the NUL, é and 😀 in UTF-8, because a C string would end at the NUL.
struct ReadCase {
  const char* name;
  std::string args;                                     // the call's arguments as the page's JSON text
  // Only the part after the common prefix is held here; the test adds the prefix before comparing.
  std::variant<TrayMenuContent, std::string> expected;  // the content, or the reason in the rejection
};

// GoogleTest finds this overload by argument lookup and prints a parameter with it, so a failing
// row shows its name and argument text instead of raw bytes.
void PrintTo(const ReadCase& c, std::ostream* os) {
  *os << c.name << ": " << c.args;
}

class Reader : public ::testing::TestWithParam<ReadCase> {};

TEST_P(Reader, GivesTheContentOrOneReason) {
  const auto& c = GetParam();
  // The reader takes the call's arguments as either JSON or raw bytes; every row uses the JSON
  // alternative, and the bytes alternative is tested separately below.
  const std::variant<Json, platform::RawBytes> args = Json::parse(c.args);
  auto read = deserialize_tray_menu_content(args);
  if (const auto* expected = std::get_if<TrayMenuContent>(&c.expected)) {
    // When a row is rejected unexpectedly, the reason is printed, so the failure shows why.
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read.value(), *expected);
  } else {
    ASSERT_FALSE(read);
    // Every rejection carries this prefix naming the argument and the command, which is why the
    // rows hold only the rest.
    EXPECT_EQ(read.error(),
              "invalid args `content` for command `set_tray_menu`: " + std::get<std::string>(c.expected));
  }
}

// The rows pin down these rules. A list may be absent or empty but not null. Unknown keys are
// skipped at any depth without their values being checked. A repeated key yields its later value.
// Texts arrive unchanged, empty ones included. An array stands for a struct's fields in declared
// order, at any depth and mixed with objects; one too short names the expected count, and one too
// long asks for fewer. When there are several faults, one reason is given, with a wrong value
// named ahead of a missing field.
INSTANTIATE_TEST_SUITE_P(
    SetTrayMenu, Reader,
    ::testing::Values(
        // --- Objects ---
        ReadCase{"only_labels", R"({"content":{"labels":)" + L + "}}", content()},
        ReadCase{"everything",
                 R"({"content":{"labels":)" + L +
                     R"(,"pages":[{"id":"/a","label":"A"}],"projects":[{"id":"p1","label":"P1"},)"
                     R"({"id":"p2","label":"P2"}],"statuses":[{"id":"away","label":"Away"}]}})",
                 content({{"/a", "A"}}, {{"p1", "P1"}, {"p2", "P2"}}, {{"away", "Away"}})},
        ReadCase{"empty_object", R"({"content":{}})", "missing field `labels`"},
        ReadCase{"missing_quit", R"({"content":{"labels":)" + labels_with("quit", "") + "}}",
                 "missing field `quit`"},
        ReadCase{"missing_goto_and_quit",
                 R"({"content":{"labels":{"open":"O","recentProjects":"R","status":"S","startAtLogin":"A",)"
                 R"("checkForUpdates":"C","restartToUpdate":"U"}}})",
                 "missing field `goTo`"},
        ReadCase{"open_5_before_missing_goto",
                 R"({"content":{"labels":{"open":5,"recentProjects":"R","status":"S","startAtLogin":"A",)"
                 R"("checkForUpdates":"C","restartToUpdate":"U","quit":"Q"}}})",
                 "invalid type: integer `5`, expected a string"},
        ReadCase{"status_null_and_check_true",
                 R"({"content":{"labels":)" +
                     extended(labels_with("status", "null"), {{"checkForUpdates", true}}) + "}}",
                 "invalid type: boolean `true`, expected a string"},
        ReadCase{"negative_caption", R"({"content":{"labels":)" + labels_with("quit", "-3") + "}}",
                 "invalid type: integer `-3`, expected a string"},
        ReadCase{"caption_array", R"({"content":{"labels":)" + labels_with("open", "[]") + "}}",
                 "invalid type: sequence, expected a string"},
        ReadCase{"caption_object", R"({"content":{"labels":)" + labels_with("open", "{}") + "}}",
                 "invalid type: map, expected a string"},
        ReadCase{"pages_null", R"({"content":{"labels":)" + L + R"(,"pages":null}})",
                 "invalid type: null, expected a sequence"},
        ReadCase{"pages_empty", R"({"content":{"labels":)" + L + R"(,"pages":[]}})", content()},
        ReadCase{"pages_object", R"({"content":{"labels":)" + L + R"(,"pages":{"id":"/a","label":"A"}}})",
                 "invalid type: map, expected a sequence"},
        ReadCase{"string_element", R"({"content":{"labels":)" + L + R"(,"projects":["x"]}})",
                 "invalid type: string \"x\", expected struct TrayEntry"},
        ReadCase{"null_element_after_a_good_one",
                 R"({"content":{"labels":)" + L + R"(,"statuses":[["a","A"],null]}})",
                 "invalid type: null, expected struct TrayEntry"},
        ReadCase{"entry_without_id", R"({"content":{"labels":)" + L + R"(,"pages":[{"label":"A"}]}})",
                 "missing field `id`"},
        ReadCase{"entry_id_7", R"({"content":{"labels":)" + L + R"(,"pages":[{"id":7,"label":"A"}]}})",
                 "invalid type: integer `7`, expected a string"},
        ReadCase{"entry_without_either", R"({"content":{"labels":)" + L + R"(,"pages":[{}]}})",
                 "missing field `id`"},
        ReadCase{"capital_labels", R"({"content":{"Labels":)" + L + "}}", "missing field `labels`"},
        ReadCase{"labels_wrong_kind", R"({"content":{"labels":"all"}})",
                 "invalid type: string \"all\", expected struct TrayLabels"},
        ReadCase{"labels_before_pages", R"({"content":{"pages":5,"labels":5}})",
                 "invalid type: integer `5`, expected struct TrayLabels"},
        ReadCase{"projects_before_statuses",
                 R"({"content":{"statuses":null,"projects":1,"labels":)" + L + "}}",
                 "invalid type: integer `1`, expected a sequence"},
        ReadCase{"wrong_value_before_missing_field", R"({"content":{"pages":null}})",
                 "invalid type: null, expected a sequence"},
        ReadCase{"unknown_keys_skipped_unread",
                 R"({"content":{"labels":)" + extended(L, {{"Open", 5}, {"x", nullptr}}) +
                     R"(,"pages":[{"id":"/a","label":"A","icon":7}],"Pages":null,"extra":[1,{"a":2}]},)"
                     R"("other":5})",
                 content({{"/a", "A"}})},
        ReadCase{"repeated_pages",
                 R"({"content":{"labels":)" + L + R"(,"pages":[["/a","A"]],"pages":[["/b","B"]]}})",
                 content({{"/b", "B"}})},
        ReadCase{"repeated_caption_last_wins_even_after_a_bad_one",
                 R"({"content":{"labels":{"open":5,"open":"O2","goTo":"G","recentProjects":"R","status":"S",)"
                 R"("startAtLogin":"A","checkForUpdates":"C","restartToUpdate":"U","quit":"Q"}}})",
                 TrayMenuContent{{"O2", "G", "R", "S", "A", "C", "U", "Q"}, {}, {}, {}}},
        ReadCase{"empty_and_equal_texts",
                 R"({"content":{"labels":{"open":"","goTo":"","recentProjects":"","status":"",)"
                 R"("startAtLogin":"","checkForUpdates":"","restartToUpdate":"","quit":""},)"
                 R"("pages":[["",""],["",""]]}})",
                 TrayMenuContent{{}, {{"", ""}, {"", ""}}, {}, {}}},
        ReadCase{"texts_kept_as_sent",
                 R"({"content":{"labels":)" + labels_with("open", R"(" <b>Ö_pen</b>\n ")") +
                     R"(,"pages":[{"id":"/a?b#c\\d","label":"\u0000é😀"}]}})",
                 TrayMenuContent{{" <b>Ö_pen</b>\n ", "G", "R", "S", "A", "C", "U", "Q"},
                                 {{"/a?b#c\\d", std::string("\0é😀", 1 + 2 + 4)}},
                                 {},
                                 {}}},
        // --- Positional forms, and both forms mixed ---
        ReadCase{"positional_labels_only", R"({"content":[)" + LA + "]}", content()},
        ReadCase{"positional_zero", R"({"content":[]})",
                 "invalid length 0, expected struct TrayMenuContent with 4 elements"},
        ReadCase{"positional_four", R"({"content":[)" + LA + R"(,[["/a","A"]],[],[{"id":"s","label":"S"}]]})",
                 content({{"/a", "A"}}, {}, {{"s", "S"}})},
        ReadCase{"positional_five", R"({"content":[)" + LA + R"(,[],[],[],"extra"]})",
                 "invalid length 5, expected fewer elements in array"},
        ReadCase{"positional_five_with_bad_field_first", R"({"content":[)" + LA + R"(,[],null,[],"extra"]})",
                 "invalid type: null, expected a sequence"},
        ReadCase{"positional_seven_captions", R"({"content":[["O","G","R","S","A","C","U"]]})",
                 "invalid length 7, expected struct TrayLabels with 8 elements"},
        ReadCase{"positional_nine_captions", R"({"content":[["O","G","R","S","A","C","U","Q","X"]]})",
                 "invalid length 9, expected fewer elements in array"},
        ReadCase{"positional_seven_with_3", R"({"content":[["O",3,"R","S","A","C","U"]]})",
                 "invalid type: integer `3`, expected a string"},
        ReadCase{"positional_entry_of_one", R"({"content":{"labels":)" + L + R"(,"pages":[["/a"]]}})",
                 "invalid length 1, expected struct TrayEntry with 2 elements"},
        ReadCase{"positional_entry_of_three",
                 R"({"content":{"labels":)" + L + R"(,"pages":[["/a","A","x"]]}})",
                 "invalid length 3, expected fewer elements in array"},
        ReadCase{"positional_entry_empty", R"({"content":{"labels":)" + L + R"(,"pages":[[]]}})",
                 "invalid length 0, expected struct TrayEntry with 2 elements"},
        ReadCase{"mixed_at_every_depth",
                 R"({"content":{"labels":)" + LA + R"(,"projects":[["p1","P1"],{"label":"P2","id":"p2"}]}})",
                 content({}, {{"p1", "P1"}, {"p2", "P2"}})},
        ReadCase{"mixed_array_of_objects",
                 R"({"content":[)" + L + R"(,[{"id":"/a","label":"A"},["/b","B"]]]})",
                 content({{"/a", "A"}, {"/b", "B"}})},
        // --- Numbers and strings as they are named in a reason ---
        ReadCase{"float_whole", R"({"content":{"labels":)" + labels_with("open", "2.0") + "}}",
                 "invalid type: floating point `2.0`, expected a string"},
        ReadCase{"float_fraction", R"({"content":{"labels":)" + labels_with("open", "-0.5") + "}}",
                 "invalid type: floating point `-0.5`, expected a string"},
        ReadCase{"float_exponent", R"({"content":{"labels":)" + labels_with("open", "1e3") + "}}",
                 "invalid type: floating point `1000.0`, expected a string"},
        ReadCase{"integer_beyond_u64",
                 R"({"content":{"labels":)" + labels_with("open", "18446744073709551616") + "}}",
                 "invalid type: floating point `18446744073709551616.0`, expected a string"},
        ReadCase{"integer_u64_max",
                 R"({"content":{"labels":)" + labels_with("open", "18446744073709551615") + "}}",
                 "invalid type: integer `18446744073709551615`, expected a string"},
        ReadCase{"string_escapes", R"({"content":{"labels":"q\"b\\s\t\r\n\u0000\u0001\u001f\u007f é"}})",
                 "invalid type: string \"q\\\"b\\\\s\\t\\r\\n\\0\\u{1}\\u{1f}\\u{7f} é\", expected struct "
                 "TrayLabels"},
        ReadCase{"content_number", R"({"content":5})",
                 "invalid type: integer `5`, expected struct TrayMenuContent"},
        ReadCase{"content_boolean", R"({"content":false})",
                 "invalid type: boolean `false`, expected struct TrayMenuContent"},
        // --- The argument itself ---
        ReadCase{"content_null", R"({"content":null})",
                 "invalid type: null, expected struct TrayMenuContent"},
        ReadCase{"no_content_key", R"({"Content":{}})", "command set_tray_menu missing required key content"},
        ReadCase{"args_not_an_object", R"([{"labels":[]}])",
                 "command set_tray_menu missing required key content"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(Reader, ABytesPayloadIsRejected) {
  // A bytes payload gets its own reason, still under the argument prefix.
  const std::variant<Json, platform::RawBytes> args = platform::RawBytes{1, 2};
  auto read = deserialize_tray_menu_content(args);
  ASSERT_FALSE(read);
  EXPECT_EQ(
      read.error(),
      "invalid args `content` for command `set_tray_menu`: command set_tray_menu expected a value for key "
      "content but the IPC call used a bytes payload");
}

TEST(Reader, CaptionKeysAreMatchedExactly) {
  // The matcher returns a pointer to the TrayLabels member that a key fills, or null. Keys must
  // match case and spacing exactly, no snake_case or shortened form is accepted, and the content
  // key labels is not a caption.
  EXPECT_EQ(match_tray_labels_field("open"), &TrayLabels::open);
  EXPECT_EQ(match_tray_labels_field("restartToUpdate"), &TrayLabels::restartToUpdate);
  for (const char* key : {"Open", "goto", "go_to", "quit ", "", "labels", "restart"}) {
    EXPECT_FALSE(match_tray_labels_field(key)) << key;
  }
}

TEST(DefaultTrayLabels, AreTheEnglishCaptions) {
  // These captions stand in until a page sends its own, in member order with open first and quit
  // last.
  EXPECT_EQ(default_tray_labels(),
            (TrayLabels{"Open Corvanta", "Go to", "Recent projects", "Status", "Start at login",
                        "Check for updates", "Restart to update", "Quit"}));
}

}  // namespace
}  // namespace corvanta::shell
