#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/web/semver.h"

namespace corvanta::web {
namespace {

TEST(Semver, ParsesAndPrints) {
  const auto v = parse_version("1.0.0");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->major, 1u);
  EXPECT_EQ(v->minor, 0u);
  EXPECT_EQ(v->patch, 0u);
  EXPECT_TRUE(v->pre_release.empty());
  EXPECT_TRUE(v->build.empty());
  EXPECT_EQ(v->to_string(), "1.0.0");

  const auto full = parse_version("18446744073709551615.2.3-rc.1.x-y+build.007.sha-1");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->major, UINT64_MAX);
  EXPECT_EQ(full->pre_release, "rc.1.x-y");
  EXPECT_EQ(full->build, "build.007.sha-1");
  EXPECT_EQ(full->to_string(), "18446744073709551615.2.3-rc.1.x-y+build.007.sha-1");
}

TEST(Semver, RefusesMalformedText) {
  const char* bad[] = {"",           "1",       "1.0",       "1.0.0.0",    "v1.0.0",
                       " 1.0.0",     "1.0.0 ",  "01.0.0",    "1.00.0",     "1.0.01",
                       "1.0.0-",     "1.0.0+",  "1.0.0-01",  "1.0.0-a..b", "1.0.0-a.",
                       "1.0.0+a..b", "1.0.0-é", "1.0.0+a_b", "-1.0.0",     "1.-0.0",
                       "1.0.x",      "a.b.c",   "1..0",      "1.0.0-+a",   "18446744073709551616.0.0",
                       "1.0.0+a+b"};
  for (const char* text : bad) EXPECT_FALSE(parse_version(text)) << text;
  // Leading zeros are allowed in build metadata only.
  EXPECT_TRUE(parse_version("1.0.0+01"));
  EXPECT_TRUE(parse_version("1.0.0-0.a"));
}

TEST(Semver, OrdersByPrecedenceThenBuildMetadata) {
  // Each version ranks strictly below the next one.
  const std::vector<std::string> order = {"0.9.99",
                                          "1.0.0-0",
                                          "1.0.0-2",
                                          "1.0.0-10",
                                          "1.0.0-99999999999999999999",
                                          "1.0.0-alpha",
                                          "1.0.0-alpha.1",
                                          "1.0.0-alpha.beta",
                                          "1.0.0-beta",
                                          "1.0.0-beta.2",
                                          "1.0.0-beta.11",
                                          "1.0.0-rc.1",
                                          "1.0.0-rc.1+build",
                                          "1.0.0",
                                          "1.0.0+0",
                                          "1.0.0+1",
                                          "1.0.0+01",
                                          "1.0.0+2",
                                          "1.0.0+10",
                                          "1.0.0+a",
                                          "1.0.0+a.1",
                                          "1.0.0+b",
                                          "1.0.1",
                                          "1.2.0",
                                          "1.10.0",
                                          "2.0.0-alpha",
                                          "2.0.0",
                                          "10.0.0"};
  for (std::size_t i = 0; i + 1 < order.size(); ++i) {
    const auto a = parse_version(order[i]);
    const auto b = parse_version(order[i + 1]);
    ASSERT_TRUE(a && b) << order[i] << " / " << order[i + 1];
    EXPECT_LT(compare_versions(*a, *b), 0) << order[i] << " < " << order[i + 1];
    EXPECT_GT(compare_versions(*b, *a), 0) << order[i + 1] << " > " << order[i];
    EXPECT_TRUE(*a < *b);
    EXPECT_FALSE(*a == *b);
  }
}

TEST(Semver, EqualOnlyWhenIdentical) {
  EXPECT_EQ(*parse_version("1.2.3-rc.1+b.2"), *parse_version("1.2.3-rc.1+b.2"));
  EXPECT_EQ(compare_versions(*parse_version("1.0.0"), *parse_version("1.0.0")), 0);
  EXPECT_NE(*parse_version("1.0.0"), *parse_version("1.0.0+build"));
  EXPECT_NE(*parse_version("1.0.0+1"), *parse_version("1.0.0+01"));
}

TEST(Semver, UpdateCheckOrder) {
  const auto running = *parse_version("1.0.0");
  EXPECT_FALSE(running < *parse_version("1.0.0"));
  EXPECT_FALSE(running < *parse_version("0.9.0"));
  EXPECT_FALSE(running < *parse_version("1.0.0-beta"));
  EXPECT_TRUE(running < *parse_version("1.0.1"));
  EXPECT_TRUE(running < *parse_version("1.0.0+hotfix"));
}

}  // namespace
}  // namespace corvanta::web
