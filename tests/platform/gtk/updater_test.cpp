// The Linux updater for real: libcurl against an HTTPS feed on loopback (a fresh certificate, trusted
// alone) that may trickle, stall or send too much, packages signed at test time by the minisign tool, and
// installations that start real programs.

#include "platform/gtk/updater.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <fcntl.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/gtk/environment.h"
#include "tests/fixtures/updates/minisign_tool.h"

// Passed to posix_spawn so the feed script inherits this process's environment.
extern char** environ;

namespace corvanta::platform::gtk {
namespace {

namespace fs = std::filesystem;
using corvanta::testing::base64;
using corvanta::testing::MinisignKey;
using corvanta::testing::read_text;
using corvanta::testing::TempDir;
using corvanta::testing::write_bytes;
using Json = nlohmann::json;

// Copies the characters unchanged into a byte vector; read_bytes reads the file as text and
// converts it the same way.
RawBytes bytes(std::string_view text) {
  return RawBytes(text.begin(), text.end());
}

RawBytes read_bytes(const fs::path& path) {
  auto text = read_text(path);
  return bytes(text);
}

// The feed server of tests/fixtures/updates, with its own certificate.
class Feed {
 public:
  explicit Feed(const fs::path& dir) : m_dir(dir) {
    m_plan = dir / "plan.json";
    m_log = dir / "requests.jsonl";
    // The plan file exists, as an empty object, before the script is started.
    set_plan(Json::object());
    const fs::path ready = dir / "ready.json";
    // An HTTP port of 0 plus a ready file: the script reports the ports it took in ready.json,
    // which is read below under "https" and "http".
    std::vector<std::string> args{"/usr/bin/python3",
                                  CORVANTA_FEED_SCRIPT,
                                  "--make-cert",
                                  "--cert",
                                  (dir / "cert.pem").string(),
                                  "--key",
                                  (dir / "key.pem").string(),
                                  "--plan",
                                  m_plan.string(),
                                  "--log",
                                  m_log.string(),
                                  "--http-port",
                                  "0",
                                  "--ready",
                                  ready.string()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&m_pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
      throw std::runtime_error("cannot start the feed");
    // Polls every 50 ms, at most 200 times, so the script has about 10 s to write its ready file.
    for (int i = 0; i < 200 && !fs::exists(ready); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!fs::exists(ready)) throw std::runtime_error("the feed did not start");
    Json ports = Json::parse(read_text(ready));
    m_port = ports["https"];
    m_http_port = ports["http"];
  }
  // waitpid reaps the script after SIGTERM; TearDownTestSuite deletes the feed before the folder
  // that holds its files.
  ~Feed() {
    kill(m_pid, SIGTERM);
    waitpid(m_pid, nullptr, 0);
  }

  std::string url(std::string_view path) const {
    return "https://localhost:" + std::to_string(m_port) + std::string(path);
  }
  std::string http_url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(m_http_port) + std::string(path);
  }
  fs::path cert() const { return m_dir / "cert.pem"; }

  // Writes a side file and renames it over the plan, so the feed reads either the old plan or the
  // whole new one, never a half-written file.
  void set_plan(const Json& plan) {
    std::ofstream(m_plan.string() + ".tmp") << plan.dump();
    fs::rename(m_plan.string() + ".tmp", m_plan);
  }
  // Reads the whole log again on every call, one JSON record per nonempty line. Tests compare
  // counts taken before and after to find the requests they made.
  std::vector<Json> requests() const {
    std::vector<Json> out;
    std::ifstream in(m_log);
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) out.push_back(Json::parse(line));
    return out;
  }

 private:
  fs::path m_dir, m_plan, m_log;
  pid_t m_pid = 0;
  int m_port = 0, m_http_port = 0;
};

// The endpoint template below expands to this for target linux, arch x86_64 and current version
// 1.0.0; plans key the feed reply by it.
constexpr std::string_view feed_path = "/api/desktop/updates/linux/x86_64/1.0.0";

class RealUpdater : public ::testing::Test {
 protected:
  // One feed process, one temporary folder and two keys serve every test in the suite. They are
  // raw pointers made here and deleted in TearDownTestSuite.
  static void SetUpTestSuite() {
    dir = new TempDir();
    feed = new Feed(dir->path());
    key = new MinisignKey(dir->path(), "key");
    other_key = new MinisignKey(dir->path(), "other");
  }
  static void TearDownTestSuite() {
    delete feed;
    delete key;
    delete other_key;
    delete dir;
  }

  // Trusts only the feed's own certificate, and 2 s at low speed ends a transfer, which the stall
  // test relies on.
  TransportOptions transport_options() const {
    TransportOptions options;
    options.trusted_cert_file = feed->cert().string();
    options.low_speed_time = std::chrono::seconds(2);
    options.connect_timeout = std::chrono::seconds(5);
    return options;
  }

  // Builds a real updater from a configuration entry: the endpoint points at this feed, the public
  // key is the suite's key, and every transport it makes gets a copy of options. Both deadlines
  // get the same value, 60 s unless a test passes a shorter one.
  std::unique_ptr<Updater> updater(TransportOptions options,
                                   std::chrono::milliseconds deadline = std::chrono::seconds(60)) {
    Json entry{{"endpoints",
                {"https://localhost:" + std::to_string(port()) +
                 "/api/desktop/updates/{{target}}/{{arch}}/{{current_version}}"}},
               {"pubkey", key->pubkey_setting()},
               {"windows", {{"installMode", "passive"}}}};
    updater::FeedUpdaterService service(
        entry, "1.0.0", "linux", "x86_64", [options] { return make_curl_transport(options); }, nullptr);
    service.set_deadlines(deadline, deadline);
    auto built = service.build();
    EXPECT_TRUE(built.ok());
    return std::move(built).value();
  }
  std::unique_ptr<Updater> updater() { return updater(transport_options()); }

  static int port() {
    auto u = feed->url("");
    return std::stoi(u.substr(u.rfind(':') + 1));
  }

  // A package written into the feed's folder, and its signature made by the tool for `version`.
  std::string publish(const std::string& name, const RawBytes& content, bool legacy = false,
                      const std::string& version = "1.2.0") {
    // The package is written into the suite folder so plans can serve it through body_file. It is
    // signed with a trusted comment made for version, so the signature also states which version
    // it is for.
    fs::path file = dir->path() / name;
    write_bytes(file, content);
    return key->sign(file, legacy, updater::package_trusted_comment(version));
  }

  // platforms chooses the feed's shape: url and signature go under platforms["linux-x86_64"], or
  // are merged into the top level next to version.
  static Json release(const std::string& version, const std::string& url, const std::string& signature,
                      bool platforms = true) {
    Json entry{{"url", url}, {"signature", signature}};
    Json r{{"version", version}, {"notes", "Fixes"}, {"pub_date", "2026-12-01T10:00:00Z"}};
    if (platforms)
      r["platforms"] = Json{{"linux-x86_64", entry}};
    else
      r.update(entry);
    return r;
  }

  // Counts the logged requests whose path equals path exactly, query included.
  std::size_t requests_to(std::string_view path) const {
    std::size_t n = 0;
    for (const auto& r : feed->requests()) n += r["path"] == path ? 1 : 0;
    return n;
  }

  static TempDir* dir;
  static Feed* feed;
  static MinisignKey* key;
  static MinisignKey* other_key;
  // The content every download test publishes and compares with the downloaded bytes.
  RawBytes package = bytes("#!/bin/sh\necho installing \"$@\"\n");
};

TempDir* RealUpdater::dir = nullptr;
Feed* RealUpdater::feed = nullptr;
MinisignKey* RealUpdater::key = nullptr;
MinisignKey* RealUpdater::other_key = nullptr;

TEST_F(RealUpdater, NoContentMeansNoUpdate) {
  // Status 204 with no body: check succeeds with nothing offered, and exactly one request is
  // logged.
  feed->set_plan({{feed_path, {{"status", 204}}}});
  auto before = feed->requests().size();
  auto result = updater()->check();
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_FALSE(result->has_value());
  auto log = feed->requests();
  ASSERT_EQ(log.size(), before + 1);
  EXPECT_EQ(log.back()["path"], feed_path);
  EXPECT_EQ(log.back()["accept"], "application/json");
  EXPECT_EQ(log.back()["user_agent"], "corvanta-updater/1.0.0");
}

TEST_F(RealUpdater, ANewerVersionIsFoundDownloadedAndVerifiedInBothSignatureForms) {
  // Four combinations, prehashed or legacy signatures and per-platform or top-level releases. Each
  // gets its own file name; prehashed with platforms is pkg-hp.
  for (bool legacy : {false, true}) {
    for (bool platforms : {true, false}) {
      SCOPED_TRACE(std::string(legacy ? "legacy" : "prehashed") +
                   (platforms ? ", platforms" : ", top level"));
      const std::string name = std::string("pkg-") + (legacy ? "l" : "h") + (platforms ? "p" : "t");
      const std::string sig = publish(name, package, legacy);
      // The signature travels base64-encoded inside the feed JSON, and the package is served from
      // its file.
      feed->set_plan({{feed_path,
                       {{"body", release("1.2.0", feed->url("/" + name), base64(sig), platforms).dump()},
                        {"type", "application/json"}}},
                      {"/" + name, {{"body_file", (dir->path() / name).string()}}}});
      auto u = updater();
      auto offered = u->check();
      ASSERT_TRUE(offered.ok()) << offered.error();
      ASSERT_TRUE(offered->has_value());
      EXPECT_EQ((*offered)->version, "1.2.0");
      EXPECT_EQ((*offered)->notes, "Fixes");
      auto downloaded = u->download(**offered);
      ASSERT_TRUE(downloaded.ok()) << downloaded.error();
      EXPECT_EQ(*downloaded, package);
      auto log = feed->requests();
      EXPECT_EQ(log.back()["path"], "/" + name);
      EXPECT_EQ(log.back()["accept"], "application/octet-stream");
      EXPECT_EQ(log.back()["user_agent"], "corvanta-updater/1.0.0");
    }
  }
}

TEST_F(RealUpdater, TheRunningVersionIsNoUpdate) {
  const std::string sig = publish("same", package);
  // The offered version equals the running 1.0.0, so nothing is offered and the package address is
  // never requested.
  feed->set_plan({{feed_path, {{"body", release("1.0.0", feed->url("/same"), base64(sig)).dump()}}}});
  auto result = updater()->check();
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_FALSE(result->has_value());
  EXPECT_EQ(requests_to("/same"), 0u);
}

TEST_F(RealUpdater, AMissingPackageFailsWithItsStatus) {
  const std::string sig = publish("gone", package);
  feed->set_plan({{feed_path, {{"body", release("1.2.0", feed->url("/gone"), base64(sig)).dump()}}}});
  auto u = updater();
  auto offered = u->check();
  ASSERT_TRUE(offered.ok() && offered->has_value());
  auto downloaded = u->download(**offered);
  ASSERT_FALSE(downloaded.ok());
  // The error carries the status line of the package request.
  EXPECT_EQ(downloaded.error(), "Download request failed with status: 404 Not Found");
  EXPECT_EQ(requests_to("/gone"), 1u);
}

TEST_F(RealUpdater, PackagesThatDoNotVerifyAreRefused) {
  // lines_of splits the good signature into minisign's four lines, so single lines can be replaced
  // below.
  const std::string good = publish("signed", package);
  auto sig = corvanta::testing::lines_of(good);
  RawBytes flipped = package;
  // Changes one bit of the package, so the good signature no longer matches the bytes served at
  // /flipped.
  flipped[12] ^= 0x04;
  write_bytes(dir->path() / "flipped", flipped);
  fs::path other_file = dir->path() / "by-other";
  write_bytes(other_file, package);
  const std::string by_other = other_key->sign(other_file);
  // Keeps lines one, two and four, but replaces the trusted comment. The last line signs that
  // comment, so the global signature no longer verifies.
  const std::string swapped =
      sig[0] + "\n" + sig[1] + "\ntrusted comment: timestamp:0\tfile:signed\thashed\n" + sig[3] + "\n";
  // Each case pairs a served file with a signature that must fail: wrong bytes, another key, an
  // altered trusted comment, or a signature with its last 30 characters cut off.
  struct Case {
    const char* name;
    const char* path;
    std::string signature;
  } cases[] = {
      {"a flipped byte", "/flipped", base64(good)},
      {"another key", "/signed", base64(by_other)},
      {"a swapped trusted comment", "/signed", base64(swapped)},
      {"a truncated signature", "/signed", base64(good.substr(0, good.size() - 30))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both files are served in every case, so the failure can only come from verification.
    feed->set_plan({{feed_path, {{"body", release("1.2.0", feed->url(c.path), c.signature).dump()}}},
                    {"/flipped", {{"body_file", (dir->path() / "flipped").string()}}},
                    {"/signed", {{"body_file", (dir->path() / "signed").string()}}}});
    auto u = updater();
    auto offered = u->check();
    ASSERT_TRUE(offered.ok() && offered->has_value());
    auto before = requests_to(c.path);
    auto downloaded = u->download(**offered);
    EXPECT_FALSE(downloaded.ok());
    // Each refused package was still fetched exactly once, so the refusal comes after the download
    // and not from the feed.
    EXPECT_EQ(requests_to(c.path), before + 1);
  }
}

TEST_F(RealUpdater, AnOlderSignedPackageOfferedAsNewerIsRefused) {
  // Signed, by the right key, for 0.9.0; the feed offers it as 9.9.9.
  const std::string sig = publish("old", package, false, "0.9.0");
  // The signature is valid and made with the right key, but its trusted comment names 0.9.0.
  // download compares that with the offered 9.9.9 and refuses.
  feed->set_plan({{feed_path, {{"body", release("9.9.9", feed->url("/old"), base64(sig)).dump()}}},
                  {"/old", {{"body_file", (dir->path() / "old").string()}}}});
  auto u = updater();
  auto offered = u->check();
  ASSERT_TRUE(offered.ok() && offered->has_value());
  auto downloaded = u->download(**offered);
  ASSERT_FALSE(downloaded.ok());
  EXPECT_EQ(downloaded.error(), "the package is signed for version 0.9.0, not for the offered 9.9.9");
}

TEST_F(RealUpdater, AnHttpPackageAddressIsAnErrorAndNeverAsked) {
  // The signature is never examined: check rejects the plain http package address, and nothing is
  // logged for /plain.
  feed->set_plan({{feed_path, {{"body", release("1.2.0", feed->http_url("/plain"), "c2ln").dump()}}}});
  auto result = updater()->check();
  ASSERT_FALSE(result.ok());
  EXPECT_NE(result.error().find("https"), std::string::npos) << result.error();
  EXPECT_EQ(requests_to("/plain"), 0u);
}

TEST_F(RealUpdater, RedirectsStayOnHttpsAndAreBounded) {
  // To plain HTTP: refused before anything reaches the plain listener.
  feed->set_plan({{feed_path, {{"status", 302}, {"location", feed->http_url(std::string(feed_path))}}}});
  // The redirect points at the plain listener; the check fails and no logged request has the http
  // scheme.
  auto off = updater()->check();
  ASSERT_FALSE(off.ok());
  for (const auto& r : feed->requests()) EXPECT_NE(r["scheme"], "http") << r.dump();

  // Five hops are followed, a sixth is not.
  Json plan;
  // hopN redirects to hopN+1 for N from 0 to 5, and hop6 answers 204. Starting at hop2 takes five
  // redirects, the feed and then hop2 through hop5; starting at hop1 takes six.
  for (int i = 0; i < 6; ++i)
    plan["/hop" + std::to_string(i)] = {{"status", 302},
                                        {"location", feed->url("/hop" + std::to_string(i + 1))}};
  plan["/hop6"] = {{"status", 204}};
  plan[std::string(feed_path)] = {{"status", 302}, {"location", feed->url("/hop2")}};
  feed->set_plan(plan);
  auto five = updater()->check();  // feed -> hop2 -> hop3 -> hop4 -> hop5 -> hop6
  EXPECT_TRUE(five.ok()) << five.error();
  plan[std::string(feed_path)] = {{"status", 302}, {"location", feed->url("/hop1")}};
  feed->set_plan(plan);
  auto six = updater()->check();
  EXPECT_FALSE(six.ok());
}

TEST_F(RealUpdater, AStalledServerIsEndedByTheLowSpeedLimit) {
  // With a stalled reply, only low_speed_time (2 s in transport_options) can end the check well
  // under 30 s.
  feed->set_plan({{feed_path, {{"stall", true}}}});
  auto started = std::chrono::steady_clock::now();
  auto result = updater()->check();
  auto took = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(result.ok());
  EXPECT_LT(took, std::chrono::seconds(30)) << "ended by the limit, not by the server";
}

TEST_F(RealUpdater, ATricklingFeedEndsAtTheDeadline) {
  // 2 kB a second stays above the low-speed limit (1 kB/s here): only the deadline ends it.
  feed->set_plan({{feed_path, {{"trickle", 2048}, {"every", 0.5}, {"for", 40}}}});
  auto started = std::chrono::steady_clock::now();
  // A 4 s deadline: the check must fail with "timed out" between 3 s and 20 s, long before the
  // feed's 40 s schedule ends.
  auto result = updater(transport_options(), std::chrono::seconds(4))->check();
  auto took = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(result.ok());
  EXPECT_NE(result.error().find("timed out"), std::string::npos) << result.error();
  EXPECT_GE(took, std::chrono::seconds(3));
  EXPECT_LT(took, std::chrono::seconds(20)) << "ended by the deadline, not by the server";
}

// One size case: the feed's reply for /big, the byte limit passed to get, and whether the answer
// must be refused.
struct SizeRow {
  const char* name;
  Json reply;
  std::size_t limit;
  bool refused;
};

TEST_F(RealUpdater, AnswersOverTheLimitAreRefused) {
  // gib is 1073741824 bytes; the refused rows use a limit of 64 KiB or 1000 bytes, and each must
  // fail within 10 s.
  constexpr std::size_t gib = std::size_t{1} << 30;
  const SizeRow rows[] = {
      // Announced over the limit: refused before the body is read.
      {"announced 1 GiB", {{"stall", true}, {"length", gib}}, 64 * 1024, true},
      {"1 GiB with its length", {{"stream", gib}}, 64 * 1024, true},
      // No length announced: stopped once the body passes the limit.
      {"1 GiB without a length", {{"stream", gib}, {"chunked", true}}, 64 * 1024, true},
      {"one byte too many", {{"stream", 1001}, {"chunked", true}}, 1000, true},
      // At the limit: kept whole.
      {"exactly the limit, announced", {{"stream", 1000}}, 1000, false},
      {"exactly the limit, chunked", {{"stream", 1000}, {"chunked", true}}, 1000, false},
  };
  // One transport serves every row. It is called directly with the row's limit and a 30 s
  // deadline, with no updater involved.
  auto transport = make_curl_transport(transport_options());
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    feed->set_plan({{"/big", row.reply}});
    auto started = std::chrono::steady_clock::now();
    auto got = transport->get(feed->url("/big"), "application/json", "test",
                              updater::Limits{row.limit, std::chrono::seconds(30)});
    if (row.refused) {
      ASSERT_FALSE(got.ok());
      // The error names the URL and the limit: for the one-byte-too-many row it ends "is larger
      // than 1000 bytes".
      EXPECT_EQ(got.error(), "the answer from " + feed->url("/big") + " is larger than " +
                                 std::to_string(row.limit) + " bytes");
      EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    } else {
      ASSERT_TRUE(got.ok()) << got.error();
      EXPECT_EQ(got->body.size(), row.limit);
    }
  }
  // The streams that were cut short did not run to their end.
  for (const auto& r : feed->requests())
    if (r.contains("streamed") && r["streamed"].get<std::size_t>() > 1001) {
      // Any logged stream longer than 1001 bytes must have stopped short of 1 GiB, so refusing cut
      // the transfer rather than reading it to the end.
      EXPECT_LT(r["streamed"].get<std::size_t>(), gib) << r.dump();
    }
}

TEST_F(RealUpdater, AGibibyteFeedIsRefusedByTheUpdater) {
  // The updater sets its own limit on the feed answer, 65536 bytes according to the expected
  // error.
  feed->set_plan({{feed_path, {{"stream", std::size_t{1} << 30}, {"chunked", true}}}});
  auto result = updater()->check();
  ASSERT_FALSE(result.ok());
  EXPECT_NE(result.error().find("is larger than 65536 bytes"), std::string::npos) << result.error();
}

TEST_F(RealUpdater, OnlyTheTrustedCertificateIsTrusted) {
  feed->set_plan({{feed_path, {{"status", 204}}}});
  TempDir other;
  // A second self-signed certificate for the same name localhost, made with openssl and valid for
  // one day.
  ASSERT_TRUE(corvanta::testing::run_program(
      {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
       "-days", "1", "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost", "-keyout",
       (other.path() / "k.pem").string(), "-out", (other.path() / "c.pem").string()}));
  auto options = transport_options();
  options.trusted_cert_file = (other.path() / "c.pem").string();
  // The three checks differ only in trusted_cert_file: another certificate, none at all, then the
  // feed's own. Only the last succeeds.
  EXPECT_FALSE(updater(options)->check().ok());
  options.trusted_cert_file.reset();  // the system store does not know the fixture
  EXPECT_FALSE(updater(options)->check().ok());
  EXPECT_TRUE(updater()->check().ok());
}

// --- Installation ---------------------------------------------------------------------------------------

RawBytes zip_of(const std::vector<std::pair<std::string, RawBytes>>& files) {
  // Builds the archive in a temporary file and returns its bytes; names ending in '/' become
  // folder entries. The buffers are added without copying, so libzip reads them at zip_close,
  // while files is still alive.
  TempDir tmp;
  fs::path path = tmp.path() / "p.zip";
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!archive) throw std::runtime_error("zip_open");
  for (const auto& [name, content] : files) {
    if (name.ends_with("/")) {
      zip_dir_add(archive, name.c_str(), 0);
      continue;
    }
    zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
    zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE);
  }
  if (zip_close(archive) != 0) throw std::runtime_error("zip_close");
  return read_bytes(path);
}

// Every installer here writes to the one file the environment names; the variable is there before the
// environment is first read, as it would be in the shell's own environment.
const fs::path marker_dir = [] {
  // Runs during static initialisation, before main and any test. CORVANTA_STARTED_WITH lets a test
  // check that the installer received the starting environment.
  std::string pattern = (fs::temp_directory_path() / "corvanta-marker-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
  setenv("CORVANTA_INSTALLER_MARKER", (fs::path(pattern) / "marker").c_str(), 1);
  setenv("CORVANTA_STARTED_WITH", "yes", 1);
  return fs::path(pattern);
}();

class Installation : public ::testing::Test {
 protected:
  TempDir dir;
  fs::path marker = marker_dir / "marker";
  // Where the shell would put it: <cache>/<identifier>/updates.
  std::string folder = (dir.path() / "cache" / "com.corvanta.test" / "updates").string();
  // Each test starts without a marker, so a marker found after installing was written by that
  // test's installer.
  void SetUp() override { fs::remove(marker); }
  static void TearDownTestSuite() { fs::remove_all(marker_dir); }

  // Waits up to 100 × 50 ms, 5 s, for the installer, which runs on its own; an empty string means
  // it never wrote.
  std::string wait_for_marker() {
    for (int i = 0; i < 100 && !fs::exists(marker); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return fs::exists(marker) ? read_text(marker) : "";
  }
};

// Writes "script", then each argument on its own line, then whether the shell leads its session:
// field 6 of /proc/$$/stat is the session id, compared with its pid. The temp file and mv mean the
// test never reads a partial marker.
const RawBytes script_installer = bytes(
    "#!/bin/sh\n"
    "{ echo script; for a in \"$@\"; do echo \"$a\"; done;\n"
    "  if [ \"$(cut -d' ' -f6 /proc/$$/stat)\" = \"$$\" ]; then echo session-leader=yes; else echo "
    "session-leader=no; fi;\n"
    "} > \"$CORVANTA_INSTALLER_MARKER.tmp\" && mv \"$CORVANTA_INSTALLER_MARKER.tmp\" "
    "\"$CORVANTA_INSTALLER_MARKER\"\n");

TEST_F(Installation, EachKindOfInstallerRunsWithTheModesArgument) {
  const RawBytes elf = read_bytes(CORVANTA_ELF_INSTALLER);
  struct Case {
    const char* name;
    RawBytes package;
    const char* first_line;
  } cases[] = {
      {"script", script_installer, "script"},
      {"ELF", elf, "elf"},
      {"zip holding the script",
       zip_of({{"README.txt", bytes("read me")},
               {"setup.sh", script_installer},
               {"docs/", {}},
               {"docs/other.sh", script_installer}}),
       "script"},
      {"zip holding the ELF", zip_of({{"corvanta-installer", elf}}), "elf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(marker);
    Status installed = install_package(c.package, {"--passive"}, folder);
    ASSERT_TRUE(installed.ok()) << installed.error();
    // session-leader=yes shows each kind of installer was started in a session of its own.
    EXPECT_EQ(wait_for_marker(), std::string(c.first_line) + "\n--passive\nsession-leader=yes\n");
  }
}

TEST_F(Installation, TheInstallerIsPrivateAndWhatEarlierUpdatesLeftGoes) {
  fs::create_directories(fs::path(folder) / "install-earlier");
  write_bytes(fs::path(folder) / "install-earlier" / "installer", script_installer);
  write_bytes(fs::path(folder) / "stray", script_installer);
  // The folder starts at 0755 and holds leftovers; writing must narrow it to 0700 and remove
  // everything but the new install folder.
  fs::permissions(folder, fs::perms(0755));
  auto path = write_private_program(script_installer, folder);
  ASSERT_TRUE(path.ok()) << path.error();
  // The program lies one folder below the updates folder: <folder>/<own folder>/<program>.
  EXPECT_EQ(fs::path(*path).parent_path().parent_path(), fs::path(folder));
  struct stat file {
  }, own{}, updates{};
  // lstat, so a link would be reported as a link and not as its target.
  ASSERT_EQ(lstat(path->c_str(), &file), 0);
  ASSERT_EQ(lstat(fs::path(*path).parent_path().c_str(), &own), 0);
  ASSERT_EQ(lstat(folder.c_str(), &updates), 0);
  EXPECT_TRUE(S_ISREG(file.st_mode));
  EXPECT_EQ(file.st_mode & 07777, 0700u);
  EXPECT_EQ(own.st_mode & 07777, 0700u);
  EXPECT_EQ(updates.st_mode & 07777, 0700u);
  EXPECT_EQ(read_bytes(*path), script_installer);
  // Only this installation's folder is left.
  std::vector<fs::path> left;
  for (const auto& entry : fs::directory_iterator(folder)) left.push_back(entry.path());
  EXPECT_EQ(left, std::vector<fs::path>{fs::path(*path).parent_path()});
  // The next one takes its place.
  auto next = write_private_program(script_installer, folder);
  ASSERT_TRUE(next.ok()) << next.error();
  // The next write removes the previous install folder together with its program.
  EXPECT_FALSE(fs::exists(*path));
}

TEST_F(Installation, AFolderOthersCanChangeIsRefused) {
  const fs::path parent = fs::path(folder).parent_path();
  fs::create_directories(folder);
  // Each pass opens exactly one of the two folders to everyone, and the error must name that one.
  for (const fs::path& open_one : {parent, fs::path(folder)}) {
    SCOPED_TRACE(open_one.string());
    fs::permissions(parent, fs::perms(0700));
    fs::permissions(folder, fs::perms(0700));
    fs::permissions(open_one, fs::perms(0777));
    auto path = write_private_program(script_installer, folder);
    ASSERT_FALSE(path.ok());
    EXPECT_EQ(path.error(), open_one.string() + " can be changed by other users");
  }
  // A link in place of the folder is not followed.
  fs::permissions(parent, fs::perms(0700));
  fs::remove_all(folder);
  fs::create_directories(dir.path() / "elsewhere");
  fs::create_directory_symlink(dir.path() / "elsewhere", folder);
  // With the updates folder replaced by a link, writing fails and the link's target stays empty.
  EXPECT_FALSE(write_private_program(script_installer, folder).ok());
  EXPECT_TRUE(fs::is_empty(dir.path() / "elsewhere"));
}

TEST_F(Installation, TheInstallerGetsTheStartingEnvironmentAndNoOtherDescriptor) {
  // As the shell does at start: the engine's variables are set after the environment is remembered.
  TempDir modules;
  // A modules folder holding a file with the module's name, so prepare_engine_environment sets
  // GIO_EXTRA_MODULES.
  std::ofstream(modules.path() / "libcorvanta-shared-trust.so").put('x');
  prepare_engine_environment(modules.path().string());
  ASSERT_NE(getenv("GIO_EXTRA_MODULES"), nullptr);
  // A descriptor without close-on-exec, as the engine's JavaScript library leaves /dev/urandom.
  const int leaked = ::open("/dev/urandom", O_RDONLY);
  ASSERT_GE(leaked, 3);
  const RawBytes recorder = bytes(
      "#!/bin/sh\n"
      "{ ls /proc/self/fd | tr '\\n' ' '; echo; env; } > \"$CORVANTA_INSTALLER_MARKER.tmp\" && "
      "mv \"$CORVANTA_INSTALLER_MARKER.tmp\" \"$CORVANTA_INSTALLER_MARKER\"\n");
  // The descriptor is still open while install_package starts the installer, and is closed only
  // afterwards.
  Status installed = install_package(recorder, {"--passive"}, folder);
  ::close(leaked);
  ASSERT_TRUE(installed.ok()) << installed.error();
  std::istringstream record(wait_for_marker());
  std::string descriptors;
  std::getline(record, descriptors);
  // Standard input, output and error, and the folder `ls` itself reads.
  EXPECT_EQ(descriptors, "0 1 2 3 ");
  std::map<std::string, std::string> env;
  for (std::string line; std::getline(record, line);)
    if (auto eq = line.find('='); eq != std::string::npos) env[line.substr(0, eq)] = line.substr(eq + 1);
  EXPECT_EQ(env["CORVANTA_STARTED_WITH"], "yes");
  // Each variable set for the engine has the value it had before, or is not there.
  ASSERT_FALSE(engine_variables().empty());
  // engine_variables pairs each name with the value it had before the engine's environment was
  // prepared, empty when it was unset.
  for (const auto& [name, before] : engine_variables()) {
    SCOPED_TRACE(name);
    if (before) {
      EXPECT_EQ(env[name], *before);
    } else {
      EXPECT_FALSE(env.contains(name));
    }
  }
}

TEST_F(Installation, WhatIsNoInstallerIsAnErrorAndNothingStarts) {
  const RawBytes elf = read_bytes(CORVANTA_ELF_INSTALLER);
  struct Case {
    const char* name;
    RawBytes package;
  } cases[] = {
      {"unknown bytes", bytes("MZ\x90\x00 a Windows program")},
      {"empty", {}},
      {"a text", bytes("echo hi\n")},
      {"zip without a program", zip_of({{"README.txt", bytes("read me")}})},
      {"zip with the program in a folder", zip_of({{"bin/", {}}, {"bin/setup.sh", script_installer}})},
      {"zip with two programs", zip_of({{"a.sh", script_installer}, {"b", elf}})},
      {"broken zip", bytes("PK\x03\x04 and nothing more")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every package without a usable program must fail, and with a message.
    Status installed = install_package(c.package, {"--passive"}, folder);
    EXPECT_FALSE(installed.ok());
    if (!installed.ok()) {
      EXPECT_FALSE(installed.error().empty());
    }
  }
  // Gives any installer that did start 200 ms to write the marker before its absence is checked.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(fs::exists(marker));
}

// A zip whose one entry declares `declared` bytes (in the local and the central header) while holding
// the few it has: a bomb of a few hundred bytes.
RawBytes zip_declaring(std::uint32_t declared) {
  // Finds each local header (PK 3 4) and central directory entry (PK 1 2) and overwrites its
  // 4-byte uncompressed-size field, at offsets 22 and 24, with declared.
  RawBytes zip = zip_of({{"setup.sh", script_installer}});
  auto patch = [&](std::size_t at) {
    // Little-endian: 0xC0000000 is written as the bytes 00 00 00 C0.
    for (int i = 0; i < 4; ++i) zip[at + i] = static_cast<std::uint8_t>(declared >> (8 * i));
  };
  for (std::size_t i = 0; i + 4 <= zip.size(); ++i) {
    if (zip[i] == 'P' && zip[i + 1] == 'K' && zip[i + 2] == 3 && zip[i + 3] == 4) patch(i + 22);
    if (zip[i] == 'P' && zip[i + 1] == 'K' && zip[i + 2] == 1 && zip[i + 3] == 2) patch(i + 24);
  }
  return zip;
}

TEST_F(Installation, AZipEntryDeclaringTooMuchIsRefusedBeforeItIsInflated) {
  struct Row {
    const char* name;
    RawBytes package;
    std::size_t limit;
    const char* error;
  } rows[] = {
      {"3 GiB declared", zip_declaring(0xC0000000u), updater::max_package_bytes,
       "a file in the zip archive declares 3221225472 bytes, more than the 268435456 a package may hold"},
      {"one byte over", zip_of({{"setup.sh", script_installer}}), script_installer.size() - 1, "declares"},
  };
  // The first row exceeds the package-wide limit of 268435456 bytes by size declared alone. The
  // second is an honest zip checked against a limit one byte below the script's size.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto program = installer_program(row.package, row.limit);
    ASSERT_FALSE(program.ok());
    EXPECT_NE(program.error().find(row.error), std::string::npos) << program.error();
  }
  // At the limit it is read.
  auto exact = installer_program(zip_of({{"setup.sh", script_installer}}), script_installer.size());
  ASSERT_TRUE(exact.ok()) << exact.error();
  EXPECT_EQ(*exact, script_installer);
  // And through the whole installation: nothing starts.
  EXPECT_FALSE(install_package(zip_declaring(0xC0000000u), {"--passive"}, folder).ok());
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(fs::exists(marker));
}

TEST_F(Installation, AStartThatFailsComesBackWithTheSystemsText) {
  // A script whose interpreter does not exist: the system refuses to start it.
  const RawBytes broken = bytes("#!/nonexistent/interpreter\n");
  // Starting fails with ENOENT because the interpreter is missing, and the error keeps the
  // system's text for it.
  Status installed = install_package(broken, {"--passive"}, folder);
  ASSERT_FALSE(installed.ok());
  EXPECT_NE(installed.error().find("No such file or directory"), std::string::npos) << installed.error();
}

TEST(InstallMode, TheModesArgument) {
  // installMode under windows chooses the flag: basicUi becomes --basic-ui, and with no setting
  // the flag is --passive.
  EXPECT_EQ(install_mode_argument(Json{{"windows", {{"installMode", "passive"}}}}), "--passive");
  EXPECT_EQ(install_mode_argument(Json{{"windows", {{"installMode", "quiet"}}}}), "--quiet");
  EXPECT_EQ(install_mode_argument(Json{{"windows", {{"installMode", "basicUi"}}}}), "--basic-ui");
  EXPECT_EQ(install_mode_argument(Json::object()), "--passive");
}

}  // namespace
}  // namespace corvanta::platform::gtk
