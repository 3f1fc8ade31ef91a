// Side by side, in one run: the start of corvanta-desktop, WebKitGTK's MiniBrowser and Chromium in app mode
// up to the workspace page's load event, timed by the page's own clock and by the arrival of its report at
// the demo server; the PSS and Pss_Anon of each program's whole process tree once loaded, per process kind;
// cold starts (a fresh profile) and warm ones (the profile the cold start wrote), on all cores and on two,
// interleaved round by round. Then the page API's round trip beside the engine's bare one.
//
// This driver links no WebKit and no GTK: a driver that maps the engine's libraries takes a share of their
// pages and lowers the PSS reported for the WebKit programs. The engine's bare round trip runs in a helper
// program (corvanta_bench_bare_view). Needs a display and a session bus: run it through bench/gtk/run.sh.
//
//   corvanta_gtk_bench [--corvanta=PATH] [--cert=PATH] [--bare-view=PATH] [--rounds=N] [--settle-ms=N]
//                      [--cores=all,two] [--no-starts] [--no-round-trips] [--round-trip-runs=N]
//                      [--also=NAME=PATH[,KEY=VALUE...]]... [--json=PATH]
//
// --also adds another build of the shell (or the same one with other environment values) to the same
// rounds, compared with corvanta; that is how a change is kept or dropped.

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/gtk/renderer_default.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using namespace std::chrono_literals;

struct Options {
  std::string corvanta = CORVANTA_SOURCE_DIR "/build/demo/bin/corvanta-desktop";
  std::string cert = CORVANTA_SOURCE_DIR "/build/demo/demo-cert/cert.pem";
  std::string bare_view;
  std::string json_out;
  int rounds = 5;
  int settle_ms = 1500;
  int round_trip_runs = 3;
  bool starts = true;
  bool round_trips = true;
  std::vector<std::string> cores{"all", "two"};
  std::vector<std::string> also;
} options;

const std::string minibrowser_path = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser";
constexpr int workspace_port = 8443;
const std::string page_url = "https://localhost:" + std::to_string(workspace_port) + "/workspace";
const std::string server_script = CORVANTA_SOURCE_DIR "/demo/workspace/serve.py";
fs::path scratch;

double wall_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

// ---------------------------------------------------------------------------------------------------------
// Processes

pid_t spawn(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
            bool two_cores) {
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    if (two_cores) {
      // What `taskset -c 0,1` does, without a program of its own in the timed start.
      cpu_set_t set;
      CPU_ZERO(&set);
      CPU_SET(0, &set);
      CPU_SET(1, &set);
      sched_setaffinity(0, sizeof set, &set);
    }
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

struct ProcInfo {
  pid_t ppid = 0;
  pid_t session = 0;
};

std::map<pid_t, ProcInfo> processes() {
  std::map<pid_t, ProcInfo> out;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const auto name = entry.path().filename().string();
    if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state;
    ProcInfo info;
    pid_t group;
    rest >> state >> info.ppid >> group >> info.session;
    out[std::stoi(name)] = info;
  }
  return out;
}

// The program's whole tree: its descendants, and whatever left the tree but kept the session it started.
std::vector<pid_t> tree_of(pid_t root) {
  auto all = processes();
  std::vector<pid_t> members{root};
  std::set<pid_t> seen{root};
  for (const auto& [pid, info] : all)
    if (info.session == root && seen.insert(pid).second) members.push_back(pid);
  for (std::size_t i = 0; i < members.size(); ++i)
    for (const auto& [pid, info] : all)
      if (info.ppid == members[i] && seen.insert(pid).second) members.push_back(pid);
  return members;
}

void stop(pid_t pid) {
  kill(-pid, SIGTERM);
  bool reaped = false;
  for (int i = 0; i < 150 && !reaped; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) reaped = true;
    if (!reaped) std::this_thread::sleep_for(20ms);
  }
  for (pid_t member : tree_of(pid)) kill(member, SIGKILL);
  kill(-pid, SIGKILL);
  if (!reaped) waitpid(pid, nullptr, 0);
  std::this_thread::sleep_for(200ms);
}

std::string exe_name(pid_t pid) {
  std::error_code error;
  auto target = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
  return error ? std::string("?") : target.filename().string();
}

std::vector<std::string> command_line(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::vector<std::string> out;
  std::string arg;
  // Chromium rewrites its helpers' command lines as one text with spaces.
  while (std::getline(in, arg, '\0')) {
    std::istringstream words(arg);
    std::string word;
    while (words >> word) out.push_back(word);
  }
  return out;
}

// What a process of a program's tree is: "main" for the program itself, the engine's process names for
// WebKit's helpers, Chromium's process type (a utility by its service).
std::string process_kind(pid_t pid, pid_t root) {
  if (pid == root) return "main";
  const auto exe = exe_name(pid);
  if (exe == "WebKitWebProcess") return "web";
  if (exe == "WebKitNetworkProcess") return "network";
  if (exe == "WebKitGPUProcess") return "gpu";
  std::string type, sub;
  for (const auto& arg : command_line(pid)) {
    if (arg.rfind("--type=", 0) == 0) type = arg.substr(7);
    if (arg.rfind("--utility-sub-type=", 0) == 0) sub = arg.substr(19);
  }
  if (type == "utility" && !sub.empty()) return sub.substr(0, sub.find('.'));
  if (!type.empty()) return type;
  return exe;
}

struct Memory {
  double pss = 0;   // MiB
  double anon = 0;  // MiB
  int count = 0;
};

Memory rollup(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  Memory m;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string key;
    double kib = 0;
    if (!(fields >> key >> kib)) continue;  // the first line names the address range
    if (key == "Pss:") m.pss = kib / 1024.0;
    if (key == "Pss_Anon:") m.anon = kib / 1024.0;
  }
  m.count = 1;
  return m;
}

std::map<std::string, Memory> tree_memory(pid_t root) {
  std::map<std::string, Memory> out;
  for (pid_t pid : tree_of(root)) {
    auto kind = process_kind(pid, root);
    auto m = rollup(pid);
    auto& sum = out[kind];
    sum.pss += m.pss;
    sum.anon += m.anon;
    sum.count += 1;
  }
  return out;
}

// Processes outside the tree that map the program's main library. They take a share of its pages, so the
// PSS read while they run is lower than the program's own; Pss_Anon is not affected. On a shared machine
// (other users' engine processes) the PSS figures come from the samples where there were none.
int foreign_sharers(pid_t root, const std::string& library) {
  auto tree = tree_of(root);
  std::set<pid_t> members(tree.begin(), tree.end());
  int count = 0;
  for (const auto& [pid, info] : processes()) {
    if (members.count(pid) || pid == getpid()) continue;
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::string line;
    while (std::getline(maps, line))
      if (line.find(library) != std::string::npos) {
        ++count;
        break;
      }
  }
  return count;
}

// ---------------------------------------------------------------------------------------------------------
// The demo workspace, with the reports of its pages

bool port_listening(const char* hex_port) {
  std::ifstream tcp("/proc/net/tcp");
  std::string line;
  while (std::getline(tcp, line))
    if (line.find(std::string(":") + hex_port + " ") != std::string::npos &&
        line.find(" 0A ") != std::string::npos)
      return true;
  return false;
}

struct Server {
  explicit Server(const Json& plan, bool isolated) {
    reports = scratch / "reports.jsonl";
    fs::remove(reports);
    auto plan_file = scratch / "plan.json";
    std::ofstream(plan_file) << plan.dump();
    pid = spawn(
        {"/usr/bin/python3", server_script, "--cert", options.cert, "--plan", plan_file.string(), "--report",
         reports.string(), isolated ? "--isolated" : "--port=" + std::to_string(workspace_port)},
        {}, false);
    for (int i = 0; i < 400 && !(port_listening("20FB") && port_listening("20FC")); ++i)
      std::this_thread::sleep_for(25ms);
  }
  ~Server() { stop(pid); }
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  std::vector<Json> read() const {
    std::vector<Json> out;
    std::ifstream in(reports);
    std::string line;
    while (std::getline(in, line)) {
      auto j = Json::parse(line, nullptr, false);
      if (j.is_object()) out.push_back(j);
    }
    return out;
  }
  // The first report with this tag after the first `after` reports.
  // The first report with this tag after `after`; with a port, only one the page of that origin sent.
  std::optional<Json> find(const std::string& tag, std::size_t after, int origin_port = 0) const {
    auto all = read();
    for (std::size_t i = after; i < all.size(); ++i)
      if (all[i].value("tag", "") == tag && (!origin_port || all[i].value("origin_port", 0) == origin_port))
        return all[i];
    return std::nullopt;
  }
  pid_t pid;
  fs::path reports;
};

// ---------------------------------------------------------------------------------------------------------
// The programs

struct Program {
  std::string name;
  std::string family;  // corvanta, minibrowser, chromium
  std::string path;
  std::map<std::string, std::string> env;
  bool minibrowser_size = false;
};

std::vector<Program> programs;
std::map<std::string, std::string> engine_env;  // the renderer setting the shell would choose
std::pair<int, int> minibrowser_viewport{1024, 768};

struct Launch {
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
};

Launch launch_of(const Program& p, const fs::path& home) {
  fs::create_directories(home);
  std::map<std::string, std::string> env = {{"HOME", home.string()},
                                            {"XDG_CONFIG_HOME", (home / "config").string()},
                                            {"XDG_DATA_HOME", (home / "data").string()},
                                            {"XDG_CACHE_HOME", (home / "cache").string()},
                                            {"NO_AT_BRIDGE", "1"}};
  for (const auto& [k, v] : p.env) env[k] = v;
  if (p.family == "corvanta") {
    if (p.minibrowser_size) {
      // The same page area as MiniBrowser's (it keeps its own window size), through the saved window state.
      auto folder = home / "config" / "com.corvanta.workspace";
      fs::create_directories(folder);
      std::ofstream(folder / "window-state.json")
          << Json{{"main", {{"width", minibrowser_viewport.first}, {"height", minibrowser_viewport.second}}}}
                 .dump();
    }
    return {{p.path}, env};
  }
  if (p.family == "minibrowser") {
    for (const auto& [k, v] : engine_env) env.emplace(k, v);
    return {{p.path, "--ignore-tls-errors", page_url}, env};
  }
  return {{p.path, "--app=" + page_url, "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
           "--disable-background-networking", "--disable-component-update", "--disable-sync",
           "--ignore-certificate-errors", "--window-size=1280,820",
           "--user-data-dir=" + (home / "chromium").string()},
          env};
}

struct Sample {
  bool ok = false;
  double page_ms = 0;     // spawn to the load event, by the page's clock
  double arrival_ms = 0;  // spawn to the load report's arrival at the server
  int width = 0, height = 0;
  std::map<std::string, Memory> memory;
  int foreign = 0;  // processes outside the tree sharing the program's library when memory was read
  double pss() const {
    double t = 0;
    for (const auto& [k, m] : memory) t += m.pss;
    return t;
  }
  double anon() const {
    double t = 0;
    for (const auto& [k, m] : memory) t += m.anon;
    return t;
  }
};

Sample start_once(Server& server, const Program& p, const fs::path& home, bool two_cores) {
  auto launch = launch_of(p, home);
  const auto before = server.read().size();
  Sample s;
  const double t0 = wall_ms();
  const auto steady0 = std::chrono::steady_clock::now();
  pid_t pid = spawn(launch.args, launch.env, two_cores);
  std::optional<Json> load;
  while (!load && std::chrono::steady_clock::now() - steady0 < 60s) {
    std::this_thread::sleep_for(2ms);
    // The workspace page's own load: its cross-origin frame reports a load of its own, a little earlier.
    load = server.find("load", before, workspace_port);
  }
  if (load) {
    s.ok = true;
    s.page_ms = load->value("at", 0.0) - t0;
    s.arrival_ms = load->value("received_ms", 0.0) - t0;
    s.width = load->value("width", 0);
    s.height = load->value("height", 0);
    // Memory once loaded, after the same settle for every program.
    std::this_thread::sleep_for(std::chrono::milliseconds(options.settle_ms));
    s.memory = tree_memory(pid);
    s.foreign =
        foreign_sharers(pid, p.family == "chromium" ? "/usr/lib/chromium/chromium" : "libwebkit2gtk-4.1");
  }
  stop(pid);
  return s;
}

// ---------------------------------------------------------------------------------------------------------
// Figures

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  auto index = static_cast<std::size_t>(std::ceil(p / 100.0 * static_cast<double>(v.size())));
  return v[std::min(index == 0 ? 0 : index - 1, v.size() - 1)];
}

// samples[cores][temperature][program][round]
using Runs = std::map<int, Sample>;  // by round
std::map<std::string, std::map<std::string, std::map<std::string, Runs>>> samples;

// Each program's runs, cores by cores, cold before warm, in the order the programs were named.
template <typename Visit>
void for_each_runs(Visit visit) {
  for (const auto& [cores, by_temp] : samples)
    for (const auto& temp : {"cold", "warm"}) {
      if (!by_temp.count(temp)) continue;
      for (const auto& p : programs) {
        auto it = by_temp.at(temp).find(p.name);
        if (it != by_temp.at(temp).end()) visit(cores, temp, p, it->second);
      }
    }
}

using Measure = double (*)(const Sample&);
double page_of(const Sample& s) {
  return s.page_ms;
}
double arrival_of(const Sample& s) {
  return s.arrival_ms;
}
// PSS only from samples that no outside process shared (see foreign_sharers); the others count as missing.
double pss_of(const Sample& s) {
  return s.foreign ? std::nan("") : s.pss();
}
double pss_any_of(const Sample& s) {
  return s.pss();
}
double anon_of(const Sample& s) {
  return s.anon();
}

std::vector<double> values(const Runs& by_round, Measure m) {
  std::vector<double> out;
  for (const auto& [round, s] : by_round)
    if (s.ok && !std::isnan(m(s))) out.push_back(m(s));
  return out;
}

// The ratio of the medians, and the range of the ratios round by round (the same round's two starts).
struct Ratio {
  double of_medians = 0, low = 0, high = 0;
  int rounds = 0;
};

Ratio ratio(const Runs& a, const Runs& b, Measure m) {
  Ratio r;
  const double mb = median(values(b, m));
  if (mb > 0) r.of_medians = median(values(a, m)) / mb;
  std::vector<double> per_round;
  for (const auto& [round, sa] : a) {
    auto it = b.find(round);
    if (sa.ok && it != b.end() && it->second.ok && m(it->second) > 0 && !std::isnan(m(sa)))
      per_round.push_back(m(sa) / m(it->second));
  }
  if (!per_round.empty()) {
    r.low = *std::min_element(per_round.begin(), per_round.end());
    r.high = *std::max_element(per_round.begin(), per_round.end());
    r.rounds = static_cast<int>(per_round.size());
  }
  return r;
}

std::string show(const Ratio& r) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "%.2f (%.2f-%.2f)", r.of_medians, r.low, r.high);
  return buf;
}

// The PSS ratio from unshared samples; from all of them, marked, when either program has none.
std::string show_pss(const Runs& a, const Runs& b) {
  if (!values(a, pss_of).empty() && !values(b, pss_of).empty()) return show(ratio(a, b, pss_of));
  return show(ratio(a, b, pss_any_of)) + " [shared]";
}

void print_starts() {
  std::printf(
      "\n=== start to the page's load: median ms over the rounds (page clock / report arrival) ===\n");
  std::printf("%-5s %-5s %-28s %9s %9s %4s %10s\n", "cores", "start", "program", "page", "arrival", "n",
              "page area");
  for_each_runs([](const std::string& cores, const char* temp, const Program& p, const Runs& runs) {
    int w = 0, h = 0;
    for (const auto& [round, s] : runs)
      if (s.ok) w = s.width, h = s.height;
    std::printf("%-5s %-5s %-28s %9.0f %9.0f %4zu %5dx%d\n", cores.c_str(), temp, p.name.c_str(),
                median(values(runs, page_of)), median(values(runs, arrival_of)), values(runs, page_of).size(),
                w, h);
  });

  std::printf("\n=== memory once loaded: median MiB, PSS / Pss_Anon, whole tree and per process kind ===\n");
  std::printf("(PSS from the samples where no process outside the tree mapped the program's library)\n");
  for_each_runs([](const std::string& cores, const char* temp, const Program& p, const Runs& runs) {
    std::set<std::string> kinds;
    for (const auto& [round, s] : runs)
      for (const auto& [k, m] : s.memory) kinds.insert(k);
    std::printf("%-5s %-5s %-28s total %6.1f / %6.1f (PSS of %zu unshared samples; of all %.1f) |",
                cores.c_str(), temp, p.name.c_str(), median(values(runs, pss_of)),
                median(values(runs, anon_of)), values(runs, pss_of).size(), median(values(runs, pss_any_of)));
    for (const auto& kind : kinds) {
      std::vector<double> pss, anon, count;
      for (const auto& [round, s] : runs) {
        auto k = s.memory.find(kind);
        if (!s.foreign) pss.push_back(k == s.memory.end() ? 0 : k->second.pss);
        anon.push_back(k == s.memory.end() ? 0 : k->second.anon);
        count.push_back(k == s.memory.end() ? 0 : k->second.count);
      }
      std::printf(" %s x%.0f %.1f / %.1f |", kind.c_str(), median(count), median(pss), median(anon));
    }
    std::printf("\n");
  });

  std::printf("\n=== ratios from this run: ratio of the medians (range of the per-round ratios) ===\n");
  for (const auto& [cores, by_temp] : samples)
    for (const auto& temp : {"cold", "warm"}) {
      if (!by_temp.count(temp)) continue;
      const auto& t = by_temp.at(temp);
      auto has = [&](const std::string& n) { return t.count(n) > 0; };
      std::printf("--- %s cores, %s start\n", cores.c_str(), temp);
      for (const char* peer : {"chromium", "minibrowser"}) {
        if (!has("corvanta") || !has(peer)) continue;
        const auto& a = t.at("corvanta");
        const auto& b = t.at(peer);
        std::printf("  corvanta/%-12s start page %s  arrival %s  PSS %s  Pss_Anon %s\n", peer,
                    show(ratio(a, b, page_of)).c_str(), show(ratio(a, b, arrival_of)).c_str(),
                    show_pss(a, b).c_str(), show(ratio(a, b, anon_of)).c_str());
      }
      if (has("corvanta@minibrowser-size") && has("minibrowser")) {
        const auto& a = t.at("corvanta@minibrowser-size");
        const auto& b = t.at("minibrowser");
        std::printf("  corvanta/minibrowser at MiniBrowser's page area: PSS %s  Pss_Anon %s\n",
                    show_pss(a, b).c_str(), show(ratio(a, b, anon_of)).c_str());
      }
      for (const auto& p : programs) {
        if (p.family != "corvanta" || p.name == "corvanta" || p.minibrowser_size || !has(p.name) ||
            !has("corvanta"))
          continue;
        const auto& a = t.at(p.name);
        const auto& b = t.at("corvanta");
        std::printf("  %s/corvanta: start page %s  arrival %s  PSS %s  Pss_Anon %s\n", p.name.c_str(),
                    show(ratio(a, b, page_of)).c_str(), show(ratio(a, b, arrival_of)).c_str(),
                    show_pss(a, b).c_str(), show(ratio(a, b, anon_of)).c_str());
      }
    }
}

Json samples_json() {
  Json out = Json::object();
  for (const auto& [cores, by_temp] : samples)
    for (const auto& [temp, by_program] : by_temp)
      for (const auto& [name, by_round] : by_program)
        for (const auto& [round, s] : by_round) {
          Json kinds = Json::object();
          kinds["foreign_sharers"] = s.foreign;
          for (const auto& [k, m] : s.memory)
            kinds[k] = {{"pss_mib", m.pss}, {"anon_mib", m.anon}, {"count", m.count}};
          out[cores][temp][name].push_back({{"round", round},
                                            {"ok", s.ok},
                                            {"page_ms", s.page_ms},
                                            {"arrival_ms", s.arrival_ms},
                                            {"width", s.width},
                                            {"height", s.height},
                                            {"memory", kinds}});
        }
  return out;
}

// ---------------------------------------------------------------------------------------------------------
// Starts, interleaved: in every round each program starts cold with a fresh profile, then, once all have,
// warm with the profile its cold start wrote; the order turns from round to round.

void run_starts() {
  Server server(Json{{"pages", Json::object()}}, false);
  // One start of each, not counted: libraries into the page cache, MiniBrowser's page area learnt.
  for (const auto& p : programs) {
    if (p.minibrowser_size) continue;
    auto s = start_once(server, p, scratch / ("warm-up-" + p.name), false);
    if (!s.ok)
      std::fprintf(stderr, "warning: %s did not load the page in its warm-up start\n", p.name.c_str());
    if (p.family == "minibrowser" && s.ok) minibrowser_viewport = {s.width, s.height};
  }
  const std::size_t n = programs.size();
  for (int round = 0; round < options.rounds; ++round) {
    auto cores_order = options.cores;
    if (round % 2) std::reverse(cores_order.begin(), cores_order.end());
    for (const auto& cores : cores_order) {
      std::vector<const Program*> order;
      for (std::size_t i = 0; i < n; ++i)
        order.push_back(&programs[(i + static_cast<std::size_t>(round)) % n]);
      for (const auto& temp : {"cold", "warm"})
        for (const Program* p : order) {
          auto home = scratch / (p->name + "-" + cores + "-" + std::to_string(round));
          if (std::string(temp) == "cold") fs::remove_all(home);
          auto s = start_once(server, *p, home, cores == "two");
          if (!s.ok)
            std::fprintf(stderr, "warning: %s (%s cores, %s) did not load the page\n", p->name.c_str(),
                         cores.c_str(), temp);
          samples[cores][temp][p->name][round] = s;
          std::fprintf(
              stderr, "round %d %s %s %-26s page %6.0f ms arrival %6.0f ms PSS %6.1f anon %6.1f MiB\n", round,
              cores.c_str(), temp, p->name.c_str(), s.page_ms, s.arrival_ms, s.pss(), s.anon());
        }
      for (const Program* p : order)
        fs::remove_all(scratch / (p->name + "-" + cores + "-" + std::to_string(round)));
    }
  }
}

// ---------------------------------------------------------------------------------------------------------
// Round trips: the page API's (the shell, 1000 calls timed in the page) beside the engine's bare
// script-message round trip (the helper), run after run, on a cross-origin isolated page for the clock.

struct RoundTrips {
  std::vector<double> page_api, bare;
  bool isolated_page_api = false, isolated_bare = false;
};

RoundTrips run_round_trips() {
  RoundTrips out;
  Server server(Json{{"pages",
                      {{"/workspace",
                        {{{"do", "rtt"}, {"count", 1000}, {"cmd", "plugin:app|name"}, {"after_ms", 500}}}}}}},
                true);
  for (int run = 0; run < options.round_trip_runs; ++run) {
    {
      auto home = scratch / ("rtt-" + std::to_string(run));
      auto launch = launch_of(programs.front(), home);
      const auto before = server.read().size();
      pid_t pid = spawn(launch.args, launch.env, false);
      std::optional<Json> result;
      for (int i = 0; i < 6000 && !result; ++i) {
        std::this_thread::sleep_for(20ms);
        result = server.find("rtt", before);
      }
      stop(pid);
      if (result) {
        auto times = (*result)["times"].get<std::vector<double>>();
        out.page_api.insert(out.page_api.end(), times.begin(), times.end());
        out.isolated_page_api = result->value("isolated", false);
      } else {
        std::fprintf(stderr, "warning: no page API round-trip report\n");
      }
    }
    {
      auto home = scratch / ("bare-" + std::to_string(run));
      fs::create_directories(home);
      auto result_file = home / "result.json";
      std::map<std::string, std::string> env = {{"HOME", home.string()},
                                                {"XDG_CACHE_HOME", (home / "cache").string()},
                                                {"XDG_DATA_HOME", (home / "data").string()},
                                                {"NO_AT_BRIDGE", "1"}};
      for (const auto& [k, v] : engine_env) env.emplace(k, v);
      pid_t pid = spawn({options.bare_view, "--url=https://localhost:8443/bench/bare",
                         "--cert=" + options.cert, "--out=" + result_file.string()},
                        env, false);
      int status = 0;
      for (int i = 0; i < 6000; ++i) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
          pid = 0;
          break;
        }
        std::this_thread::sleep_for(20ms);
      }
      if (pid) stop(pid);
      auto j = Json::parse(std::ifstream(result_file), nullptr, false);
      if (j.is_object()) {
        auto times = j["times"].get<std::vector<double>>();
        out.bare.insert(out.bare.end(), times.begin(), times.end());
        out.isolated_bare = j.value("isolated", false);
      } else {
        std::fprintf(stderr, "warning: no bare round-trip result\n");
      }
    }
  }
  return out;
}

void print_round_trips(const RoundTrips& r) {
  std::printf("\n=== round trip: %d runs of 1000 calls each, pooled (µs) ===\n", options.round_trip_runs);
  auto line = [](const char* name, const std::vector<double>& t, bool isolated) {
    std::printf("%-12s calls %5zu  median %7.1f  p99 %7.1f  (cross-origin isolated clock: %s)\n", name,
                t.size(), median(t) * 1000.0, percentile(t, 99) * 1000.0, isolated ? "yes" : "no");
  };
  line("page API", r.page_api, r.isolated_page_api);
  line("engine bare", r.bare, r.isolated_bare);
  if (!r.bare.empty() && !r.page_api.empty())
    std::printf("page API / engine bare: p99 %.2f   median %.2f   (goal: p99 at most 1.5)\n",
                percentile(r.page_api, 99) / percentile(r.bare, 99), median(r.page_api) / median(r.bare));
}

void parse_also(const std::string& spec) {
  // NAME=PATH[,KEY=VALUE...]
  auto eq = spec.find('=');
  if (eq == std::string::npos) return;
  Program p{spec.substr(0, eq), "corvanta", "", {}, false};
  std::stringstream rest(spec.substr(eq + 1));
  std::string part;
  bool first = true;
  while (std::getline(rest, part, ',')) {
    if (first) {
      p.path = part;
      first = false;
      continue;
    }
    auto e = part.find('=');
    if (e != std::string::npos) p.env[part.substr(0, e)] = part.substr(e + 1);
  }
  programs.push_back(p);
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](const char* prefix) { return a.substr(std::string(prefix).size()); };
    if (a.rfind("--corvanta=", 0) == 0)
      options.corvanta = value("--corvanta=");
    else if (a.rfind("--cert=", 0) == 0)
      options.cert = value("--cert=");
    else if (a.rfind("--bare-view=", 0) == 0)
      options.bare_view = value("--bare-view=");
    else if (a.rfind("--json=", 0) == 0)
      options.json_out = value("--json=");
    else if (a.rfind("--rounds=", 0) == 0)
      options.rounds = std::max(1, std::stoi(value("--rounds=")));
    else if (a.rfind("--settle-ms=", 0) == 0)
      options.settle_ms = std::stoi(value("--settle-ms="));
    else if (a.rfind("--round-trip-runs=", 0) == 0)
      options.round_trip_runs = std::stoi(value("--round-trip-runs="));
    else if (a == "--no-starts")
      options.starts = false;
    else if (a == "--no-round-trips")
      options.round_trips = false;
    else if (a.rfind("--cores=", 0) == 0) {
      options.cores.clear();
      std::stringstream list(value("--cores="));
      std::string c;
      while (std::getline(list, c, ',')) options.cores.push_back(c);
    } else if (a.rfind("--also=", 0) == 0)
      options.also.push_back(value("--also="));
    else {
      std::fprintf(stderr, "unknown argument %s (see the head of bench/gtk/gtk_bench.cpp)\n", a.c_str());
      return 2;
    }
  }
  if (!getenv("DISPLAY")) {
    std::fprintf(stderr, "no display: run through bench/gtk/run.sh\n");
    return 2;
  }
  if (options.bare_view.empty())
    options.bare_view = (fs::path(argv[0]).parent_path() / "corvanta_bench_bare_view").string();
  if (std::thread::hardware_concurrency() < 3)
    options.cores.erase(std::remove(options.cores.begin(), options.cores.end(), "two"), options.cores.end());

  // The renderer settings the shell chooses for itself; MiniBrowser and the bare view get the same ones.
  for (const auto& [name, value] : corvanta::platform::gtk::renderer_defaults(
           corvanta::platform::gtk::list_folder("/dev/dri"), [](const char* name) { return getenv(name); }))
    engine_env[name] = value;

  programs = {{"corvanta", "corvanta", options.corvanta, {}, false},
              {"corvanta@minibrowser-size", "corvanta", options.corvanta, {}, true},
              {"minibrowser", "minibrowser", minibrowser_path, {}, false},
              {"chromium", "chromium", "chromium", {}, false}};
  for (const auto& spec : options.also) parse_also(spec);

  char dir[] = "/tmp/corvanta-bench-XXXXXX";
  scratch = mkdtemp(dir);
  const std::string load_before = load_average();
  std::printf("machine: %u cores; load average before: %s\n", std::thread::hardware_concurrency(),
              load_before.c_str());
  std::printf("GPU render node: %s; MiniBrowser and the bare view run with %s\n",
              engine_env.empty() ? "present (or the user chose the renderer)" : "none",
              engine_env.empty()
                  ? "the engine's default renderer"
                  : "the renderer settings the shell sets (DMA-BUF renderer off, no GL in the UI process)");
  std::printf(
      "rounds: %d interleaved; cold = fresh profile, warm = the profile of the cold start; the OS file "
      "cache is warm for all\n",
      options.rounds);
  std::fflush(stdout);

  if (options.starts) {
    run_starts();
    print_starts();
  }
  if (options.round_trips) print_round_trips(run_round_trips());
  std::printf("\nload average after: %s\n", load_average().c_str());
  if (!options.json_out.empty()) std::ofstream(options.json_out) << samples_json().dump(1);
  fs::remove_all(scratch);
  return 0;
}
