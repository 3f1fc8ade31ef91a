#include <gtest/gtest.h>

#include <string>

#include "platform/web/url_pattern.h"

namespace corvanta::web {
namespace {

bool matches(const UrlPattern& pattern, const char* url) {
  const auto parsed = parse_url(url);
  EXPECT_TRUE(parsed) << url;
  return parsed && pattern.matches(*parsed);
}

struct MatchCase {
  const char* url;
  bool match;
};

TEST(UrlPattern, WorkspaceOrigin) {
  const auto pattern = UrlPattern::compile("https://workspace.corvanta.com/*");
  ASSERT_TRUE(pattern) << pattern.error();
  EXPECT_EQ(pattern->source(), "https://workspace.corvanta.com/*");
  const MatchCase cases[] = {
      {"https://workspace.corvanta.com/", true},
      {"https://workspace.corvanta.com", true},
      {"https://workspace.corvanta.com/projects/7?tab=files#top", true},
      {"https://WORKSPACE.corvanta.com:443/x", true},
      {"https://workspace.corvanta.com/?", true},
      {"http://workspace.corvanta.com/", false},
      {"wss://workspace.corvanta.com/", false},
      {"https://workspace.corvanta.com:8443/", false},
      {"https://workspace.corvanta.com.evil.example/", false},
      {"https://evil.example/workspace.corvanta.com/", false},
      {"https://workspace.corvanta.com./", false},
      {"https://sub.workspace.corvanta.com/", false},
      {"https://user@workspace.corvanta.com/", false},
      {"https://workspace.corvanta.com@evil.example/", false},
      {"about:blank", false},
  };
  for (const auto& c : cases) EXPECT_EQ(matches(*pattern, c.url), c.match) << c.url;
}

TEST(UrlPattern, CompletionsOfPathQueryAndFragment) {
  // No path, an empty path and "/" all match any path; an absent or empty query or fragment matches any.
  for (const char* text : {"https://h", "https://h/", "https://h/?", "https://h/?#", "https://h#"}) {
    const auto pattern = UrlPattern::compile(text);
    ASSERT_TRUE(pattern) << text << ": " << pattern.error();
    EXPECT_TRUE(matches(*pattern, "https://h/any/path?q=1#f")) << text;
    EXPECT_TRUE(matches(*pattern, "https://h/")) << text;
  }
  const auto exact = UrlPattern::compile("https://h/a/b?x=1#top");
  ASSERT_TRUE(exact);
  EXPECT_TRUE(matches(*exact, "https://h/a/b?x=1#top"));
  EXPECT_FALSE(matches(*exact, "https://h/a/b?x=1"));
  EXPECT_FALSE(matches(*exact, "https://h/a/b/?x=1#top"));
  const auto dir = UrlPattern::compile("https://h/docs/*");
  ASSERT_TRUE(dir);
  EXPECT_TRUE(matches(*dir, "https://h/docs/"));
  EXPECT_TRUE(matches(*dir, "https://h/docs/a/b"));
  EXPECT_FALSE(matches(*dir, "https://h/docs"));
  EXPECT_FALSE(matches(*dir, "https://h/other/docs/"));
}

TEST(UrlPattern, WildcardsAndLiteralsInOtherComponents) {
  const auto any_scheme = UrlPattern::compile("*://h/*");
  ASSERT_TRUE(any_scheme);
  EXPECT_TRUE(matches(*any_scheme, "http://h/x"));
  EXPECT_TRUE(matches(*any_scheme, "https://h/x"));
  const auto any_host = UrlPattern::compile("https://*.example.com/*");
  ASSERT_TRUE(any_host);
  EXPECT_TRUE(matches(*any_host, "https://a.example.com/"));
  EXPECT_FALSE(matches(*any_host, "https://example.com/"));
  const auto port = UrlPattern::compile("http://localhost:8080/*");
  ASSERT_TRUE(port);
  EXPECT_TRUE(matches(*port, "http://localhost:8080/"));
  EXPECT_FALSE(matches(*port, "http://localhost/"));
  const auto any_port = UrlPattern::compile("http://localhost:*/*");
  ASSERT_TRUE(any_port);
  EXPECT_TRUE(matches(*any_port, "http://localhost:1234/"));
  EXPECT_TRUE(matches(*any_port, "http://localhost/"));
  const auto default_port = UrlPattern::compile("https://h:443/*");
  ASSERT_TRUE(default_port);
  EXPECT_TRUE(matches(*default_port, "https://h/"));
  const auto idn = UrlPattern::compile(
      "https://B\xc3\xbc"
      "cher.example/*");
  ASSERT_TRUE(idn);
  EXPECT_TRUE(matches(*idn, "https://xn--bcher-kva.example/x"));
  const auto spaces = UrlPattern::compile("https://h/a b");
  ASSERT_TRUE(spaces);
  EXPECT_TRUE(matches(*spaces, "https://h/a%20b"));
}

TEST(UrlPattern, RefusesOtherSyntaxNamingThePattern) {
  const char* refused[] = {"https://h/:id",
                           "https://h/(.*)",
                           "https://h/{a}?",
                           "https://h/*?",
                           "https://h/a+",
                           "https://h/\\*",
                           "https://:sub.h/*",
                           "https://h:port/*",
                           "https://h/*#(x)",
                           "/relative/*",
                           "h/*",
                           "",
                           "ht^tp://h/*",
                           "https://h:99999/*",
                           "https://a b/*",
                           "https:///*"};
  for (const char* text : refused) {
    const auto pattern = UrlPattern::compile(text);
    ASSERT_FALSE(pattern) << text;
    std::string quoted = "\"";
    quoted.append(text).push_back('"');
    EXPECT_NE(pattern.error().find(quoted), std::string::npos) << pattern.error();
  }
}

}  // namespace
}  // namespace corvanta::web
