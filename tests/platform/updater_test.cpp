// The updater's backend-independent half: feed address, release description, minisign verification
// with its version binding (against signatures made by the real minisign tool) and the
// check/download/install flow over a recording transport.

#include "platform/core/updater.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <new>

#include "tests/fixtures/updates/minisign_tool.h"

namespace corvanta::platform::updater {
namespace {

using corvanta::testing::base64;
using corvanta::testing::MinisignKey;
using corvanta::testing::TempDir;

// Dereferences without a check, so it may only be given version literals that are known to parse.
web::Version v(std::string_view text) {
  return *web::parse_version(text);
}

// Copies the characters byte for byte, which gives packages and response bodies from string
// literals.
RawBytes bytes(std::string_view text) {
  return RawBytes(text.begin(), text.end());
}

// Each of the three placeholders is replaced in its literal form and in its percent-encoded form,
// lowercase hex included, and at every occurrence. Unknown names and single braces are left as
// they are.
TEST(UpdaterEndpoint, PlaceholdersArReplacedInBothForms) {
  struct Case {
    const char* endpoint;
    const char* expected;
  } cases[] = {
      {"https://u.test/api/desktop/updates/{{target}}/{{arch}}/{{current_version}}",
       "https://u.test/api/desktop/updates/linux/x86_64/1.0.0"},
      {"https://u.test/%7B%7Btarget%7D%7D/%7B%7Barch%7D%7D/%7B%7Bcurrent_version%7D%7D",
       "https://u.test/linux/x86_64/1.0.0"},
      {"https://u.test/%7b%7btarget%7d%7d?v={{current_version}}&v2={{current_version}}",
       "https://u.test/linux?v=1.0.0&v2=1.0.0"},
      {"https://u.test/{{unknown}}/{target}", "https://u.test/{{unknown}}/{target}"},
  };
  // The arguments are the current version, the target and the architecture, matching the order of
  // the expected path segments.
  for (const auto& c : cases) EXPECT_EQ(expand_endpoint(c.endpoint, "1.0.0", "linux", "x86_64"), c.expected);
}

// Only asserts on x86_64 builds; on other architectures the test passes without checking anything.
TEST(UpdaterEndpoint, ThisBuildIsX86_64) {
#if defined(__x86_64__)
  EXPECT_EQ(build_arch(), "x86_64");
#endif
}

// Known codes get their standard reason phrase after the number; an unknown code such as 599 comes
// back as the bare number.
TEST(UpdaterStatus, CodeAndStandardReasonPhrase) {
  EXPECT_EQ(status_text(404), "404 Not Found");
  EXPECT_EQ(status_text(500), "500 Internal Server Error");
  EXPECT_EQ(status_text(302), "302 Found");
  EXPECT_EQ(status_text(599), "599");
}

// Settings need a non-empty array of string endpoints and a pubkey.
TEST(UpdaterSettings, EndpointsAndKeyAreRequired) {
  auto good = read_settings(Json{{"endpoints", {"https://a/{{target}}"}}, {"pubkey", "AAAA"}});
  ASSERT_TRUE(good.ok()) << good.error();
  EXPECT_EQ(good->endpoints, std::vector<std::string>{"https://a/{{target}}"});
  EXPECT_EQ(good->pubkey, "AAAA");
  // In order: not an object, an array, no endpoints, empty endpoints, a non-string endpoint, and
  // no pubkey; each must be rejected.
  for (const Json& bad : {Json(nullptr), Json::array(), Json{{"pubkey", "AAAA"}},
                          Json{{"endpoints", Json::array()}, {"pubkey", "AAAA"}},
                          Json{{"endpoints", {1}}, {"pubkey", "AAAA"}}, Json{{"endpoints", {"https://a"}}}})
    EXPECT_FALSE(read_settings(bad).ok()) << bad.dump();
}

// --- The release description ------------------------------------------------------------------------------

struct ReleaseCase {
  const char* name;
  // The feed's response body, read as given.
  std::string body;
  // Empty: no update; "error": an error; otherwise the offered version.
  std::string outcome;
};

// An ordinary release of 1.2.0 with one field set to `value`.
std::string long_field(const std::string& field, const std::string& value) {
  Json release{{"version", "1.2.0"}, {"url", "https://u.test/p"}, {"signature", "s"}};
  release[field] = value;
  return release.dump();
}

const ReleaseCase release_cases[] = {
    // Offered
    {"platforms",
     R"({"version":"1.2.0","notes":"n","pub_date":"2026-12-01T00:00:00Z","platforms":{"linux-x86_64":{"url":"https://u.test/p","signature":"s"}}})",
     "1.2.0"},
    {"top level", R"({"version":"1.0.1","url":"https://u.test/p","signature":"s"})", "1.0.1"},
    {"pre-release above", R"({"version":"1.0.1-beta.1","url":"https://u.test/p","signature":"s"})",
     "1.0.1-beta.1"},
    {"notes null", R"({"version":"2.0.0","notes":null,"url":"https://u.test/p","signature":"s"})", "2.0.0"},
    {"other platforms too",
     R"({"version":"1.1.0","platforms":{"windows-x86_64":{"url":"https://u.test/w","signature":"w"},"linux-x86_64":{"url":"https://u.test/l","signature":"l"}}})",
     "1.1.0"},
    // Not newer
    {"running version", R"({"version":"1.0.0","url":"https://u.test/p","signature":"s"})", ""},
    {"lower", R"({"version":"0.9.9","url":"https://u.test/p","signature":"s"})", ""},
    {"pre-release of the running one", R"({"version":"1.0.0-rc.1","url":"https://u.test/p","signature":"s"})",
     ""},
    // Unreadable
    {"not JSON", "<html>", "error"},
    {"empty", "", "error"},
    {"array", "[]", "error"},
    {"no version", R"({"url":"https://u.test/p","signature":"s"})", "error"},
    {"version a number", R"({"version":2,"url":"https://u.test/p","signature":"s"})", "error"},
    {"unparsable version", R"({"version":"v1.2","url":"https://u.test/p","signature":"s"})", "error"},
    {"no url", R"({"version":"1.2.0","signature":"s"})", "error"},
    {"no signature", R"({"version":"1.2.0","url":"https://u.test/p"})", "error"},
    {"http package", R"({"version":"1.2.0","url":"http://u.test/p","signature":"s"})", "error"},
    {"file package", R"({"version":"1.2.0","url":"file:///etc/passwd","signature":"s"})", "error"},
    {"package not a URL", R"({"version":"1.2.0","url":"p","signature":"s"})", "error"},
    {"our platform missing",
     R"({"version":"1.2.0","platforms":{"windows-x86_64":{"url":"https://u.test/w","signature":"w"}}})",
     "error"},
    {"platforms not an object",
     R"({"version":"1.2.0","platforms":[],"url":"https://u.test/p","signature":"s"})", "error"},
    {"notes a number", R"({"version":"1.2.0","notes":1,"url":"https://u.test/p","signature":"s"})", "error"},
    // Each field within its length: the longest kept, one more refused.
    {"longest version", long_field("version", "1.2.0-" + std::string(58, 'a')),
     "1.2.0-" + std::string(58, 'a')},
    {"version too long", long_field("version", "1.2.0-" + std::string(59, 'a')), "error"},
    {"url too long", long_field("url", "https://u.test/" + std::string(2034, 'p')), "error"},
    {"longest url", long_field("url", "https://u.test/" + std::string(2033, 'p')), "1.2.0"},
    {"signature too long", long_field("signature", std::string(4097, 's')), "error"},
    {"notes too long", long_field("notes", std::string(16 * 1024 + 1, 'n')), "error"},
    {"pub_date too long", long_field("pub_date", std::string(65, '2')), "error"},
};

// The static_assert pins the limits that the long_field rows were sized against; if a constant
// changes, this fails to compile instead of the rows silently shifting.
TEST(UpdaterRelease, Table) {
  static_assert(max_version_length == 64 && max_url_length == 2048 && max_signature_length == 4096);
  for (const auto& c : release_cases) {
    SCOPED_TRACE(c.name);
    // The platform key is the target and arch joined by a hyphen, and it selects the entry inside
    // "platforms".
    auto result = read_release(c.body, v("1.0.0"), "linux-x86_64");
    // An "error" outcome only requires that the result fails with some non-empty text; the wording
    // is not checked.
    if (std::string_view(c.outcome) == "error") {
      EXPECT_FALSE(result.ok());
      if (!result.ok()) {
        EXPECT_FALSE(result.error().empty());
      }
    } else {
      ASSERT_TRUE(result.ok()) << result.error();
      if (std::string_view(c.outcome).empty()) {
        EXPECT_FALSE(result->has_value());
      } else {
        ASSERT_TRUE(result->has_value());
        EXPECT_EQ((*result)->version, c.outcome);
        // The running version travels with the offer alongside the offered one.
        EXPECT_EQ((*result)->current_version, "1.0.0");
      }
    }
  }
}

TEST(UpdaterRelease, TheFeedsTextIsNotEchoedWhole) {
  // A version of a megabyte is refused by its length, without the text itself in the error.
  const std::string huge(1 << 20, '9');
  auto result = read_release(R"({"version":")" + huge + R"(","url":"https://u.test/p","signature":"s"})",
                             v("1.0.0"), "linux-x86_64");
  ASSERT_FALSE(result.ok());
  // The error must stay under 200 bytes; the output prints at most the first 200 characters of it
  // if it does not.
  EXPECT_LT(result.error().size(), 200u) << result.error().substr(0, 200);
}

TEST(UpdaterRelease, ThePlatformEntryGivesAddressAndSignature) {
  // Uses the "other platforms too" entry, where the Windows entry comes first, so the Linux
  // entry's own URL and signature must be picked.
  auto result = read_release(release_cases[4].body, v("1.0.0"), "linux-x86_64");
  ASSERT_TRUE(result.ok() && result->has_value());
  EXPECT_EQ((*result)->download_url, "https://u.test/l");
  EXPECT_EQ((*result)->signature, "l");
}

// --- Verification against the real minisign tool ---------------------------------------------------------

class Signed : public ::testing::Test {
 protected:
  // Keys and signed packages are written under this directory.
  TempDir dir;
  MinisignKey key{dir.path(), "key"};
  // A second key pair, used for the case where the signature is checked against the wrong public
  // key.
  MinisignKey other{dir.path(), "other"};
  RawBytes package = bytes("#!/bin/sh\necho the installer\n");
  static constexpr const char* offered = "1.2.0";

  // Signed as a release of `offered` is, unless another trusted comment is given.
  std::string sign(const RawBytes& data, bool legacy, const std::string& comment = "") {
    auto file = dir.path() / "package";
    corvanta::testing::write_bytes(file, data);
    // With no comment given, uses the trusted comment that a release of the offered version
    // carries.
    return key.sign(file, legacy, comment.empty() ? package_trusted_comment(offered) : comment);
  }
};

// Both signature forms that the tool can produce must verify against the same public key setting.
TEST_F(Signed, BothFormsOfTheToolVerify) {
  for (bool legacy : {false, true}) {
    std::string sig = sign(package, legacy);
    // "Ed" (legacy) and "ED" (prehashed) encode as "RW" and "RU" at the start of the signature line.
    EXPECT_EQ(sig.substr(sig.find('\n') + 1, 2), legacy ? "RW" : "RU") << sig;
    // verify_package takes the whole signature file base64-encoded, and the key in its settings
    // form.
    Status verified = verify_package(package, base64(sig), key.pubkey_setting(), offered);
    EXPECT_TRUE(verified.ok()) << (legacy ? "legacy: " : "prehashed: ") << verified.error();
  }
}

// One trusted comment paired with the version the feed offers, and what verification must then
// say.
struct BindingRow {
  const char* name;
  std::string comment;  // the trusted comment signed with the package ("": the tool's own)
  const char* offered;  // the version the feed offers
  const char* error;    // "" when it verifies, else a part of the error text
};

// The trusted comment must be exactly "corvanta", one space and the offered version string, build
// metadata included. Any extra blank, prefix, capital letter or shortened form fails. Each row is
// signed in both forms.
TEST_F(Signed, TheTrustedCommentMustNameTheOfferedVersion) {
  const BindingRow rows[] = {
      {"the offered version", "corvanta 1.2.0", "1.2.0", ""},
      {"a pre-release with its build", "corvanta 2.0.0-rc.1+b7", "2.0.0-rc.1+b7", ""},
      // Rollback: an older signed package offered as a newer version.
      {"an older version", "corvanta 0.9.0", "9.9.9", "signed for version 0.9.0, not for the offered 9.9.9"},
      {"a newer version", "corvanta 1.3.0", "1.2.0", "signed for version 1.3.0, not for the offered 1.2.0"},
      {"another build of it", "corvanta 1.2.0+b1", "1.2.0", "not for the offered 1.2.0"},
      {"a shorter version", "corvanta 1.2", "1.2.0", "not for the offered 1.2.0"},
      {"a blank after it", "corvanta 1.2.0 ", "1.2.0", "not for the offered 1.2.0"},
      {"a blank too many", "corvanta  1.2.0", "1.2.0", "not for the offered 1.2.0"},
      {"a v before it", "corvanta v1.2.0", "1.2.0", "not for the offered 1.2.0"},
      // No version at all.
      {"the tool's own comment", "", "1.2.0", "names no version"},
      {"another product", "corvantax 1.2.0", "1.2.0", "names no version"},
      {"capitals", "Corvanta 1.2.0", "1.2.0", "names no version"},
      {"the version alone", "1.2.0", "1.2.0", "names no version"},
  };
  for (bool legacy : {false, true}) {
    for (const auto& row : rows) {
      SCOPED_TRACE(std::string(row.name) + (legacy ? ", legacy" : ", prehashed"));
      auto file = dir.path() / "package";
      corvanta::testing::write_bytes(file, package);
      const std::string sig = key.sign(file, legacy, row.comment);
      Status verified = verify_package(package, base64(sig), key.pubkey_setting(), row.offered);
      // Checks for an empty C string, which marks a row that must verify.
      if (*row.error == '\0') {
        EXPECT_TRUE(verified.ok()) << verified.error();
      } else {
        ASSERT_FALSE(verified.ok());
        // Only a part of the error text is checked, so surrounding wording can change.
        EXPECT_NE(verified.error().find(row.error), std::string::npos) << verified.error();
      }
    }
  }
}

TEST_F(Signed, TamperingFails) {
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy" : "prehashed");
    const std::string sig = sign(package, legacy);
    const std::string other_sig = sign(package, legacy, "another trusted comment");
    // A signature file has four lines, in this order: untrusted comment, signature, trusted
    // comment, global signature. The swaps below rely on that order.
    auto sig_lines = corvanta::testing::lines_of(sig);
    auto other_lines = corvanta::testing::lines_of(other_sig);
    ASSERT_EQ(sig_lines.size(), 4u);

    RawBytes flipped = package;
    // Flips the lowest bit of the sixth byte of the package.
    flipped[5] ^= 0x01;
    RawBytes truncated_package(package.begin(), package.end() - 1);
    // Takes the trusted comment from another signature of the same package. The global signature
    // covers the trusted comment, so it no longer matches.
    const std::string swapped_comment =
        sig_lines[0] + "\n" + sig_lines[1] + "\n" + other_lines[2] + "\n" + sig_lines[3] + "\n";
    const std::string swapped_global =
        sig_lines[0] + "\n" + sig_lines[1] + "\n" + sig_lines[2] + "\n" + other_lines[3] + "\n";

    struct Case {
      const char* name;
      RawBytes data;
      std::string signature;  // base64
      std::string pubkey;
    } cases[] = {
        {"a flipped byte", flipped, base64(sig), key.pubkey_setting()},
        {"a shorter package", truncated_package, base64(sig), key.pubkey_setting()},
        {"another key", package, base64(sig), other.pubkey_setting()},
        {"a swapped trusted comment", package, base64(swapped_comment), key.pubkey_setting()},
        {"a swapped global signature", package, base64(swapped_global), key.pubkey_setting()},
        {"a truncated signature file", package, base64(sig.substr(0, sig.size() / 2)), key.pubkey_setting()},
        {"a signature without its last line", package,
         base64(sig_lines[0] + "\n" + sig_lines[1] + "\n" + sig_lines[2] + "\n"), key.pubkey_setting()},
        {"the signature file itself, not base64", package, sig, key.pubkey_setting()},
        {"base64 with a blank", package, " " + base64(sig), key.pubkey_setting()},
        {"the key file itself, not base64", package, base64(sig),
         corvanta::testing::read_text(key.public_file())},
        {"an empty signature", package, "", key.pubkey_setting()},
        {"an empty key", package, base64(sig), ""},
        {"the key given as the signature", package, key.pubkey_setting(), key.pubkey_setting()},
    };
    // Every case must fail and say why; an empty error would leave the user with no reason.
    for (const auto& c : cases) {
      Status verified = verify_package(c.data, c.signature, c.pubkey, offered);
      EXPECT_FALSE(verified.ok()) << c.name;
      if (!verified.ok()) {
        EXPECT_FALSE(verified.error().empty()) << c.name;
      }
    }
  }
}

// The project's real public key file. Checking a signature made with a test key against it must
// read the file and then fail on the key, so the error names another key rather than a parse
// failure.
TEST_F(Signed, TheBuildsOwnKeyFileIsRead) {
  // The key file of the project, with its comment line of 56 characters.
  const std::string text =
      "untrusted comment: minisign public key: 7D55D59739AA3BED\n"
      "RWTtO6o5l9VVfa+GgkltP7KLvdnJz7W98ELR89srynB70h01Oa00ZSQy\n";
  std::string sig = sign(package, false);
  Status verified = verify_package(package, base64(sig), base64(text), offered);
  ASSERT_FALSE(verified.ok());
  EXPECT_NE(verified.error().find("another key"), std::string::npos) << verified.error();
}

// --- The flow over a recording transport ----------------------------------------------------------------

struct Request {
  // Everything the updater passed to get, kept so tests can check each request after it is made.
  std::string url, accept, user_agent;
  Limits limits;
};

// Records every request before answering, then returns the queued answers in order. Once the queue
// is empty, each further request gets an error.
class ScriptedTransport : public Transport {
 public:
  std::deque<Result<HttpResponse>> answers;
  std::vector<Request> requests;
  Result<HttpResponse> get(const std::string& url, std::string_view accept, std::string_view user_agent,
                           const Limits& limits) override {
    requests.push_back({url, std::string(accept), std::string(user_agent), limits});
    if (answers.empty()) return make_error("nothing scripted");
    auto answer = std::move(answers.front());
    answers.pop_front();
    return answer;
  }
};

class Flow : public Signed {
 protected:
  // Shared by every updater that make builds, so requests and the remaining answers carry over
  // across make() calls within one test.
  std::shared_ptr<ScriptedTransport> transport = std::make_shared<ScriptedTransport>();
  // The default endpoint uses all three placeholders, so the recorded URL shows how they were
  // expanded.
  FeedUpdater make(std::vector<std::string> endpoints =
                       {"https://updates.test/api/desktop/updates/{{target}}/{{arch}}/{{current_version}}"},
                   Installer installer = nullptr, InstallHooks hooks = {}) {
    return FeedUpdater(
        Options{Settings{std::move(endpoints), key.pubkey_setting()}, "1.0.0", "linux", "x86_64"}, transport,
        std::move(installer), std::move(hooks));
  }
  static HttpResponse answer(long status, std::string_view body = "") {
    return HttpResponse{status, bytes(body)};
  }
};

// A 204 answer counts as a successful check that offers no update.
TEST_F(Flow, CheckAsksTheFeedOnce) {
  transport->answers.push_back(answer(204));
  auto updater = make();
  auto result = updater.check();
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_FALSE(result->has_value());
  ASSERT_EQ(transport->requests.size(), 1u);
  EXPECT_EQ(transport->requests[0].url, "https://updates.test/api/desktop/updates/linux/x86_64/1.0.0");
  EXPECT_EQ(transport->requests[0].accept, "application/json");
  EXPECT_EQ(transport->requests[0].user_agent, "corvanta-updater/1.0.0");
  // A small answer, in a minute.
  EXPECT_EQ(transport->requests[0].limits.max_bytes, 64u * 1024);
  EXPECT_EQ(transport->requests[0].limits.deadline, std::chrono::seconds(60));
}

// One answer is queued for each status, and each call to check uses up exactly that answer. 304 is
// treated as a failure like 500 and 404, with status_text in the message.
TEST_F(Flow, CheckStatusesOtherThanSuccessAreErrors) {
  for (long status : {500L, 404L, 304L}) {
    transport->answers.push_back(answer(status, "{}"));
    auto result = make().check();
    ASSERT_FALSE(result.ok()) << status;
    EXPECT_EQ(result.error(), "Update check failed with status: " + status_text(status));
  }
}

// The endpoint is refused before any request is made, so the transport records nothing.
TEST_F(Flow, ANonHttpsEndpointIsNotAsked) {
  auto result = make({"http://updates.test/{{target}}"}).check();
  EXPECT_FALSE(result.ok());
  EXPECT_TRUE(transport->requests.empty());
}

// One updater flow: the package is fetched, then checked against its signature and the offered
// version.
TEST_F(Flow, DownloadVerifiesWhatItGot) {
  const std::string sig = base64(sign(package, false));
  OfferedUpdate update;
  update.version = "1.2.0";
  update.download_url = "https://updates.test/p";
  update.signature = sig;

  transport->answers.push_back(HttpResponse{200, package});
  auto good = make().download(update);
  ASSERT_TRUE(good.ok()) << good.error();
  EXPECT_EQ(*good, package);
  EXPECT_EQ(transport->requests.back().accept, "application/octet-stream");
  EXPECT_EQ(transport->requests.back().user_agent, "corvanta-updater/1.0.0");
  // Package downloads may be up to 256 MiB and take 30 minutes, against 64 KiB and a minute for
  // the feed.
  EXPECT_EQ(transport->requests.back().limits.max_bytes, 256u * 1024 * 1024);
  EXPECT_EQ(transport->requests.back().limits.deadline, std::chrono::minutes(30));

  // The same package and signature offered under another version.
  update.version = "1.3.0";
  transport->answers.push_back(HttpResponse{200, package});
  auto relabelled = make().download(update);
  ASSERT_FALSE(relabelled.ok());
  EXPECT_NE(relabelled.error().find("not for the offered 1.3.0"), std::string::npos) << relabelled.error();
  update.version = "1.2.0";

  RawBytes flipped = package;
  // Changes one bit of the last byte, so the signature no longer matches the bytes received.
  flipped.back() ^= 0x20;
  transport->answers.push_back(HttpResponse{200, flipped});
  EXPECT_FALSE(make().download(update).ok());

  // A failed status is reported before any verification, with the code and its reason phrase.
  transport->answers.push_back(answer(404, "not here"));
  auto missing = make().download(update);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "Download request failed with status: 404 Not Found");
}

// The before hook runs, then the installer, and the after hook runs only when the installer
// succeeds. A refusal keeps its own message, and a bad_alloc thrown by the installer is turned
// into an error result instead of escaping install.
TEST_F(Flow, InstallSavesFirstAndEndsOnlyOnceTheInstallerRuns) {
  OfferedUpdate update;
  update.version = "1.2.0";
  struct Row {
    const char* name;
    std::function<Status()> installer;
    std::vector<std::string> order;
    const char* error;  // "" for success
  } rows[] = {
      {"started", [] { return Status(); }, {"before", "installer", "after"}, ""},
      {"refused",
       [] { return Status(make_error("cannot start the installer: Permission denied")); },
       {"before", "installer"},
       "cannot start the installer: Permission denied"},
      // An allocation that fails while the installer is written is an error like any other.
      {"out of memory",
       []() -> Status { throw std::bad_alloc(); },
       {"before", "installer"},
       "the installer cannot be written: std::bad_alloc"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> order;
    // The installer records its turn and then defers to the row's behaviour, so the recorded order
    // shows where install stopped.
    auto updater = make(
        {"https://updates.test/"},
        [&](const OfferedUpdate&, const RawBytes&) {
          order.push_back("installer");
          return row.installer();
        },
        InstallHooks{[&] { order.push_back("before"); }, [&] { order.push_back("after"); }});
    Status installed = updater.install(update, package);
    EXPECT_EQ(order, row.order);
    if (*row.error == '\0') {
      EXPECT_TRUE(installed.ok()) << installed.error();
    } else {
      ASSERT_FALSE(installed.ok());
      EXPECT_EQ(installed.error(), row.error);
    }
  }
}

}  // namespace
}  // namespace corvanta::platform::updater
