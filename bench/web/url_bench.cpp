// Parses the inputs of the web-platform-tests URL data with our parser, GLib's g_uri_parse and
// libcurl's URL API, and prints the time per URL of each and the ratios.

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <glib.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "platform/web/url.h"
#include "tests/web/wpt_data.h"

namespace {

// Set 1 is defined by our own parser, so each library in that set parses the inputs that corvanta
// accepts.
struct Inputs {
  std::vector<std::string> all;       // every input of the file, read without a base
  std::vector<std::string> absolute;  // the inputs that are valid URLs on their own
};

// Loaded once, on first use. Entries that are not objects carry no input and are skipped.
const Inputs& inputs() {
  static const Inputs data = [] {
    Inputs d;
    for (const auto& c : corvanta::web::testing::load_url_test_data(CORVANTA_TESTDATA_DIR)) {
      if (!c.is_object()) continue;
      auto input = c.at("input").get<std::string>();
      if (corvanta::web::parse_url(input)) d.absolute.push_back(input);
      d.all.push_back(std::move(input));
    }
    return d;
  }();
  return data;
}

// 0 selects all the inputs, and any other value selects the absolute ones, matching Arg(0) and
// Arg(1).
const std::vector<std::string>& set_of(int which) {
  return which == 0 ? inputs().all : inputs().absolute;
}

// kIsRate divides the URL count by the elapsed time, and kInvert flips the result to seconds per
// URL, which the reporter scales to nanoseconds.
void finish(benchmark::State& state, std::size_t count) {
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(count));
  state.counters["ns_per_url"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(count),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_corvanta(benchmark::State& state) {
  const auto& urls = set_of(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    for (const auto& u : urls) {
      auto parsed = corvanta::web::parse_url(u);
      benchmark::DoNotOptimize(parsed);
    }
  }
  finish(state, urls.size());
}

void BM_glib(benchmark::State& state) {
  const auto& urls = set_of(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    for (const auto& u : urls) {
      GError* error = nullptr;
      GUri* uri = g_uri_parse(u.c_str(), G_URI_FLAGS_NONE, &error);
      benchmark::DoNotOptimize(uri);
      // The URI and the error are both freed on every input, so memory use stays flat across the
      // loop.
      if (uri) g_uri_unref(uri);
      if (error) g_error_free(error);
    }
  }
  finish(state, urls.size());
}

void BM_curl(benchmark::State& state) {
  const auto& urls = set_of(static_cast<int>(state.range(0)));
  CURLU* handle = curl_url();  // one handle, reused: the cheapest way to use the API
  for (auto _ : state) {
    for (const auto& u : urls) {
      // CURLU_NON_SUPPORT_SCHEME lets curl take schemes it does not handle itself, so inputs are
      // not rejected on their scheme alone. Each call replaces the URL held by the handle.
      auto rc = curl_url_set(handle, CURLUPART_URL, u.c_str(), CURLU_NON_SUPPORT_SCHEME);
      benchmark::DoNotOptimize(rc);
    }
  }
  curl_url_cleanup(handle);
  finish(state, urls.size());
}

// The arguments produce the names BM_corvanta/0 and BM_corvanta/1, which print_summary looks up by
// hand.
BENCHMARK(BM_corvanta)->Arg(0)->Arg(1);
BENCHMARK(BM_glib)->Arg(0)->Arg(1);
BENCHMARK(BM_curl)->Arg(0)->Arg(1);

// Keeps the time per URL of every run so that the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      const auto it = run.counters.find("ns_per_url");
      // The counter is in seconds per URL, and 1e9 turns it into nanoseconds.
      if (it != run.counters.end()) m_ns[run.benchmark_name()] = it->second.value * 1e9;
    }
  }
  void print_summary() const {
    for (const char* set : {"0", "1"}) {
      const double ours = value("BM_corvanta/" + std::string(set));
      const double glib = value("BM_glib/" + std::string(set));
      const double curl = value("BM_curl/" + std::string(set));
      std::printf("\n%s inputs (%zu URLs):\n", set[0] == '0' ? "all" : "absolute",
                  set_of(set[0] - '0').size());
      std::printf("  corvanta  %8.1f ns/URL\n", ours);
      // A run that was filtered out reads as 0, so its ratio prints as 0, or as inf when our own
      // run is the one missing.
      std::printf("  glib      %8.1f ns/URL   (glib / corvanta = %.2f)\n", glib, glib / ours);
      std::printf("  curl      %8.1f ns/URL   (curl / corvanta = %.2f)\n", curl, curl / ours);
    }
  }

 private:
  double value(const std::string& name) const {
    const auto it = m_ns.find(name);
    return it == m_ns.end() ? 0.0 : it->second;
  }
  std::map<std::string, double> m_ns;
};

}  // namespace

int main(int argc, char** argv) {
  // The curl global setup runs before any handle is made, and the cleanup runs after every
  // benchmark has finished.
  curl_global_init(CURL_GLOBAL_DEFAULT);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_summary();
  benchmark::Shutdown();
  curl_global_cleanup();
  return 0;
}
