// A 100 MiB package: our verification of it in memory beside `minisign -V` on the same file (one run,
// both signature forms), and the peak memory of downloading it from a loopback HTTPS feed beside its size.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/gtk/updater.h"
#include "tests/fixtures/updates/minisign_tool.h"

// Lets posix_spawn pass this process's environment on to the feed server.
extern char** environ;

namespace corvanta::platform {
namespace {

namespace fs = std::filesystem;
// 100 shifted left by 20 is 100 × 1,048,576 = 104,857,600 bytes.
constexpr std::size_t package_size = std::size_t{100} << 20;

// One package, written to disk and also held in memory, with two signatures over the file made by
// the test key.
struct Fixture {
  corvanta::testing::TempDir dir;
  corvanta::testing::MinisignKey key{dir.path()};
  fs::path file = dir.path() / "package";
  std::string prehashed, legacy;  // signature files
  RawBytes package;

  Fixture() {
    package.resize(package_size);
    // A fixed seed makes every run fill the package with the same bytes. The fill goes 8 bytes at
    // a time, and package_size is a multiple of 8, so no tail is left unfilled.
    std::mt19937_64 random(42);
    for (std::size_t i = 0; i + 8 <= package.size(); i += 8) {
      auto v = random();
      std::memcpy(package.data() + i, &v, 8);
    }
    corvanta::testing::write_bytes(file, package);
    legacy = key.sign(file, true, updater::package_trusted_comment("1.2.0"));
    fs::rename(file.string() + ".minisig", file.string() + ".legacy.minisig");
    prehashed = key.sign(file, false, updater::package_trusted_comment("1.2.0"));
  }
};

// A function-local static, so the 100 MiB fixture is built once, on first use, and shared by every
// benchmark, including the children that download_peak forks.
Fixture& fixture() {
  static Fixture f;
  return f;
}

void ours(benchmark::State& state, bool legacy) {
  auto& f = fixture();
  // The encoding and the key text are prepared outside the loop, so only verify_package is timed.
  const std::string sig = corvanta::testing::base64(legacy ? f.legacy : f.prehashed);
  const std::string pubkey = f.key.pubkey_setting();
  for (auto _ : state) {
    Status verified = updater::verify_package(f.package, sig, pubkey, "1.2.0");
    // A failed check marks the run as errored instead of reporting a time for a verification that
    // did not pass.
    if (!verified) state.SkipWithError(verified.error().c_str());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * package_size));
}

// Each iteration is a full run of the external command, process start-up included, on the same
// file and signature as ours().
void tool(benchmark::State& state, bool legacy) {
  auto& f = fixture();
  const std::string sig = f.file.string() + (legacy ? ".legacy.minisig" : ".minisig");
  for (auto _ : state) {
    if (!corvanta::testing::run_program(
            {"minisign", "-V", "-q", "-p", f.key.public_file().string(), "-m", f.file.string(), "-x", sig}))
      state.SkipWithError("minisign -V failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * package_size));
}

// Wall-clock time is needed because this process's CPU time would not include the spawned
// minisign.
BENCHMARK_CAPTURE(ours, prehashed, false)
    ->Name("verify_100MiB/ours/prehashed")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(tool, prehashed, false)
    ->Name("verify_100MiB/minisign -V/prehashed")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ours, legacy, true)
    ->Name("verify_100MiB/ours/legacy")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(tool, legacy, true)
    ->Name("verify_100MiB/minisign -V/legacy")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// VmHWM is the peak resident set size in KiB. The function returns -1 if the line is missing.
long peak_kib() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  return -1;
}

void reset_peak() {
  // On Linux, writing 5 to clear_refs resets the peak RSS, so VmHWM afterwards counts from this
  // point.
  std::ofstream("/proc/self/clear_refs") << "5";
}

// The download through the real transport, in a process of its own so its peak is its own.
void download_peak(benchmark::State& state) {
  auto& f = fixture();
  fs::path plan = f.dir.path() / "plan.json", log = f.dir.path() / "log", ready = f.dir.path() / "ready";
  // The plan serves the package file as the body of /package.
  std::ofstream(plan) << nlohmann::json{{"/package", {{"body_file", f.file.string()}}}}.dump();
  std::vector<std::string> args{"/usr/bin/python3",
                                CORVANTA_FEED_SCRIPT,
                                "--make-cert",
                                "--cert",
                                (f.dir.path() / "cert.pem").string(),
                                "--key",
                                (f.dir.path() / "key.pem").string(),
                                "--plan",
                                plan.string(),
                                "--log",
                                log.string(),
                                "--ready",
                                ready.string()};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t server = 0;
  posix_spawn(&server, argv[0], nullptr, nullptr, argv.data(), environ);
  // Waits up to 200 × 50 ms = 10 s for the server's ready file, which holds the HTTPS port it
  // bound.
  for (int i = 0; i < 200 && !fs::exists(ready); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const int port = nlohmann::json::parse(corvanta::testing::read_text(ready))["https"];
  const std::string url = "https://localhost:" + std::to_string(port) + "/package";

  double peak_over_size = 0, seconds = 0;
  for (auto _ : state) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) break;
    // A fresh child for each download keeps its peak apart from the parent's and from earlier
    // iterations.
    pid_t child = fork();
    if (child == 0) {
      close(pipe_fds[0]);
      // Let go of the parent's copy of the package first: the child's peak is the download's.
      RawBytes().swap(f.package);
      reset_peak();
      // Taking the base right after the reset makes the peak minus the base the growth during the
      // download alone.
      const long base = peak_kib();
      gtk::TransportOptions options;
      options.trusted_cert_file = (f.dir.path() / "cert.pem").string();
      auto transport = gtk::make_curl_transport(options);
      auto started = std::chrono::steady_clock::now();
      auto response = transport->get(url, "application/octet-stream", "corvanta-updater/bench",
                                     updater::Limits{updater::max_package_bytes, updater::download_deadline});
      double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      // Peak growth in bytes over the package size; for example, a rise of 110 MiB for a 100 MiB
      // package gives 1.1. A failed or short download gives -1.
      double result[2] = {response && response->body.size() == package_size
                              ? double(peak_kib() - base) * 1024.0 / double(package_size)
                              : -1.0,
                          took};
      (void)!write(pipe_fds[1], result, sizeof result);
      // _exit skips static destructors, so the child does not tear down the shared fixture and its
      // temporary directory.
      _exit(0);
    }
    close(pipe_fds[1]);
    // Starting at -1 means a child that dies before writing counts as a failed download.
    double result[2] = {-1, 0};
    (void)!read(pipe_fds[0], result, sizeof result);
    close(pipe_fds[0]);
    waitpid(child, nullptr, 0);
    if (result[0] < 0) state.SkipWithError("download failed");
    peak_over_size = result[0];
    seconds = result[1];
    // With manual time, the reported time is the child's own download, without the fork and pipe
    // overhead.
    state.SetIterationTime(seconds);
  }
  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);
  // The counters hold the values of the last iteration.
  state.counters["peak_over_package"] = peak_over_size;
  state.counters["package_MiB"] = double(package_size >> 20);
}
// Fixed at three iterations, because each one downloads the full 100 MiB.
BENCHMARK(download_peak)
    ->Name("download_100MiB/peak_memory")
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace corvanta::platform

BENCHMARK_MAIN();
