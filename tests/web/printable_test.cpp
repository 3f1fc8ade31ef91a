#include "platform/web/printable.h"

#include <gtest/gtest.h>

#include <string>

namespace corvanta::web {
namespace {

TEST(Printable, OneLineOfBoundedLength) {
  struct Row {
    std::string text;
    std::size_t limit;
    std::string shown;
  } rows[] = {
      {"1.2.0", 200, "1.2.0"},
      {"", 200, ""},
      // Line breaks and other control characters cannot start a line of their own or move the cursor.
      {"1.2.0\n[updates] check failed: forged", 200, "1.2.0\\n[updates] check failed: forged"},
      {"a\rb\tc", 200, "a\\rb\\tc"},
      {"\x1b[2Kgone", 200, "\\x1b[2Kgone"},
      {std::string("nul\0byte", 8), 200, "nul\\x00byte"},
      {"del\x7f", 200, "del\\x7f"},
      // A backslash is escaped too, so an escape in the text reads differently from one made here.
      {"C:\\n", 200, "C:\\\\n"},
      // UTF-8 is kept, and never cut inside a character.
      {"version \xc3\xa9t\xc3\xa9", 200, "version \xc3\xa9t\xc3\xa9"},
      {"abcdef", 3, "abc..."},
      {"ab\xc3\xa9", 3, "ab..."},
      {"a\xe2\x82\xac", 3, "a..."},
      {"abc", 3, "abc"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(printable(row.text, row.limit), row.shown);
  }
  // A megabyte of feed text becomes a line of its limit.
  EXPECT_EQ(printable(std::string(1 << 20, '9')).size(), 203u);
}

}  // namespace
}  // namespace corvanta::web
