#include "src/sign_in/sign_in.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <array>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "config/build_settings.h"
#include "platform/web/form_urlencoded.h"
#include "tests/shell/shell_fixture.h"

namespace corvanta::shell {
namespace {

using testing::Json;

const std::vector<std::string> revealed = {"window.unminimize", "window.show", "window.focus"};

// SHA-256 and base64url from OpenSSL: a second implementation to hold the shell's against.
std::string openssl_challenge(const std::string& verifier) {
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest.data());
  std::array<unsigned char, 64> text{};
  const int length = EVP_EncodeBlock(text.data(), digest.data(), static_cast<int>(digest.size()));
  std::string out(reinterpret_cast<const char*>(text.data()), static_cast<std::size_t>(length));
  for (char& c : out) c = c == '+' ? '-' : c == '/' ? '_' : c;
  return out.substr(0, out.find('='));
}

bool is_base64url_43(const std::string& text) {
  return text.size() == 43 && text.find_first_not_of(
                                  "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                  "0123456789-_") == std::string::npos;
}

std::string workspace(const std::string& rest) {
  return "https://" + std::string(config::workspace_authority) + rest;
}

// --- Encoding and the challenge ----------------------------------------------------------------------

struct EncodeCase {
  std::array<std::uint8_t, 32> bytes;
  const char* text;
};

std::array<std::uint8_t, 32> filled(std::uint8_t value) {
  std::array<std::uint8_t, 32> bytes{};
  bytes.fill(value);
  return bytes;
}

std::array<std::uint8_t, 32> counting() {
  std::array<std::uint8_t, 32> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
  return bytes;
}

std::array<std::uint8_t, 32> url_safe_digits() {
  // 0xFB 0xFF 0xBF encodes as "-_-_" in the URL-safe alphabet ("+/+/" in the standard one).
  std::array<std::uint8_t, 32> bytes{};
  for (std::size_t i = 0; i < 30; ++i) bytes[i] = std::array<std::uint8_t, 3>{0xFB, 0xFF, 0xBF}[i % 3];
  bytes[30] = 0xFE;
  bytes[31] = 0xEF;
  return bytes;
}

TEST(EncodeBase64Url, GivesUnpaddedUrlSafeText) {
  // Expected texts from Python's base64.urlsafe_b64encode with the padding removed.
  for (const auto& c : {EncodeCase{filled(0), "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"},
                        EncodeCase{filled(0xFF), "__________________________________________8"},
                        EncodeCase{counting(), "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8"},
                        EncodeCase{url_safe_digits(), "-_-_-_-_-_-_-_-_-_-_-_-_-_-_-_-_-_-_-_-__u8"}}) {
    EXPECT_EQ(encode_base64_url(c.bytes), c.text);
  }
}

TEST(PkceChallenge, MatchesTheExampleOfRfc7636) {
  EXPECT_EQ(pkce_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  EXPECT_EQ(openssl_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

// --- Starting ----------------------------------------------------------------------------------------

// Lets a test look at the shell's state at the moment the browser is asked to open an address.
class PeekingBackend : public platform::sim::SimBackend {
 public:
  Status open_url(std::string_view url) override {
    if (on_open) on_open();
    return SimBackend::open_url(url);
  }
  std::function<void()> on_open;
};

class SignIn : public testing::ShellTest {
 protected:
  void SetUp() override {
    sim = peeking;
    start();
    sim->clear_ops();
  }

  std::optional<std::string> stored() {
    auto pending = app->state<PendingSignIn>();
    std::lock_guard lock(pending->mutex);
    return pending->verifier;
  }
  void store(std::string verifier) {
    auto pending = app->state<PendingSignIn>();
    std::lock_guard lock(pending->mutex);
    pending->verifier = std::move(verifier);
  }

  // The challenge of the hand-off address the browser was asked to open (the n-th one).
  std::string handed_off_challenge(std::size_t n = 0) {
    const auto opened = sim->opened_urls();
    EXPECT_GT(opened.size(), n);
    if (opened.size() <= n) return {};
    auto url = web::parse_url(opened[n]);
    EXPECT_TRUE(url);
    if (!url) return {};
    EXPECT_EQ(std::string(url->origin()) + std::string(url->path()), workspace("/desktop/handoff"));
    // The challenge is the query's one and only pair.
    const auto pairs = web::form_urldecode(url->query());
    EXPECT_EQ(pairs.size(), 1u);
    EXPECT_EQ(url->query().substr(0, 10), "challenge=");
    return web::form_value(url->query(), "challenge").value_or("");
  }

  // The completion page the main window was sent to, as the page reads its query: {code, verifier}.
  std::vector<std::optional<std::string>> completion_loaded() {
    std::vector<std::optional<std::string>> out;
    for (const auto& op : sim->ops("window.navigate")) {
      auto url = web::parse_url(op.detail);
      EXPECT_TRUE(url && op.target == "main") << op;
      if (!url) continue;
      EXPECT_EQ(std::string(url->origin()) + std::string(url->path()), workspace("/auth/desktop"));
      EXPECT_EQ(web::form_urldecode(url->query()).size(), 2u) << op.detail;
      out.push_back(web::form_value(url->query(), "code"));
      out.push_back(web::form_value(url->query(), "verifier"));
    }
    return out;
  }

  std::shared_ptr<PeekingBackend> peeking = std::make_shared<PeekingBackend>();
};

TEST_F(SignIn, StartOpensTheHandOffPageWithTheChallengeOfTheStoredVerifier) {
  EXPECT_EQ(outcome(call("main", "start_browser_sign_in")), resolved(nullptr));
  const auto verifier = stored();
  ASSERT_TRUE(verifier);
  EXPECT_TRUE(is_base64url_43(*verifier)) << *verifier;
  const std::string challenge = handed_off_challenge();
  EXPECT_TRUE(is_base64url_43(challenge)) << challenge;
  EXPECT_EQ(challenge, openssl_challenge(*verifier));
  EXPECT_EQ(sim->opened_urls(),
            std::vector<std::string>{workspace("/desktop/handoff?challenge=" + challenge)});
  // The browser does the rest: the shell's windows are not touched.
  EXPECT_TRUE(sim->ops("window.").empty());
}

TEST_F(SignIn, TheVerifierIsStoredBeforeTheBrowserOpens) {
  std::optional<std::string> at_open;
  bool peeked = false;
  peeking->on_open = [&] {
    at_open = stored();
    peeked = true;
  };
  EXPECT_EQ(outcome(call("main", "start_browser_sign_in")), resolved(nullptr));
  ASSERT_TRUE(peeked);
  ASSERT_TRUE(at_open);
  EXPECT_EQ(at_open, stored());
  EXPECT_EQ(openssl_challenge(*at_open), handed_off_challenge());
}

TEST_F(SignIn, ABrowserThatCannotStartRejectsWithItsTextAndKeepsTheVerifier) {
  sim->fail("opener.open", "Failed to launch the default browser (os error 2)");
  EXPECT_EQ(outcome(call("main", "start_browser_sign_in")),
            rejected("Failed to launch the default browser (os error 2)"));
  const auto verifier = stored();
  ASSERT_TRUE(verifier);
  // A later callback still completes with it.
  sim->clear_failures();
  sim->clear_ops();
  complete_browser_sign_in(*app, "code-1");
  EXPECT_EQ(completion_loaded(), (std::vector<std::optional<std::string>>{"code-1", *verifier}));
}

TEST_F(SignIn, EveryStartMakesAFreshVerifierAndOnlyTheLastCompletes) {
  std::set<std::string> verifiers, challenges;
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(outcome(call("main", "start_browser_sign_in")), resolved(nullptr));
    const auto verifier = stored();
    ASSERT_TRUE(verifier);
    EXPECT_TRUE(is_base64url_43(*verifier)) << *verifier;
    const std::string challenge = handed_off_challenge(static_cast<std::size_t>(i));
    EXPECT_TRUE(is_base64url_43(challenge)) << challenge;
    EXPECT_EQ(challenge, openssl_challenge(*verifier));
    verifiers.insert(*verifier);
    challenges.insert(challenge);
  }
  EXPECT_EQ(verifiers.size(), 20u);
  EXPECT_EQ(challenges.size(), 20u);
  const auto last = stored();
  sim->clear_ops();
  complete_browser_sign_in(*app, "c");
  EXPECT_EQ(completion_loaded(), (std::vector<std::optional<std::string>>{"c", *last}));
}

// --- Completing --------------------------------------------------------------------------------------

TEST_F(SignIn, ACallbackLoadsTheCompletionPageThenRevealsAndEmptiesTheRecord) {
  store("the-verifier");
  sim->user_closes("main");
  sim->clear_ops();
  complete_browser_sign_in(*app, "abc");
  EXPECT_EQ(sim->ops("window.navigate"),
            (std::vector<testing::Op>{
                {"window.navigate", "main", workspace("/auth/desktop?code=abc&verifier=the-verifier")}}));
  EXPECT_EQ(window_ops("main"), (std::vector<std::string>{"window.navigate", "window.unminimize",
                                                          "window.show", "window.focus"}));
  EXPECT_TRUE(sim->window("main")->visible);
  EXPECT_FALSE(stored());
}

TEST_F(SignIn, ASecondCallbackOnlyRevealsTheMainWindow) {
  store("v");
  complete_browser_sign_in(*app, "first");
  sim->clear_ops();
  complete_browser_sign_in(*app, "second");
  EXPECT_EQ(window_ops("main"), revealed);
  EXPECT_FALSE(stored());
}

TEST_F(SignIn, ACallbackWithNothingPendingOnlyRevealsTheMainWindow) {
  complete_browser_sign_in(*app, "abc");
  EXPECT_EQ(window_ops("main"), revealed);
  EXPECT_TRUE(sim->opened_urls().empty());
}

TEST_F(SignIn, ACallbackWithoutAMainWindowStillTakesTheVerifier) {
  store("v");
  ASSERT_TRUE(sim->destroy_window("main"));
  sim->clear_ops();
  complete_browser_sign_in(*app, "abc");
  EXPECT_TRUE(sim->ops("window.").empty());
  EXPECT_FALSE(stored());
}

TEST_F(SignIn, TheCodeReachesThePageUnchanged) {
  // The serializer escapes every code; none can add or change a pair of the completion address.
  for (const std::string code : {"", "plain", "a b&c=d", "a+b", "100%", "%41%", "x#y?z", "&verifier=forged",
                                 "caf\xC3\xA9", "line\nbreak", "/..\\", "\xE2\x80\xAE"}) {
    store("v-" + std::to_string(code.size()));
    sim->clear_ops();
    complete_browser_sign_in(*app, code);
    EXPECT_EQ(completion_loaded(),
              (std::vector<std::optional<std::string>>{code, "v-" + std::to_string(code.size())}))
        << code;
  }
}

TEST_F(SignIn, TheCompletionAddressIsWrittenByTheFormSerializer) {
  store("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
  complete_browser_sign_in(*app, "a b&c=d*~");
  ASSERT_EQ(sim->ops("window.navigate").size(), 1u);
  EXPECT_EQ(
      sim->ops("window.navigate")[0].detail,
      workspace("/auth/desktop?code=a+b%26c%3Dd*%7E&verifier=dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"));
}

}  // namespace
}  // namespace corvanta::shell
