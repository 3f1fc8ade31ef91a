#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/web/url.h"

namespace corvanta::web {
namespace {

bool points_into(std::string_view part, const Url& url) {
  return part.empty() || (part.data() >= url.href().data() &&
                          part.data() + part.size() <= url.href().data() + url.href().size());
}

TEST(Url, ComponentsAreViewsIntoTheHref) {
  const auto url = parse_url("HTTPS://User:Pa%20ss@Work.Example.COM:8443/a/./b/../c?x=1&y#frag");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->href(), "https://User:Pa%20ss@work.example.com:8443/a/c?x=1&y#frag");
  EXPECT_EQ(url->scheme(), "https");
  EXPECT_EQ(url->username(), "User");
  EXPECT_EQ(url->password(), "Pa%20ss");
  EXPECT_EQ(url->host(), "work.example.com");
  EXPECT_EQ(url->port(), 8443);
  EXPECT_EQ(url->port_or_default(), 8443);
  EXPECT_EQ(url->path(), "/a/c");
  EXPECT_TRUE(url->has_query());
  EXPECT_EQ(url->query(), "x=1&y");
  EXPECT_TRUE(url->has_fragment());
  EXPECT_EQ(url->fragment(), "frag");
  EXPECT_EQ(url->host_kind(), HostKind::Domain);
  EXPECT_TRUE(url->is_special());
  EXPECT_FALSE(url->has_opaque_path());
  EXPECT_EQ(url->origin(), "https://work.example.com:8443");
  for (auto part : {url->scheme(), url->username(), url->password(), url->host(), url->path(), url->query(),
                    url->fragment()}) {
    EXPECT_TRUE(points_into(part, *url));
  }
}

struct HostCase {
  const char* input;
  const char* host;
  HostKind kind;
};

TEST(Url, HostKinds) {
  const HostCase cases[] = {
      {"https://example.com/", "example.com", HostKind::Domain},
      {"https://0x7f.1/", "127.0.0.1", HostKind::IPv4},
      {"https://2130706433/", "127.0.0.1", HostKind::IPv4},
      {"https://[0:0::1]/", "[::1]", HostKind::IPv6},
      {"https://[::ffff:192.168.0.1]/", "[::ffff:c0a8:1]", HostKind::IPv6},
      {"foo://Host/x", "Host", HostKind::Opaque},
      {"foo:///x", "", HostKind::Empty},
      {"file:///C:/x", "", HostKind::Empty},
      {"file://localhost/x", "", HostKind::Empty},
      {"mailto:a@b.c", "", HostKind::None},
      {"https://b\xc3\xbc"
       "cher.example/",
       "xn--bcher-kva.example", HostKind::Domain},
      {"https://%62%C3%BCcher.example/", "xn--bcher-kva.example", HostKind::Domain},
  };
  for (const auto& c : cases) {
    const auto url = parse_url(c.input);
    ASSERT_TRUE(url) << c.input;
    EXPECT_EQ(url->host(), c.host) << c.input;
    EXPECT_EQ(url->host_kind(), c.kind) << c.input;
    EXPECT_EQ(url->has_host(), c.kind != HostKind::None) << c.input;
  }
}

TEST(Url, PortsAndDefaults) {
  EXPECT_EQ(parse_url("https://h:443/")->port(), std::nullopt);
  EXPECT_EQ(parse_url("https://h:443/")->port_or_default(), 443);
  EXPECT_EQ(parse_url("https://h:443/")->href(), "https://h/");
  EXPECT_EQ(parse_url("http://h:0080/")->href(), "http://h/");
  EXPECT_EQ(parse_url("http://h:443/")->port(), 443);
  EXPECT_EQ(parse_url("ws://h/")->port_or_default(), 80);
  EXPECT_EQ(parse_url("ftp://h/")->port_or_default(), 21);
  EXPECT_EQ(parse_url("file:///x")->port_or_default(), std::nullopt);
  EXPECT_EQ(parse_url("foo://h:80/")->port(), 80);
  EXPECT_EQ(parse_url("foo://h/")->port_or_default(), std::nullopt);
  EXPECT_EQ(parse_url("https://h:65535/")->port(), 65535);
  EXPECT_FALSE(parse_url("https://h:65536/"));
  EXPECT_FALSE(parse_url("https://h:99999999999999999999/"));
  EXPECT_FALSE(parse_url("https://h:8a/"));
}

TEST(Url, QueryAndFragmentPresence) {
  const auto none = parse_url("https://h/p");
  EXPECT_FALSE(none->has_query());
  EXPECT_FALSE(none->has_fragment());
  const auto empty = parse_url("https://h/p?#");
  EXPECT_TRUE(empty->has_query());
  EXPECT_EQ(empty->query(), "");
  EXPECT_TRUE(empty->has_fragment());
  EXPECT_EQ(empty->fragment(), "");
  EXPECT_EQ(parse_url("https://h/p#a?b")->query(), "");
  EXPECT_EQ(parse_url("https://h/p#a?b")->fragment(), "a?b");
  EXPECT_EQ(parse_url("https://h/p?a'b")->query(), "a%27b");
  EXPECT_EQ(parse_url("foo://h/p?a'b")->query(), "a'b");
}

TEST(Url, DeepLinkForms) {
  const auto open = parse_url("corvanta://open?path=%2Fprojects");
  ASSERT_TRUE(open);
  EXPECT_EQ(open->scheme(), "corvanta");
  EXPECT_EQ(open->host(), "open");
  EXPECT_EQ(open->path(), "");
  EXPECT_EQ(open->query(), "path=%2Fprojects");
  const auto callback = parse_url("CORVANTA://Auth/callback?code=x");
  EXPECT_EQ(callback->scheme(), "corvanta");
  EXPECT_EQ(callback->host(), "Auth");  // not lower-cased: an opaque host
  EXPECT_EQ(callback->path(), "/callback");
  const auto no_host = parse_url("corvanta:open");
  EXPECT_FALSE(no_host->has_host());
  EXPECT_TRUE(no_host->has_opaque_path());
  EXPECT_EQ(no_host->origin(), "null");
}

TEST(Url, WorkspacePaths) {
  const auto url = parse_url("https://workspace.corvanta.com//evil.example/x");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->host(), "workspace.corvanta.com");
  EXPECT_EQ(url->path(), "//evil.example/x");
  EXPECT_EQ(parse_url("https://workspace.corvanta.com\\evil.example")->host(), "workspace.corvanta.com");
  EXPECT_EQ(parse_url("https://workspace.corvanta.com@evil.example/")->host(), "evil.example");
  EXPECT_EQ(parse_url("https://workspace.corvanta.com./")->host(), "workspace.corvanta.com.");
  EXPECT_EQ(parse_url("https://workspace.corvanta.com/%2e%2E/a/%2e/b")->path(), "/a/b");
  EXPECT_EQ(parse_url("https://workspace.corvanta.com/Login%2Fx")->path(), "/Login%2Fx");
}

TEST(Url, RelativeReferences) {
  const auto base = parse_url("https://h/a/b/c?q#f");
  ASSERT_TRUE(base);
  const std::pair<const char*, const char*> cases[] = {
      {"d", "https://h/a/b/d"},
      {"../d", "https://h/a/d"},
      {"/d", "https://h/d"},
      {"?x", "https://h/a/b/c?x"},
      {"#x", "https://h/a/b/c?q#x"},
      {"", "https://h/a/b/c?q"},
      {"//other/x", "https://other/x"},
      {"\\\\other\\x", "https://other/x"},
      {"../../../../d", "https://h/d"},
      {"http:d", "http://d/"} /* another special scheme: read as absolute */,
  };
  for (const auto& [input, href] : cases) {
    const auto url = parse_url(input, &*base);
    ASSERT_TRUE(url) << input;
    EXPECT_EQ(url->href(), href) << input;
  }
  EXPECT_EQ(parse_url("https:d", &*base)->href(), "https://h/a/b/d");
  const auto opaque = parse_url("mailto:x");
  EXPECT_FALSE(parse_url("y", &*opaque));
  EXPECT_EQ(parse_url("#y", &*opaque)->href(), "mailto:x#y");
  EXPECT_FALSE(parse_url("relative"));
}

TEST(Url, OriginsAndEquality) {
  EXPECT_EQ(parse_url("https://h:443/x")->origin(), "https://h");
  EXPECT_EQ(parse_url("file:///x")->origin(), "null");
  EXPECT_EQ(parse_url("blob:https://h:8/x")->origin(), "https://h:8");
  EXPECT_EQ(parse_url("blob:ftp://h/x")->origin(), "null");
  EXPECT_EQ(parse_url("about:blank")->origin(), "null");
  EXPECT_EQ(parse_url("data:text/plain,x")->origin(), "null");
  EXPECT_EQ(*parse_url("HTTPS://H/"), *parse_url("https://h"));
  EXPECT_FALSE(*parse_url("https://h/") == *parse_url("https://h/?"));
}

TEST(Url, MalformedInputIsAFailureValue) {
  const char* bad[] = {"",
                       "   ",
                       "https://",
                       "https://user@/",
                       "https://h:x/",
                       "https://[::1/",
                       "https://[:::1]/",
                       "https://[1:2:3:4:5:6:7:8:9]/",
                       "https://1.2.3.256/",
                       "https://1.2.3.4.5/",
                       "https://0x100000000/",
                       "https://ex ample.com/",
                       "https://ex%20ample.com/",
                       "https://exa%mple.com/",
                       "https://a<b/",
                       "https://xn--/",
                       "https://xn--a.com/",
                       "https://\xef\xbf\xbd/",
                       "https://\xff/",
                       "https://\xc2\xad/",
                       "foo://a b/",
                       "http://[www.google.com]/",
                       "//h/x",
                       "/x"};
  for (const char* input : bad) EXPECT_FALSE(parse_url(input)) << input;
}

TEST(Url, InvalidUtf8IsReplacedNotPassedOn) {
  const auto url = parse_url("https://h/\xff?\xc3");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->href(), "https://h/%EF%BF%BD?%EF%BF%BD");
}

struct OriginCase {
  const char* a;
  const char* b;
  bool same;
};

TEST(Url, SameOrigin) {
  const OriginCase cases[] = {
      // The port, named or the scheme's default.
      {"https://h/x", "https://h/y?q#f", true},
      {"https://h:443/", "https://h/", true},
      {"https://h:0443/", "https://h/", true},
      {"https://h:8443/", "https://h:8443/other", true},
      {"https://h:8443/", "https://h/", false},
      {"https://h:8443/", "https://h:9444/", false},
      {"https://h:443/", "https://h:8443/", false},
      {"http://h:80/", "http://h/", true},
      {"http://h:443/", "https://h/", false},
      {"http://h/", "https://h/", false},
      {"wss://h/", "https://h/", false},
      // Case, user info, path, query and fragment play no part.
      {"HTTPS://H.Example/", "https://h.example/", true},
      {"https://user:pw@h/", "https://h/", true},
      {"https://h@evil.example/", "https://h/", false},
      {"https://evil.example\\@h/", "https://h/", false},
      // Near misses of the host.
      {"https://h./", "https://h/", false},
      {"https://a.h/", "https://h/", false},
      {"https://hx/", "https://h/", false},
      {"https://xn--bcher-kva.example/",
       "https://b\xc3\xbc"
       "cher.example/",
       true},
      // IPv6 literals, however spelled; IPv4 the same.
      {"https://[::1]:8443/", "https://[0:0::1]:8443/", true},
      {"https://[::1]/", "https://[::1]:443/", true},
      {"https://[::1]:8443/", "https://[::1]:9444/", false},
      {"https://[::1]/", "https://[::2]/", false},
      {"https://[::ffff:127.0.0.1]/", "https://[::ffff:7f00:1]/", true},
      {"https://127.0.0.1/", "https://2130706433/", true},
      {"https://127.0.0.1/", "https://[::ffff:127.0.0.1]/", false},
      // A blob is of the origin inside it.
      {"blob:https://h/uuid", "https://h/", true},
      {"blob:https://h:8443/uuid", "https://h:8443/", true},
      {"blob:https://h:8443/uuid", "https://h/", false},
      {"blob:https://h:443/uuid", "blob:https://h/other", true},
      {"blob:https://[::1]:8443/uuid", "https://[::1]:8443/", true},
      {"blob:https://h@evil.example/uuid", "https://h/", false},
      {"blob:https://hx/uuid", "https://h/", false},
      {"blob:blob:https://h/uuid", "https://h/", false},
      {"blob:ftp://h/uuid", "ftp://h/", false},
      {"blob:null/uuid", "https://h/", false},
      // Opaque origins match nothing, themselves included.
      {"data:text/html,x", "data:text/html,x", false},
      {"about:blank", "about:blank", false},
      {"file:///x", "file:///x", false},
      {"mailto:h", "https://h/", false},
  };
  for (const auto& c : cases) {
    const auto a = parse_url(c.a), b = parse_url(c.b);
    ASSERT_TRUE(a && b) << c.a << " " << c.b;
    EXPECT_EQ(same_origin(*a, *b), c.same) << c.a << " " << c.b;
    EXPECT_EQ(same_origin(*b, *a), c.same) << c.b << " " << c.a;
  }
}

// What the engine loads stays in the window; everything else is the desktop's to open.
TEST(Url, EngineLoadsOnlyItsOwnSchemes) {
  for (const char* scheme : {"http", "https", "about", "data", "blob"})
    EXPECT_TRUE(engine_loads(scheme)) << scheme;
  for (const char* scheme : {"mailto", "tel", "file", "javascript", "corvanta", "ftp", "HTTP", ""})
    EXPECT_FALSE(engine_loads(scheme)) << scheme;
}

TEST(Url, LargePathologicalInputsEndQuickly) {
  std::string dots = "https://h/";
  for (int i = 0; i < 100000; ++i) dots += "a/../";
  const auto start = std::chrono::steady_clock::now();
  const auto url = parse_url(dots);
  ASSERT_TRUE(url);
  EXPECT_EQ(url->path(), "/");
  std::string host = "https://";
  host.append(200000, 'a');
  host += ".com/";
  ASSERT_TRUE(parse_url(host));
  std::string v6 = "https://[";
  for (int i = 0; i < 10000; ++i) v6 += "1:";
  EXPECT_FALSE(parse_url(v6 + "]/"));
  // A generous bound: only a runaway (quadratic or worse) parse would come near it.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

}  // namespace
}  // namespace corvanta::web
