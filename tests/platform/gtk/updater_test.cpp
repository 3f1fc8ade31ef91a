// The Linux updater for real: libcurl against an HTTPS feed on loopback (a fresh certificate, trusted
// alone), packages signed at test time by the minisign tool, and installations that start real programs.

#include "platform/gtk/updater.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "tests/fixtures/updates/minisign_tool.h"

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
    set_plan(Json::object());
    const fs::path ready = dir / "ready.json";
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
    for (int i = 0; i < 200 && !fs::exists(ready); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!fs::exists(ready)) throw std::runtime_error("the feed did not start");
    Json ports = Json::parse(read_text(ready));
    m_port = ports["https"];
    m_http_port = ports["http"];
  }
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

  void set_plan(const Json& plan) {
    std::ofstream(m_plan.string() + ".tmp") << plan.dump();
    fs::rename(m_plan.string() + ".tmp", m_plan);
  }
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

constexpr std::string_view feed_path = "/api/desktop/updates/linux/x86_64/1.0.0";

class RealUpdater : public ::testing::Test {
 protected:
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

  TransportOptions transport_options() const {
    TransportOptions options;
    options.trusted_cert_file = feed->cert().string();
    options.low_speed_time = std::chrono::seconds(2);
    options.connect_timeout = std::chrono::seconds(5);
    return options;
  }

  std::unique_ptr<Updater> updater(TransportOptions options) {
    Json entry{{"endpoints",
                {"https://localhost:" + std::to_string(port()) +
                 "/api/desktop/updates/{{target}}/{{arch}}/{{current_version}}"}},
               {"pubkey", key->pubkey_setting()},
               {"windows", {{"installMode", "passive"}}}};
    updater::FeedUpdaterService service(
        entry, "1.0.0", "linux", "x86_64", [options] { return make_curl_transport(options); }, nullptr);
    auto built = service.build();
    EXPECT_TRUE(built.ok());
    return std::move(built).value();
  }
  std::unique_ptr<Updater> updater() { return updater(transport_options()); }

  static int port() {
    auto u = feed->url("");
    return std::stoi(u.substr(u.rfind(':') + 1));
  }

  // A package written into the feed's folder, and its signature made by the tool.
  std::string publish(const std::string& name, const RawBytes& content, bool legacy = false) {
    fs::path file = dir->path() / name;
    write_bytes(file, content);
    return key->sign(file, legacy);
  }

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

  std::size_t requests_to(std::string_view path) const {
    std::size_t n = 0;
    for (const auto& r : feed->requests()) n += r["path"] == path ? 1 : 0;
    return n;
  }

  static TempDir* dir;
  static Feed* feed;
  static MinisignKey* key;
  static MinisignKey* other_key;
  RawBytes package = bytes("#!/bin/sh\necho installing \"$@\"\n");
};

TempDir* RealUpdater::dir = nullptr;
Feed* RealUpdater::feed = nullptr;
MinisignKey* RealUpdater::key = nullptr;
MinisignKey* RealUpdater::other_key = nullptr;

TEST_F(RealUpdater, NoContentMeansNoUpdate) {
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
  for (bool legacy : {false, true}) {
    for (bool platforms : {true, false}) {
      SCOPED_TRACE(std::string(legacy ? "legacy" : "prehashed") +
                   (platforms ? ", platforms" : ", top level"));
      const std::string name = std::string("pkg-") + (legacy ? "l" : "h") + (platforms ? "p" : "t");
      const std::string sig = publish(name, package, legacy);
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
  EXPECT_EQ(downloaded.error(), "Download request failed with status: 404 Not Found");
  EXPECT_EQ(requests_to("/gone"), 1u);
}

TEST_F(RealUpdater, PackagesThatDoNotVerifyAreRefused) {
  const std::string good = publish("signed", package);
  auto sig = corvanta::testing::lines_of(good);
  RawBytes flipped = package;
  flipped[12] ^= 0x04;
  write_bytes(dir->path() / "flipped", flipped);
  fs::path other_file = dir->path() / "by-other";
  write_bytes(other_file, package);
  const std::string by_other = other_key->sign(other_file);
  const std::string swapped =
      sig[0] + "\n" + sig[1] + "\ntrusted comment: timestamp:0\tfile:signed\thashed\n" + sig[3] + "\n";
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
    feed->set_plan({{feed_path, {{"body", release("1.2.0", feed->url(c.path), c.signature).dump()}}},
                    {"/flipped", {{"body_file", (dir->path() / "flipped").string()}}},
                    {"/signed", {{"body_file", (dir->path() / "signed").string()}}}});
    auto u = updater();
    auto offered = u->check();
    ASSERT_TRUE(offered.ok() && offered->has_value());
    auto before = requests_to(c.path);
    auto downloaded = u->download(**offered);
    EXPECT_FALSE(downloaded.ok());
    EXPECT_EQ(requests_to(c.path), before + 1);
  }
}

TEST_F(RealUpdater, AnHttpPackageAddressIsAnErrorAndNeverAsked) {
  feed->set_plan({{feed_path, {{"body", release("1.2.0", feed->http_url("/plain"), "c2ln").dump()}}}});
  auto result = updater()->check();
  ASSERT_FALSE(result.ok());
  EXPECT_NE(result.error().find("https"), std::string::npos) << result.error();
  EXPECT_EQ(requests_to("/plain"), 0u);
}

TEST_F(RealUpdater, RedirectsStayOnHttpsAndAreBounded) {
  // To plain HTTP: refused before anything reaches the plain listener.
  feed->set_plan({{feed_path, {{"status", 302}, {"location", feed->http_url(std::string(feed_path))}}}});
  auto off = updater()->check();
  ASSERT_FALSE(off.ok());
  for (const auto& r : feed->requests()) EXPECT_NE(r["scheme"], "http") << r.dump();

  // Five hops are followed, a sixth is not.
  Json plan;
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
  feed->set_plan({{feed_path, {{"stall", true}}}});
  auto started = std::chrono::steady_clock::now();
  auto result = updater()->check();
  auto took = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(result.ok());
  EXPECT_LT(took, std::chrono::seconds(30)) << "ended by the limit, not by the server";
}

TEST_F(RealUpdater, OnlyTheTrustedCertificateIsTrusted) {
  feed->set_plan({{feed_path, {{"status", 204}}}});
  TempDir other;
  ASSERT_TRUE(corvanta::testing::run_program(
      {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
       "-days", "1", "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost", "-keyout",
       (other.path() / "k.pem").string(), "-out", (other.path() / "c.pem").string()}));
  auto options = transport_options();
  options.trusted_cert_file = (other.path() / "c.pem").string();
  EXPECT_FALSE(updater(options)->check().ok());
  options.trusted_cert_file.reset();  // the system store does not know the fixture
  EXPECT_FALSE(updater(options)->check().ok());
  EXPECT_TRUE(updater()->check().ok());
}

// --- Installation ---------------------------------------------------------------------------------------

RawBytes zip_of(const std::vector<std::pair<std::string, RawBytes>>& files) {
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

class Installation : public ::testing::Test {
 protected:
  TempDir dir;
  fs::path marker = dir.path() / "marker";
  void SetUp() override { setenv("CORVANTA_INSTALLER_MARKER", marker.c_str(), 1); }
  void TearDown() override { unsetenv("CORVANTA_INSTALLER_MARKER"); }

  std::string wait_for_marker() {
    for (int i = 0; i < 100 && !fs::exists(marker); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return fs::exists(marker) ? read_text(marker) : "";
  }
};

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
    std::vector<std::string> order;
    InstallSteps steps{[&] { order.push_back("before"); }, [&] { order.push_back("after"); }};
    Status installed = install_package(c.package, {"--passive"}, dir.path().string(), steps);
    ASSERT_TRUE(installed.ok()) << installed.error();
    EXPECT_EQ(order, (std::vector<std::string>{"before", "after"}));
    EXPECT_EQ(wait_for_marker(), std::string(c.first_line) + "\n--passive\nsession-leader=yes\n");
  }
}

TEST_F(Installation, TheInstallerIsPrivate) {
  auto path = write_private_program(script_installer, dir.path().string());
  ASSERT_TRUE(path.ok()) << path.error();
  struct stat file {
  }, folder{};
  ASSERT_EQ(lstat(path->c_str(), &file), 0);
  ASSERT_EQ(lstat(fs::path(*path).parent_path().c_str(), &folder), 0);
  EXPECT_TRUE(S_ISREG(file.st_mode));
  EXPECT_EQ(file.st_mode & 07777, 0700u);
  EXPECT_TRUE(S_ISDIR(folder.st_mode));
  EXPECT_EQ(folder.st_mode & 07777, 0700u);
  EXPECT_EQ(read_bytes(*path), script_installer);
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
    bool started = false;
    InstallSteps steps{[&] { started = true; }, [&] { started = true; }};
    Status installed = install_package(c.package, {"--passive"}, dir.path().string(), steps);
    EXPECT_FALSE(installed.ok());
    if (!installed.ok()) {
      EXPECT_FALSE(installed.error().empty());
    }
    EXPECT_FALSE(started);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(fs::exists(marker));
}

TEST_F(Installation, AStartThatFailsComesBackWithTheSystemsText) {
  // A script whose interpreter does not exist: the system refuses to start it.
  const RawBytes broken = bytes("#!/nonexistent/interpreter\n");
  bool after = false;
  Status installed =
      install_package(broken, {"--passive"}, dir.path().string(), {nullptr, [&] { after = true; }});
  ASSERT_FALSE(installed.ok());
  EXPECT_NE(installed.error().find("No such file or directory"), std::string::npos) << installed.error();
  EXPECT_FALSE(after);
}

TEST(InstallMode, TheModesArgument) {
  EXPECT_EQ(install_mode_argument(Json{{"windows", {{"installMode", "passive"}}}}), "--passive");
  EXPECT_EQ(install_mode_argument(Json{{"windows", {{"installMode", "quiet"}}}}), "--quiet");
  EXPECT_EQ(install_mode_argument(Json{{"windows", {{"installMode", "basicUi"}}}}), "--basic-ui");
  EXPECT_EQ(install_mode_argument(Json::object()), "--passive");
}

}  // namespace
}  // namespace corvanta::platform::gtk
