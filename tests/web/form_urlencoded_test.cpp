#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/web/form_urlencoded.h"

namespace corvanta::web {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

TEST(FormUrlencoded, SerializesPairs) {
  const std::pair<Pairs, std::string> cases[] = {
      {{}, ""},
      {{{"code", "abc"}}, "code=abc"},
      {{{"code", "a b"}, {"verifier", "x-y_z.~"}}, "code=a+b&verifier=x-y_z.%7E"},
      {{{"", ""}}, "="},
      {{{"a", ""}, {"", "b"}}, "a=&=b"},
      {{{"k", "*-._09AZaz"}}, "k=*-._09AZaz"},
      {{{"k", "!'()~&=+%/?#"}}, "k=%21%27%28%29%7E%26%3D%2B%25%2F%3F%23"},
      {{{"k", "\xc3\xa9"}}, "k=%C3%A9"},
      {{{"k", "\xff"}}, "k=%EF%BF%BD"},  // not UTF-8: written as U+FFFD
      {{{"k", std::string("a\0b", 3)}}, "k=a%00b"},
  };
  for (const auto& [pairs, expected] : cases) EXPECT_EQ(form_urlencode(pairs), expected);
}

TEST(FormUrlencoded, ParsesQueries) {
  const std::pair<std::string, Pairs> cases[] = {
      {"", {}},
      {"a=1", {{"a", "1"}}},
      {"a=1&b=2&a=3", {{"a", "1"}, {"b", "2"}, {"a", "3"}}},
      {"&&a=1&&", {{"a", "1"}}},
      {"a", {{"a", ""}}},
      {"=x", {{"", "x"}}},
      {"a=b=c", {{"a", "b=c"}}},
      {"a+b=c+d", {{"a b", "c d"}}},
      {"a%2Bb=%2f%2F", {{"a+b", "//"}}},
      {"p=%zz%4", {{"p", "%zz%4"}}},
      {"p=%C3%A9", {{"p", "\xc3\xa9"}}},
      {"p=%FF", {{"p", "\xef\xbf\xbd"}}},
      {"p=%E2%82", {{"p", "\xef\xbf\xbd"}}},
      {"p=%00", {{"p", std::string(1, '\0')}}},
  };
  for (const auto& [query, expected] : cases) EXPECT_EQ(form_urldecode(query), expected) << query;
}

TEST(FormUrlencoded, ValueOfFirstPairWithTheName) {
  EXPECT_EQ(form_value("path=%2Fprojects&path=/other", "path"), "/projects");
  EXPECT_EQ(form_value("code=", "code"), "");
  EXPECT_EQ(form_value("code", "code"), "");
  EXPECT_EQ(form_value("c%6Fde=x", "code"), "x");  // names compare decoded
  EXPECT_EQ(form_value("code+=x&code=y", "code"), "y");
  EXPECT_EQ(form_value("Code=x", "code"), std::nullopt);
  EXPECT_EQ(form_value("", "code"), std::nullopt);
  EXPECT_EQ(form_value("codes=x&cod=y", "code"), std::nullopt);
  EXPECT_EQ(form_value("path=%2Fa+b%3Fq%3D1%23f", "path"), "/a b?q=1#f");
}

TEST(FormUrlencoded, SerializedPairsParseBack) {
  const Pairs pairs = {{"code", "A b&c=d+e%"}, {"verifier", "\xe2\x82\xac/?#"}, {"", ""}};
  EXPECT_EQ(form_urldecode(form_urlencode(pairs)), pairs);
}

}  // namespace
}  // namespace corvanta::web
