// Cost of building the context once per start, and of the admission check every page call pays, set
// against parsing a typical call's arguments.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "config/build_settings.h"
#include "config/context_builder.h"

namespace corvanta::config {
namespace {

const platform::AppContext& context() {
  // Built on the first call and kept, so the admit benchmarks share one context and none of them
  // times its construction.
  static const platform::AppContext built = build_context(make_empty_asset_table());
  return built;
}

const web::Url& workspace_page() {
  static const web::Url url = *web::parse_url("https://" + std::string(workspace_authority) + "/workspace");
  return url;
}

void build_context_once(benchmark::State& state) {
  for (auto _ : state) {
    // Each iteration builds a new context from a fresh empty asset table, so the figure includes
    // making that table.
    auto built = build_context(make_empty_asset_table());
    benchmark::DoNotOptimize(built);
  }
}
BENCHMARK(build_context_once)->Name("build_context")->Unit(benchmark::kMicrosecond);

void admit_call(benchmark::State& state, const char* key, const char* window) {
  const auto& policy = *context().access;
  // The call site is made once, outside the loop, so only admit itself is timed.
  platform::CallSite site{window, window, workspace_page()};
  for (auto _ : state) {
    auto status = policy.admit(key, site);
    benchmark::DoNotOptimize(status);
  }
}
// The names start with "admit/" because main prints a ratio only for benchmarks named that way.
BENCHMARK_CAPTURE(admit_call, admitted, "show_incoming_call", "main")->Name("admit/admitted");
BENCHMARK_CAPTURE(admit_call, admitted_last_pattern, "plugin:window|start_dragging", "timer-42")
    ->Name("admit/admitted_timer_window");
BENCHMARK_CAPTURE(admit_call, refused, "plugin:window|set_title", "main")->Name("admit/refused");

void parse_call_arguments(benchmark::State& state) {
  const std::string text = R"({"sessionId":"abc-123"})";
  for (auto _ : state) {
    auto args = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(args);
  }
}
// main looks this result up by this exact name, so renaming it stops the ratios from printing.
BENCHMARK(parse_call_arguments)->Name("json_parse_call_arguments");

// Keeps each run's time per iteration so the ratio can be printed after the table.
class RecordingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      if (run.error_occurred) continue;
      // With repetitions the median stands for the benchmark.
      bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
      bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (!single && !median) continue;
      // Converts the run's unit to nanoseconds: 2.5 in microseconds becomes 2.5 * 1e9 / 1e6 = 2500
      // ns.
      m_ns[run.run_name.str()] = run.GetAdjustedRealTime() *
                                 benchmark::GetTimeUnitMultiplier(benchmark::kNanosecond) /
                                 benchmark::GetTimeUnitMultiplier(run.time_unit);
    }
  }
  const std::map<std::string, double>& ns() const { return m_ns; }

 private:
  std::map<std::string, double> m_ns;
};

}  // namespace
}  // namespace corvanta::config

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Unknown flags end the program with status 1 before any benchmark runs.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  corvanta::config::RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const auto& ns = reporter.ns();
  auto parse = ns.find("json_parse_call_arguments");
  // If the parse benchmark was filtered out, failed or timed at zero, no ratios are printed and
  // the exit status is still 0.
  if (parse == ns.end() || parse->second <= 0) return 0;
  for (const auto& [name, time] : ns) {
    if (name.starts_with("admit/")) {
      std::printf("%s costs %.3f x parsing {\"sessionId\":\"abc-123\"} (%.1f ns vs %.1f ns)\n", name.c_str(),
                  time / parse->second, time, parse->second);
    }
  }
  return 0;
}
