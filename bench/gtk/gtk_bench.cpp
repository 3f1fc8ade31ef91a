// Side by side, in one run: time from start to the workspace page's load event and the PSS of the whole
// process tree once loaded, for corvanta-desktop, WebKitGTK's MiniBrowser and Chromium in app mode, all
// loading the same demo page; then the page API's round trip beside the engine's bare script-message
// round trip. Needs a display and a session bus (bench/gtk/run.sh sets both up).
//
//   corvanta_gtk_bench [--corvanta=PATH] [--cert=PATH] [benchmark flags]

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

std::string corvanta_path = CORVANTA_SOURCE_DIR "/build/demo/src/corvanta-desktop";
std::string cert_path = CORVANTA_SOURCE_DIR "/build/demo/demo-cert/cert.pem";
const std::string minibrowser = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser";
const std::string page_url = "https://localhost:8443/workspace";
fs::path scratch;

// ---------------------------------------------------------------------------------------------------------
// Processes

pid_t spawn(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {}) {
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

void stop(pid_t pid) {
  kill(-pid, SIGTERM);
  for (int i = 0; i < 100; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) break;
    std::this_thread::sleep_for(20ms);
    if (i == 99) {
      kill(-pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  // Helpers that outlived their parent but kept the session.
  kill(-pid, SIGKILL);
  std::this_thread::sleep_for(200ms);
}

std::map<pid_t, pid_t> parents() {
  std::map<pid_t, pid_t> out;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const auto name = entry.path().filename().string();
    if (!std::all_of(name.begin(), name.end(), ::isdigit)) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state;
    pid_t ppid;
    rest >> state >> ppid;
    out[std::stoi(name)] = ppid;
  }
  return out;
}

// PSS of the process and everything below it, in KiB.
long tree_pss_kib(pid_t root) {
  auto tree = parents();
  std::vector<pid_t> members{root};
  for (std::size_t i = 0; i < members.size(); ++i)
    for (const auto& [pid, ppid] : tree)
      if (ppid == members[i]) members.push_back(pid);
  long total = 0;
  for (pid_t pid : members) {
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string key;
    long value;
    std::string unit;
    while (rollup >> key) {
      if (key == "Pss:") {
        rollup >> value >> unit;
        total += value;
        break;
      }
      rollup.ignore(1 << 16, '\n');
    }
  }
  return total;
}

// ---------------------------------------------------------------------------------------------------------
// The demo workspace, with the reports of its pages

struct Server {
  explicit Server(const nlohmann::json& plan, bool isolated = false) {
    reports = scratch / "reports.jsonl";
    fs::remove(reports);
    auto plan_file = scratch / "plan.json";
    std::ofstream(plan_file) << plan.dump();
    pid = spawn({"/usr/bin/python3", CORVANTA_SOURCE_DIR "/demo/workspace/serve.py", "--cert",
                 cert_path, "--plan", plan_file.string(), "--report", reports.string(),
                 isolated ? "--isolated" : "--port=8443"});
    // Ready when it answers on its port.
    for (int i = 0; i < 200 && !listening(); ++i) std::this_thread::sleep_for(50ms);
  }
  ~Server() { stop(pid); }
  static bool listening() {
    std::ifstream tcp("/proc/net/tcp");
    std::string line;
    while (std::getline(tcp, line))
      if (line.find(":20FB ") != std::string::npos && line.find(" 0A ") != std::string::npos) return true;
    return false;
  }
  std::vector<nlohmann::json> read() const {
    std::vector<nlohmann::json> out;
    std::ifstream in(reports);
    std::string line;
    while (std::getline(in, line)) {
      auto j = nlohmann::json::parse(line, nullptr, false);
      if (j.is_object()) out.push_back(j);
    }
    return out;
  }
  std::size_t count(const std::string& tag) const {
    auto all = read();
    return static_cast<std::size_t>(
        std::count_if(all.begin(), all.end(), [&](auto& j) { return j.value("tag", "") == tag; }));
  }
  pid_t pid;
  fs::path reports;
};

std::map<std::string, std::vector<double>> start_ms, pss_mib;
std::map<std::string, std::pair<int, int>> viewports;
// MiniBrowser's page area (its window size is fixed); measured when it runs.
std::pair<int, int> viewport{1024, 768};

struct Program {
  std::string name;
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
};

Program program(const std::string& which, int run) {
  auto home = scratch / (which + std::to_string(run));
  fs::create_directories(home);
  std::map<std::string, std::string> env = {{"HOME", home.string()},
                                            {"XDG_CONFIG_HOME", (home / "config").string()},
                                            {"XDG_DATA_HOME", (home / "data").string()},
                                            {"XDG_CACHE_HOME", (home / "cache").string()},
                                            {"NO_AT_BRIDGE", "1"}};
  if (which == "corvanta") return {which, {corvanta_path}, env};
  if (which == "corvanta@minibrowser-size") {
    // The same viewport as MiniBrowser's, through the saved window state the program restores.
    fs::create_directories(home / "config" / "com.corvanta.workspace");
    std::ofstream(home / "config" / "com.corvanta.workspace" / "window-state.json")
        << nlohmann::json{{"main", {{"width", viewport.first}, {"height", viewport.second}}}}.dump();
    return {which, {corvanta_path}, env};
  }
  if (which == "minibrowser") return {which, {minibrowser, "--ignore-tls-errors", page_url}, env};
  return {which,
          {"chromium", "--app=" + page_url, "--no-sandbox", "--disable-gpu", "--disable-quic",
           "--no-first-run", "--disable-background-networking", "--disable-component-update",
           "--disable-sync", "--ignore-certificate-errors", "--window-size=1280,820",
           "--user-data-dir=" + (home / "chromium").string()},
          env};
}

void BM_start_to_page_load(benchmark::State& state, const std::string& which) {
  Server server(nlohmann::json{{"pages", nlohmann::json::object()}});
  int run = 0;
  for (auto _ : state) {
    auto p = program(which, run++);
    const auto before = server.count("load");
    const auto t0 = Clock::now();
    pid_t pid = spawn(p.args, p.env);
    bool loaded = false;
    while (Clock::now() - t0 < 60s) {
      if (server.count("load") > before) {
        loaded = true;
        break;
      }
      std::this_thread::sleep_for(1ms);
    }
    if (loaded) {
      auto all = server.read();
      for (auto it = all.rbegin(); it != all.rend(); ++it)
        if (it->value("tag", "") == "load") {
          viewports[which] = {it->value("width", 0), it->value("height", 0)};
          if (which == "minibrowser") viewport = viewports[which];
          break;
        }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    if (!loaded) {
      stop(pid);
      state.SkipWithError((which + " did not load the page").c_str());
      break;
    }
    state.SetIterationTime(seconds);
    // Memory once loaded: after the same short settle for every program.
    std::this_thread::sleep_for(1500ms);
    const double mib = static_cast<double>(tree_pss_kib(pid)) / 1024.0;
    stop(pid);
    start_ms[which].push_back(seconds * 1000.0);
    pss_mib[which].push_back(mib);
    state.counters["pss_MiB"] = mib;
  }
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  auto index = static_cast<std::size_t>(std::ceil(p / 100.0 * static_cast<double>(v.size()))) - 1;
  return v[std::min(index, v.size() - 1)];
}

// ---------------------------------------------------------------------------------------------------------
// Round trips

void report_round_trips(benchmark::State& state, const std::vector<double>& times_ms) {
  state.counters["median_us"] = median(times_ms) * 1000.0;
  state.counters["p99_us"] = percentile(times_ms, 99) * 1000.0;
  state.counters["calls"] = static_cast<double>(times_ms.size());
}

std::map<std::string, std::pair<double, double>> round_trip_us;

void BM_page_api_round_trip(benchmark::State& state) {
  Server server(
      nlohmann::json{{"pages",
                      {{"/workspace",
                        {{{"do", "rtt"}, {"count", 1000}, {"cmd", "plugin:app|name"}, {"after_ms", 500}}}}}}},
      true);
  std::vector<double> times;
  for (auto _ : state) {
    auto p = program("corvanta", 100);
    pid_t pid = spawn(p.args, p.env);
    const auto t0 = Clock::now();
    nlohmann::json result;
    while (Clock::now() - t0 < 120s && result.is_null()) {
      for (auto& r : server.read())
        if (r.value("tag", "") == "rtt") result = r;
      std::this_thread::sleep_for(20ms);
    }
    stop(pid);
    if (result.is_null()) {
      state.SkipWithError("no round-trip report");
      break;
    }
    times = result["times"].get<std::vector<double>>();
    state.counters["isolated"] = result.value("isolated", false);
    double total = 0;
    for (double t : times) total += t;
    state.SetIterationTime(total / 1000.0 / static_cast<double>(times.size()));
  }
  report_round_trips(state, times);
  round_trip_us["page API"] = {median(times) * 1000.0, percentile(times, 99) * 1000.0};
}

struct BareContext {
  WebKitWebView* view = nullptr;
  std::vector<double>* times = nullptr;
  bool done = false;
  bool isolated = false;
};

void on_bare_message(WebKitUserContentManager*, WebKitJavascriptResult* r, gpointer data) {
  auto* c = static_cast<BareContext*>(data);
  char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(r));
  std::string s(text);
  g_free(text);
  if (s.rfind("done:", 0) == 0) {
    auto result = nlohmann::json::parse(s.substr(5));
    *c->times = result["times"].get<std::vector<double>>();
    c->isolated = result.value("isolated", false);
    c->done = true;
    return;
  }
  auto id = nlohmann::json::parse(s)["id"];
  std::string reply = nlohmann::json{{"kind", "reply"}, {"id", id}, {"ok", true}, {"value", "x"}}.dump();
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&b, "{sv}", "m", g_variant_new_string(reply.c_str()));
  webkit_web_view_call_async_javascript_function(c->view, "window.__r(m)", -1, g_variant_builder_end(&b),
                                                 nullptr, nullptr, nullptr, nullptr, nullptr);
}

void BM_engine_bare_round_trip(benchmark::State& state) {
  Server server(nlohmann::json{{"pages", nlohmann::json::object()}}, true);
  std::vector<double> times;
  bool ctx_isolated = false;
  for (auto _ : state) {
    times.clear();
    auto* content = webkit_user_content_manager_new();
    BareContext ctx{nullptr, &times, false, false};
    g_signal_connect(content, "script-message-received::bare", G_CALLBACK(on_bare_message), &ctx);
    webkit_user_content_manager_register_script_message_handler(content, "bare");
    GTlsCertificate* cert = g_tls_certificate_new_from_file(cert_path.c_str(), nullptr);
    if (cert) {
      webkit_web_context_allow_tls_certificate_for_host(webkit_web_context_get_default(), cert, "localhost");
      g_object_unref(cert);
    }
    auto* view =
        WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
    ctx.view = view;
    auto* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show_all(window);
    webkit_web_view_load_uri(view, "https://localhost:8443/bench/bare");
    const auto t0 = Clock::now();
    while (!ctx.done && Clock::now() - t0 < 60s) g_main_context_iteration(nullptr, TRUE);
    gtk_widget_destroy(window);
    g_object_unref(content);
    if (!ctx.done) {
      state.SkipWithError("the bare page did not finish");
      break;
    }
    ctx_isolated = ctx.isolated;
    double total = 0;
    for (double t : times) total += t;
    state.SetIterationTime(total / 1000.0 / static_cast<double>(times.size()));
  }
  state.counters["isolated"] = ctx_isolated;
  report_round_trips(state, times);
  round_trip_us["engine bare"] = {median(times) * 1000.0, percentile(times, 99) * 1000.0};
}

void print_ratios() {
  std::printf("\n--- side by side (medians over the runs above) ---\n");
  std::printf("%-26s %10s %10s %12s\n", "program", "start ms", "PSS MiB", "page area");
  for (const auto& name : {"corvanta", "corvanta@minibrowser-size", "minibrowser", "chromium"})
    if (start_ms.count(name))
      std::printf("%-26s %10.0f %10.1f %7dx%d\n", name, median(start_ms[name]), median(pss_mib[name]),
                  viewports[name].first, viewports[name].second);
  auto ratio = [](std::map<std::string, std::vector<double>>& m, const char* a, const char* b) {
    return m.count(a) && m.count(b) && median(m[b]) > 0 ? median(m[a]) / median(m[b]) : 0.0;
  };
  std::printf("start  corvanta/minibrowser %.2f   corvanta/chromium %.2f\n",
              ratio(start_ms, "corvanta", "minibrowser"), ratio(start_ms, "corvanta", "chromium"));
  std::printf("memory corvanta/minibrowser %.2f (same page area %.2f)   corvanta/chromium %.2f\n",
              ratio(pss_mib, "corvanta", "minibrowser"),
              ratio(pss_mib, "corvanta@minibrowser-size", "minibrowser"),
              ratio(pss_mib, "corvanta", "chromium"));
  for (const auto& [name, v] : round_trip_us)
    std::printf("round trip %-12s median %8.1f us   p99 %8.1f us\n", name.c_str(), v.first, v.second);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    std::string a = argv[i];
    if (a.rfind("--corvanta=", 0) == 0) {
      corvanta_path = a.substr(11);
    } else if (a.rfind("--cert=", 0) == 0) {
      cert_path = a.substr(7);
    } else {
      rest.push_back(argv[i]);
    }
  }
  int rest_count = static_cast<int>(rest.size());
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "no display: run through bench/gtk/run.sh\n");
    return 2;
  }
  char dir[] = "/tmp/corvanta-bench-XXXXXX";
  scratch = mkdtemp(dir);
  for (const auto& which : {"minibrowser", "corvanta", "corvanta@minibrowser-size", "chromium"})
    benchmark::RegisterBenchmark(("start_to_page_load/" + std::string(which)).c_str(),
                                 [which](benchmark::State& s) { BM_start_to_page_load(s, which); })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(5);
  benchmark::RegisterBenchmark("round_trip/page_api", BM_page_api_round_trip)
      ->UseManualTime()
      ->Unit(benchmark::kMicrosecond)
      ->Iterations(1);
  benchmark::RegisterBenchmark("round_trip/engine_bare", BM_engine_bare_round_trip)
      ->UseManualTime()
      ->Unit(benchmark::kMicrosecond)
      ->Iterations(1);
  benchmark::Initialize(&rest_count, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  print_ratios();
  fs::remove_all(scratch);
  return 0;
}
