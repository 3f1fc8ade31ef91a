// The bridge's own cost per page call on the simulated backend: parse the message, admit the key, read
// the arguments, dispatch, encode and deliver the answer. Beside it, parsing the same message alone.

#include <benchmark/benchmark.h>

#include "platform/app.h"
#include "platform/sim/sim_backend.h"

namespace {

using namespace corvanta;
using namespace corvanta::platform;

const std::string message = R"({"id":1,"cmd":"show_incoming_call","args":{"sessionId":"abc-DEF-123"}})";

class AllowAll : public AccessPolicy {
 public:
  Status admit(std::string_view, const CallSite&) const override { return {}; }
  std::optional<ScopeValues> global_scope(std::string_view) const override { return std::nullopt; }
};

void BM_BridgeCall(benchmark::State& state) {
  auto sim = std::make_shared<sim::SimBackend>();
  AppContext context;
  context.access = std::make_shared<AllowAll>();
  Builder builder;
  builder.invoke_handler([](App&, PageCall& call) {
    const Json& args = std::get<Json>(call.args);
    benchmark::DoNotOptimize(args.find("sessionId"));
    call.reply.resolve(nullptr);
    return true;
  });
  auto app = builder.build(std::move(context), sim);
  (void)run(app.value());
  (void)WindowBuilder(app.value(), "main", *web::parse_url("https://workspace.test/workspace")).build();
  std::size_t calls = 0;
  for (auto _ : state) {
    sim->page_message("main", message);
    // Keep the recorder's log from growing without bound.
    if (++calls % 4096 == 0) {
      state.PauseTiming();
      sim->clear_ops();
      state.ResumeTiming();
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BridgeCall);

void BM_ParseMessageAlone(benchmark::State& state) {
  for (auto _ : state) {
    Json parsed = Json::parse(message);
    benchmark::DoNotOptimize(parsed);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseMessageAlone);

}  // namespace

BENCHMARK_MAIN();
