// The link policy runs on every navigation of every window: its cost beside the URL parse it follows.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "platform/web/url.h"
#include "src/navigation/link_policy.h"
#include "tests/shell/navigation/navigation_table.h"

namespace {

using corvanta::shell::classify_navigation;
namespace testing = corvanta::shell::testing;

// Parses each table address once, outside any timed loop, so the classify benchmark times only the
// policy. The dereference requires every table address to parse.
std::vector<corvanta::web::Url> parsed_table() {
  std::vector<corvanta::web::Url> urls;
  for (const auto& c : testing::navigation_cases) urls.push_back(*corvanta::web::parse_url(c.address));
  return urls;
}

void BM_ParseTableAddresses(benchmark::State& state) {
  for (auto _ : state) {
    for (const auto& c : testing::navigation_cases) {
      auto url = corvanta::web::parse_url(c.address);
      benchmark::DoNotOptimize(url);
    }
  }
  // Each iteration covers the whole table, so the number of items is iterations times table size,
  // and the reported rate is per address.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(testing::navigation_cases.size()));
}
BENCHMARK(BM_ParseTableAddresses);

// Classifies URLs that were parsed beforehand against the table's hosts. Its time per iteration is
// the numerator of the ratio that main prints.
void BM_ClassifyTableAddresses(benchmark::State& state) {
  const auto urls = parsed_table();
  for (auto _ : state) {
    for (const auto& url : urls) {
      auto decision = classify_navigation(url, testing::table_hosts);
      benchmark::DoNotOptimize(decision);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(urls.size()));
}
BENCHMARK(BM_ClassifyTableAddresses);

// Parses and classifies in one pass, as happens on a real navigation. This benchmark does not
// enter the printed ratio.
void BM_ParseAndClassifyTableAddresses(benchmark::State& state) {
  for (auto _ : state) {
    for (const auto& c : testing::navigation_cases) {
      auto url = corvanta::web::parse_url(c.address);
      auto decision = classify_navigation(*url, testing::table_hosts);
      benchmark::DoNotOptimize(decision);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(testing::navigation_cases.size()));
}
BENCHMARK(BM_ParseAndClassifyTableAddresses);

// Keeps each benchmark's time per iteration so the ratio can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Only plain iteration runs without errors are kept, so aggregate rows such as mean or median
  // never overwrite a time. The runs are then passed on to be printed as usual.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.run_type == Run::RT_Iteration && !run.error_occurred)
        times[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  // Looks up the plain benchmark names. If a command-line filter left either benchmark out, the
  // summary is skipped, and the check that parse is above zero keeps the ratio from dividing by
  // zero.
  const auto parse = reporter.times.find("BM_ParseTableAddresses");
  const auto classify = reporter.times.find("BM_ClassifyTableAddresses");
  if (parse != reporter.times.end() && classify != reporter.times.end() && parse->second > 0) {
    // The stored times cover a whole table per iteration, so dividing by the case count gives
    // nanoseconds per address; for example, 5000 ns over 50 cases is 100 ns each.
    std::printf("\n%zu addresses: classify %.1f ns, parse %.1f ns per address; classify / parse = %.4f\n",
                testing::navigation_cases.size(), classify->second / testing::navigation_cases.size(),
                parse->second / testing::navigation_cases.size(), classify->second / parse->second);
  }
  return 0;
}
