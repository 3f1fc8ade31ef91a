#include "platform/web/base64.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace corvanta::web {
namespace {

struct Row {
  const char* text;
  std::optional<std::string> bytes;  // nothing: refused
};

TEST(Base64, DecodesOnlyTheStrictForm) {
  const Row rows[] = {
      // RFC 4648's vectors, padded and not.
      {"", ""},
      {"Zg==", "f"},
      {"Zm8=", "fo"},
      {"Zm9v", "foo"},
      {"Zm9vYg==", "foob"},
      {"Zm9vYmE=", "fooba"},
      {"Zm9vYmFy", "foobar"},
      {"Zg", "f"},
      {"Zm8", "fo"},
      {"Zm9vYmE", "fooba"},
      {"+/+/", "\xfb\xff\xbf"},
      // Padding that is not what the length asks for.
      {"Zg=", std::nullopt},
      {"Zg===", std::nullopt},
      {"Zm8==", std::nullopt},
      {"====", std::nullopt},
      {"=", std::nullopt},
      {"Z===", std::nullopt},
      {"Zg==Zg==", std::nullopt},
      // A lone digit cannot make a byte.
      {"Z", std::nullopt},
      {"Zm9vY", std::nullopt},
      // Bits no byte uses must be zero.
      {"Zh==", std::nullopt},
      {"Zh", std::nullopt},
      {"Zm9=", std::nullopt},
      // Other alphabets, blanks and line breaks.
      {"-_-_", std::nullopt},
      {"Zm9v\n", std::nullopt},
      {"Zm 9v", std::nullopt},
      {" Zm9v", std::nullopt},
      {"Zm9v\r\n", std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    auto decoded = decode_base64(row.text);
    ASSERT_EQ(decoded.has_value(), row.bytes.has_value());
    if (decoded) {
      EXPECT_EQ(std::string(decoded->begin(), decoded->end()), *row.bytes);
    }
  }
  // A NUL inside the text is a character like any other, and not base64.
  EXPECT_FALSE(decode_base64(std::string_view("Zm9v\0Zm9v", 9)));
}

}  // namespace
}  // namespace corvanta::web
