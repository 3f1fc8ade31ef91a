// Side by side, in one run: the start of corvanta-desktop, WebKitGTK's MiniBrowser and Chromium in app mode
// up to the workspace page's load event, timed by the page's own clock and by the arrival of its report at
// the demo server; the PSS and Pss_Anon of each program's whole process tree once loaded, per process kind;
// cold starts (a fresh profile) and warm ones (the profile the cold start wrote), on all cores and on two,
// interleaved round by round. Then the page API's round trip beside the engine's bare one. Then the idle
// cost: corvanta-desktop and Chromium in app mode, in turn, each with the workspace page loaded and idle for
// N minutes shown and N hidden (corvanta's main window closed, which leaves it in the tray; Chromium's window
// unmapped), the whole tree's CPU time and wake-ups (context switches of every thread), by process kind and
// by thread name. Last, a day of use of corvanta-desktop through the page API and the desktop (notifications,
// some clicked, navigations, call windows, tray menu updates, page API calls), its memory at the end beside
// the memory after the first tenth. Every table states the machine's load before and after it.
//
// This driver links no WebKit and no GTK: a driver that maps the engine's libraries takes a share of their
// pages and lowers the PSS reported for the WebKit programs. The engine's bare round trip runs in a helper
// program (corvanta_bench_bare_view). Needs a display and a session bus: run it through bench/gtk/run.sh.
//
//   corvanta_gtk_bench [--source=PATH] [--corvanta=PATH] [--cert=PATH] [--bare-view=PATH] [--rounds=N]
//   [--settle-ms=N]
//                      [--timeline] [--cores=all,two] [--no-starts] [--no-round-trips] [--round-trip-runs=N]
//                      [--no-idle] [--idle-minutes=N] [--idle-seconds=N]
//                      [--no-day] [--day-scale=F] [--day-click-every=N] [--day-only=LIST]
//                      [--also=NAME=PATH[,KEY=VALUE...]]... [--json=PATH]
//
// --idle-minutes sets each of the two idle periods (10; --idle-seconds for short checks). --day-scale scales
// the day of use down (1 = 10,000 notifications, 1,000 navigations, 500 call windows, 10,000 tray menu
// updates, 100,000 page API calls; 0.05 is a twentieth); --day-click-every clicks every Nth notification
// (10); --day-only=LIST does only the activities named (notifications, tray, api, calls; the navigations
// always), which tells which of them a growth comes with.
//
// --timeline first takes the start apart, milestone by milestone, for the shell (and each --also build),
// MiniBrowser and Chromium in app mode, cold and warm, all cores, --rounds times: the processes' own start
// times (/proc), the shell's start marks (its debug lines), the demo server's arrival of each request, and
// the page's navigation, resource and paint timing; the table gives the median of each, in ms since the
// spawn.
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

const std::set<std::string> day_activities{"notifications", "tray", "api", "calls"};

struct Options {
  // The checkout: the demo server and the desktop helpers are its scripts (the working folder by default).
  std::string source = ".";
  std::string corvanta;  // the demo build's program by default
  std::string cert;      // the demo build's certificate by default
  std::string bare_view;
  std::string json_out;
  int rounds = 5;
  int settle_ms = 1500;
  int round_trip_runs = 3;
  bool timeline = false;
  bool starts = true;
  bool round_trips = true;
  bool idle = true;
  int idle_seconds = 600;
  bool day = true;
  double day_scale = 1.0;
  int day_click_every = 10;
  std::set<std::string> day_only = day_activities;
  std::vector<std::string> cores{"all", "two"};
  std::vector<std::string> also;
} options;

const std::string minibrowser_path = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser";
constexpr int workspace_port = 8443;
const std::string page_url = "https://localhost:" + std::to_string(workspace_port) + "/workspace";
std::string server_script, desktop_script, services_script;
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

double load_one_minute() {
  std::ifstream in("/proc/loadavg");
  double one = 0;
  in >> one;
  return one;
}

// The load around a table's measurements. Figures taken while the machine ran more than half its cores'
// worth of other work say more about the machine than about the programs.
struct LoadSpan {
  std::string before, after;
  double highest = 0;
  void begin() {
    before = load_average();
    highest = load_one_minute();
  }
  void end() {
    after = load_average();
    highest = std::max(highest, load_one_minute());
  }
};

void print_load(const LoadSpan& span) {
  const unsigned cores = std::thread::hardware_concurrency();
  std::printf("machine: %u cores; load average (1, 5, 15 min) before: %s, after: %s%s\n", cores,
              span.before.c_str(), span.after.c_str(),
              span.highest > cores / 2.0 ? "  NOT COMPARABLE: load above half the cores" : "");
}

// ---------------------------------------------------------------------------------------------------------
// Processes

pid_t spawn(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
            bool two_cores, const std::string& log_path = "") {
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
    // GLib writes debug lines to standard output: both go to the log when there is one.
    int out = log_path.empty() ? null : open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out < 0 ? null : out, 1);
    dup2(out < 0 ? null : out, 2);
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

// The bare view's own profile folders under home, with the renderer settings the shell chooses for itself.
std::map<std::string, std::string> bare_view_env(const fs::path& home) {
  std::map<std::string, std::string> env = {{"HOME", home.string()},
                                            {"XDG_CACHE_HOME", (home / "cache").string()},
                                            {"XDG_DATA_HOME", (home / "data").string()},
                                            {"NO_AT_BRIDGE", "1"}};
  for (const auto& [k, v] : engine_env) env.emplace(k, v);
  return env;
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
LoadSpan starts_load;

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
  print_load(starts_load);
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
  print_load(starts_load);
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
  print_load(starts_load);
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
  starts_load.begin();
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
  starts_load.end();
}

// ---------------------------------------------------------------------------------------------------------
// The timeline of a start: every milestone that can be seen from outside, in ms since the spawn.

using Marks = std::map<std::string, double>;

// The processes of the tree by their start, from /proc (clock ticks since boot: 10 ms steps at 100 Hz).
void mark_processes(pid_t root, Marks& marks) {
  auto start_of = [](pid_t pid) -> double {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return -1;
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 22 && rest >> field; ++i)
      if (i == 22) return std::stod(field);
    return -1;
  };
  const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
  const double root_start = start_of(root);
  std::map<std::string, int> seen;
  std::vector<std::pair<double, std::string>> started;
  for (pid_t pid : tree_of(root)) {
    if (pid == root) continue;
    double at = start_of(pid);
    if (at < 0) continue;
    std::string kind = process_kind(pid, root);
    started.emplace_back(at, kind);
  }
  std::sort(started.begin(), started.end());
  for (const auto& [at, kind] : started) {
    int n = ++seen[kind];
    marks["process: " + kind + (n > 1 ? " #" + std::to_string(n) : "")] = (at - root_start) * 1000.0 / ticks;
  }
}

// The shell's start marks: "...corvanta-start-DEBUG: HH:MM:SS.mmm: <milestone> at <epoch ms>".
void mark_shell_lines(const fs::path& log, double t0, Marks& marks) {
  std::ifstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    auto head = line.find("corvanta-start-DEBUG: ");
    auto at = line.rfind(" at ");
    if (head == std::string::npos || at == std::string::npos) continue;
    auto text = line.find(": ", head + 22);
    if (text == std::string::npos || text > at) continue;
    marks["shell: " + line.substr(text + 2, at - text - 2)] = std::stod(line.substr(at + 4)) - t0;
  }
}

void mark_page(const Json& timing, double t0, Marks& marks) {
  const double origin = timing.value("origin", 0.0) - t0;
  marks["page: time origin"] = origin;
  auto mark = [&](const std::string& name, const Json& entry, const char* field) {
    double v = entry.value(field, 0.0);
    if (v > 0) marks[name] = origin + v;
  };
  if (timing.contains("navigation") && !timing["navigation"].empty()) {
    const auto& nav = timing["navigation"][0];
    for (const char* f :
         {"fetchStart", "domainLookupStart", "domainLookupEnd", "connectStart", "secureConnectionStart",
          "connectEnd", "requestStart", "responseStart", "responseEnd", "domInteractive",
          "domContentLoadedEventStart", "domComplete", "loadEventStart"})
      mark(std::string("page: document ") + f, nav, f);
  }
  for (const auto& r : timing.value("resources", Json::array())) {
    std::string name = r.value("name", "");
    if (auto q = name.find('?'); q != std::string::npos) name = name.substr(0, q);
    if (auto scheme = name.find("://"); scheme != std::string::npos)
      name = name.substr(name.find('/', scheme + 3));
    mark("page: " + name + " requestStart", r, "requestStart");
    mark("page: " + name + " responseEnd", r, "responseEnd");
  }
  for (const auto& p : timing.value("paints", Json::array()))
    marks["page: " + p.value("name", std::string("paint"))] = origin + p.value("startTime", 0.0);
}

std::optional<Marks> timeline_once(Server& server, const Program& p, const fs::path& home) {
  auto launch = launch_of(p, home);
  if (p.family == "corvanta") launch.env["G_MESSAGES_DEBUG"] = "corvanta-start";
  const auto log = home.string() + ".log";
  const auto before = server.read().size();
  const double t0 = wall_ms();
  const auto steady0 = std::chrono::steady_clock::now();
  pid_t pid = spawn(launch.args, launch.env, false, log);
  std::optional<Json> timing;
  while (!timing && std::chrono::steady_clock::now() - steady0 < 60s) {
    std::this_thread::sleep_for(5ms);
    timing = server.find("timing", before, workspace_port);
  }
  Marks marks;
  if (timing) {
    marks["exec"] = 0;
    mark_processes(pid, marks);
  }
  stop(pid);
  if (!timing) return std::nullopt;
  mark_shell_lines(log, t0, marks);
  mark_page(*timing, t0, marks);
  auto all = server.read();
  for (std::size_t i = before; i < all.size(); ++i) {
    const auto& r = all[i];
    if (r.value("tag", "") == "request") {
      auto name = "server: " + r.value("role", std::string()) + " GET " + r.value("path", std::string());
      if (!marks.count(name)) marks[name] = r.value("received_ms", 0.0) - t0;
    } else if (r.value("tag", "") == "load" && r.value("origin_port", 0) == workspace_port) {
      marks["page: load report sent"] = r.value("at", 0.0) - t0;
      marks["server: load report arrived"] = r.value("received_ms", 0.0) - t0;
    }
  }
  return marks;
}

void run_timeline() {
  LoadSpan load;
  load.begin();
  Server server(Json{{"pages", {{"/workspace", {{{"do", "timing"}}}}}}}, false);
  std::vector<const Program*> chosen;
  for (const auto& p : programs)
    if (!p.minibrowser_size) chosen.push_back(&p);
  // name -> temp -> milestone -> values
  std::map<std::string, std::map<std::string, std::map<std::string, std::vector<double>>>> all;
  for (const Program* p : chosen) (void)timeline_once(server, *p, scratch / ("timeline-warm-up-" + p->name));
  for (int round = 0; round < options.rounds; ++round)
    for (const auto& temp : {"cold", "warm"})
      for (std::size_t i = 0; i < chosen.size(); ++i) {
        // The order turns from round to round, as in the start table.
        const Program* p = chosen[(i + static_cast<std::size_t>(round)) % chosen.size()];
        auto home = scratch / ("timeline-" + p->name + "-" + std::to_string(round));
        if (std::string(temp) == "cold") fs::remove_all(home);
        auto marks = timeline_once(server, *p, home);
        if (!marks) {
          std::fprintf(stderr, "warning: %s (%s) gave no timing report\n", p->name.c_str(), temp);
          continue;
        }
        for (const auto& [k, v] : *marks) all[p->name][temp][k].push_back(v);
      }
  load.end();
  for (const auto& temp : {"cold", "warm"}) {
    std::printf(
        "\nTimeline of a start (%s, all cores), median of %d rounds, ms since the spawn "
        "(process starts in 10 ms steps):\n",
        temp, options.rounds);
    print_load(load);
    // Rows in the order of the first program's medians; the others' own milestones after them.
    std::vector<std::pair<double, std::string>> rows;
    std::set<std::string> listed;
    for (const Program* p : chosen)
      for (const auto& [k, v] : all[p->name][temp])
        if (listed.insert(k).second) rows.emplace_back(median(v) + (p == chosen.front() ? 0 : 1e6), k);
    std::sort(rows.begin(), rows.end());
    std::printf("%-52s", "milestone");
    for (const Program* p : chosen) std::printf(" %14s", p->name.c_str());
    std::printf("\n");
    for (const auto& [order, k] : rows) {
      std::printf("%-52s", k.c_str());
      for (const Program* p : chosen) {
        auto& m = all[p->name][temp];
        auto it = m.find(k);
        if (it == m.end())
          std::printf(" %14s", "-");
        else
          std::printf(" %14.1f", median(it->second));
      }
      std::printf("\n");
    }
  }
  std::fflush(stdout);
}

// ---------------------------------------------------------------------------------------------------------
// Round trips: the page API's (the shell, 1000 calls timed in the page) beside the engine's bare
// script-message round trip (the helper), run after run, on a cross-origin isolated page for the clock.

struct RoundTrips {
  std::vector<double> page_api, bare;
  std::vector<double> page_api_p99, bare_p99;  // run by run
  LoadSpan load;
  bool isolated_page_api = false, isolated_bare = false;
};

RoundTrips run_round_trips() {
  RoundTrips out;
  out.load.begin();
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
        out.page_api_p99.push_back(percentile(times, 99));
        out.isolated_page_api = result->value("isolated", false);
      } else {
        std::fprintf(stderr, "warning: no page API round-trip report\n");
      }
    }
    {
      auto home = scratch / ("bare-" + std::to_string(run));
      fs::create_directories(home);
      auto result_file = home / "result.json";
      pid_t pid = spawn({options.bare_view, "--url=https://localhost:8443/bench/bare",
                         "--cert=" + options.cert, "--out=" + result_file.string()},
                        bare_view_env(home), false);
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
        out.bare_p99.push_back(percentile(times, 99));
        out.isolated_bare = j.value("isolated", false);
      } else {
        std::fprintf(stderr, "warning: no bare round-trip result\n");
      }
    }
  }
  out.load.end();
  return out;
}

void print_round_trips(const RoundTrips& r) {
  std::printf("\n=== round trip: %d runs of 1000 calls each, pooled (µs) ===\n", options.round_trip_runs);
  auto line = [](const char* name, const std::vector<double>& t, bool isolated) {
    std::printf("%-12s calls %5zu  median %7.1f  p99 %7.1f  (cross-origin isolated clock: %s)\n", name,
                t.size(), median(t) * 1000.0, percentile(t, 99) * 1000.0, isolated ? "yes" : "no");
  };
  print_load(r.load);
  line("page API", r.page_api, r.isolated_page_api);
  line("engine bare", r.bare, r.isolated_bare);
  auto range = [](const std::vector<double>& v) {
    char buf[64];
    if (v.empty()) return std::string("-");
    std::snprintf(buf, sizeof buf, "%.1f-%.1f", *std::min_element(v.begin(), v.end()) * 1000.0,
                  *std::max_element(v.begin(), v.end()) * 1000.0);
    return std::string(buf);
  };
  std::printf("p99 run by run (µs): page API %s, engine bare %s\n", range(r.page_api_p99).c_str(),
              range(r.bare_p99).c_str());
  if (!r.bare.empty() && !r.page_api.empty()) {
    const double api = percentile(r.page_api, 99), bare = percentile(r.bare, 99);
    std::printf("page API / engine bare: p99 %.2f   median %.2f   (goal: p99 at most 1.5)\n", api / bare,
                median(r.page_api) / median(r.bare));
    // The page API's p99 is the engine's own noise when it lies within the spread of the bare engine's
    // p99 from run to run in this same run.
    const double bare_high = *std::max_element(r.bare_p99.begin(), r.bare_p99.end());
    std::printf("page API p99 %s the engine's own noise (the bare engine's p99 ranged up to %.1f µs)\n",
                api <= bare_high ? "is within" : "is above", bare_high * 1000.0);
  }
}

// ---------------------------------------------------------------------------------------------------------
// Helpers the idle and day-of-use tables share: a command's output, the desktop services on the bus.

std::string output_of(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buf[512];
    while (std::fgets(buf, sizeof buf, pipe)) out += buf;
    pclose(pipe);
  }
  return out;
}

std::string shell_quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string pid_list(pid_t root) {
  std::string out;
  for (pid_t pid : tree_of(root)) out += (out.empty() ? "" : ",") + std::to_string(pid);
  return out;
}

// The notification server and the tray's watcher the shell talks to, recording what it is sent.
struct DesktopServices {
  DesktopServices() {
    record = scratch / "desktop.jsonl";
    fs::remove(record);
    pid = spawn({"/usr/bin/python3", services_script, record.string()}, {}, false);
    for (int i = 0; i < 200; ++i) {
      if (output_of("gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus "
                    "--method org.freedesktop.DBus.NameHasOwner org.kde.StatusNotifierWatcher 2>/dev/null")
              .find("true") != std::string::npos)
        break;
      std::this_thread::sleep_for(50ms);
    }
    // A notification server the private bus started on demand in an earlier table (for Chromium) holds the
    // name; ours waits in line for it.
    for (int i = 0; i < 100; ++i) {
      const pid_t owner = name_owner_pid("org.freedesktop.Notifications");
      if (owner == pid) break;
      if (owner > 0 && i % 20 == 0) {
        std::fprintf(stderr, "stopping the notification server the bus started (%s, pid %d)\n",
                     exe_name(owner).c_str(), owner);
        kill(owner, SIGTERM);
      }
      std::this_thread::sleep_for(100ms);
    }
    if (name_owner_pid("org.freedesktop.Notifications") != pid)
      std::fprintf(stderr, "warning: the notifications go to another server than the benchmark's\n");
  }
  static pid_t name_owner_pid(const std::string& name) {
    auto out = output_of(
        "gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus "
        "--method org.freedesktop.DBus.GetConnectionUnixProcessID " +
        name + " 2>/dev/null");
    auto at = out.find("uint32 ");  // (uint32 PID,)
    return at == std::string::npos ? 0 : std::atoi(out.c_str() + at + 7);
  }
  ~DesktopServices() { stop(pid); }
  DesktopServices(const DesktopServices&) = delete;
  DesktopServices& operator=(const DesktopServices&) = delete;
  // The entries recorded after the first `from` bytes; `from` moves past them.
  std::vector<Json> read_new(std::streamoff& from) const {
    std::vector<Json> out;
    std::ifstream in(record);
    in.seekg(from);
    std::string line;
    while (std::getline(in, line)) {
      if (in.eof()) break;  // a line still being written
      auto j = Json::parse(line, nullptr, false);
      if (j.is_object()) out.push_back(j);
      from = in.tellg();
    }
    return out;
  }
  void click(unsigned id) const {
    output_of(
        "gdbus call --session --dest org.freedesktop.Notifications --object-path "
        "/org/corvanta/test/Desktop --method org.corvanta.test.Desktop.Click " +
        std::to_string(id) + " default >/dev/null 2>&1");
  }
  pid_t pid;
  fs::path record;
};

// ---------------------------------------------------------------------------------------------------------
// Idle cost: CPU time and wake-ups of every thread of the tree, shown and hidden.

struct ThreadUse {
  std::string kind, name;
  long long cpu_ticks = 0;  // utime + stime
  long long switches = 0;   // voluntary + involuntary context switches
};
using Usage = std::map<std::pair<pid_t, pid_t>, ThreadUse>;  // by (process, thread)

Usage usage_of(pid_t root) {
  Usage out;
  for (pid_t pid : tree_of(root)) {
    const auto kind = process_kind(pid, root);
    std::error_code error;
    const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& entry : fs::directory_iterator(tasks, error)) {
      ThreadUse t;
      t.kind = kind;
      std::ifstream stat(entry.path() / "stat");
      std::string line;
      if (!std::getline(stat, line)) continue;
      auto open = line.find('('), close = line.rfind(')');
      if (open == std::string::npos || close == std::string::npos) continue;
      t.name = line.substr(open + 1, close - open - 1);
      std::istringstream rest(line.substr(close + 2));
      std::vector<std::string> fields;
      std::string f;
      while (rest >> f) fields.push_back(f);
      if (fields.size() < 13) continue;
      t.cpu_ticks = std::stoll(fields[11]) + std::stoll(fields[12]);  // fields 14 and 15 of stat
      std::ifstream status(entry.path() / "status");
      while (std::getline(status, line)) {
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
            line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
          t.switches += std::stoll(line.substr(line.find(':') + 1));
      }
      out[{pid, std::stoi(entry.path().filename().string())}] = t;
    }
  }
  return out;
}

// What the threads used from `a` to `b`; a thread that started in between counts from its start. A thread
// that ended in between is missed (its process's own figures keep only its CPU time).
Usage used_between(const Usage& a, const Usage& b) {
  Usage out;
  for (const auto& [key, t] : b) {
    ThreadUse d = t;
    auto it = a.find(key);
    if (it != a.end()) {
      d.cpu_ticks -= it->second.cpu_ticks;
      d.switches -= it->second.switches;
    }
    out[key] = d;
  }
  return out;
}

struct IdlePeriod {
  Usage used;
  double seconds = 0;
  double cpu_s() const {
    long long ticks = 0;
    for (const auto& [k, t] : used) ticks += t.cpu_ticks;
    return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
  }
  long long switches() const {
    long long n = 0;
    for (const auto& [k, t] : used) n += t.switches;
    return n;
  }
};

struct IdleRun {
  bool ok = false;
  IdlePeriod shown, hidden;
  std::string hide_method;
  int hidden_windows = 0;
  std::vector<std::string> visibility;  // the page's own reports: "visible", "hidden"
  bool alive_hidden = false;
};

IdleRun idle_once(const Program& p) {
  IdleRun r;
  DesktopServices desktop;
  // A window manager, as on a desktop: it is what minimises a window. Without one, a window is unmapped.
  const bool window_manager = fs::exists("/usr/bin/openbox");
  pid_t wm = 0;
  if (window_manager) {
    wm = spawn({"/usr/bin/openbox", "--sm-disable"}, {{"HOME", (scratch / "openbox").string()}}, false);
    std::this_thread::sleep_for(1s);
  }
  Server server(Json{{"pages", {{"/workspace", {{{"do", "watch-visibility"}}}}}}}, false);
  auto home = scratch / ("idle-" + p.name);
  fs::remove_all(home);
  auto launch = launch_of(p, home);
  const auto before = server.read().size();
  pid_t pid = spawn(launch.args, launch.env, false);
  std::optional<Json> load;
  for (int i = 0; i < 600 && !load; ++i) {
    std::this_thread::sleep_for(100ms);
    load = server.find("load", before, workspace_port);
  }
  if (!load) {
    std::fprintf(stderr, "warning: %s did not load the page for the idle run\n", p.name.c_str());
    stop(pid);
    if (wm) stop(wm);
    return r;
  }
  // The start's own work (caches written, the engine's first garbage collections) is not idle.
  std::this_thread::sleep_for(10s);
  auto period = [&](IdlePeriod& out) {
    auto a = usage_of(pid);
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(options.idle_seconds));
    auto b = usage_of(pid);
    out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    out.used = used_between(a, b);
  };
  period(r.shown);
  // corvanta: the main window's close, which hides it to the tray; Chromium has no tray: its window
  // minimised.
  r.hide_method = p.family == "corvanta" ? "close" : window_manager ? "iconify" : "unmap";
  r.hidden_windows = std::atoi(output_of("/usr/bin/python3 " + shell_quoted(desktop_script) + " " +
                                         r.hide_method + " " + pid_list(pid))
                                   .c_str());
  std::this_thread::sleep_for(5s);
  const int still_shown = std::atoi(
      output_of("/usr/bin/python3 " + shell_quoted(desktop_script) + " shown " + pid_list(pid)).c_str());
  if (still_shown)
    std::fprintf(stderr, "warning: %s still shows %d window(s) after the %s\n", p.name.c_str(), still_shown,
                 r.hide_method.c_str());
  period(r.hidden);
  r.alive_hidden = kill(pid, 0) == 0 && waitpid(pid, nullptr, WNOHANG) == 0;
  for (const auto& j : server.read())
    if (j.value("tag", "") == "visibility") r.visibility.push_back(j.value("state", "?"));
  r.ok = true;
  stop(pid);
  if (wm) stop(wm);
  fs::remove_all(home);
  return r;
}

void print_idle_period(const char* what, const IdlePeriod& period) {
  std::map<std::string, std::pair<long long, long long>> by_kind;  // switches, ticks
  std::map<std::pair<std::string, std::string>, std::pair<long long, long long>> by_thread;
  for (const auto& [key, t] : period.used) {
    by_kind[t.kind].first += t.switches;
    by_kind[t.kind].second += t.cpu_ticks;
    auto& th = by_thread[{t.kind, t.name}];
    th.first += t.switches;
    th.second += t.cpu_ticks;
  }
  const double tick = 1.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
  std::printf("    %s: %.0f s, CPU %.2f s (%.2f%% of a core), wake-ups %lld (%.1f/s)\n", what, period.seconds,
              period.cpu_s(), 100.0 * period.cpu_s() / period.seconds, period.switches(),
              static_cast<double>(period.switches()) / period.seconds);
  std::printf("      by process kind (wake-ups/s, CPU s):");
  for (const auto& [kind, v] : by_kind)
    std::printf(" %s %.1f, %.2f |", kind.c_str(), static_cast<double>(v.first) / period.seconds,
                static_cast<double>(v.second) * tick);
  std::printf("\n      threads with the most wake-ups (kind/thread: wake-ups/s, CPU s):");
  std::vector<std::pair<long long, std::string>> top;
  for (const auto& [key, v] : by_thread) {
    char buf[160];
    std::snprintf(buf, sizeof buf, " %s/%s %.1f, %.2f |", key.first.c_str(), key.second.c_str(),
                  static_cast<double>(v.first) / period.seconds, static_cast<double>(v.second) * tick);
    top.push_back({v.first, buf});
  }
  std::sort(top.rbegin(), top.rend());
  for (std::size_t i = 0; i < top.size() && i < 10; ++i) std::printf("%s", top[i].second.c_str());
  std::printf("\n");
}

void run_idle() {
  LoadSpan load;
  load.begin();
  std::map<std::string, IdleRun> runs;
  for (const char* name : {"corvanta", "chromium"})
    for (const auto& p : programs)
      if (p.name == name) {
        std::fprintf(stderr, "idle: %s, %d s shown and %d s hidden\n", name, options.idle_seconds,
                     options.idle_seconds);
        runs[name] = idle_once(p);
      }
  load.end();
  std::printf("\n=== idle with the workspace page loaded: %d s shown, then %d s hidden ===\n",
              options.idle_seconds, options.idle_seconds);
  print_load(load);
  std::printf(
      "(wake-ups: voluntary + involuntary context switches of every thread of the tree; threads that "
      "ended within a period are not counted)\n");
  for (const std::string name : {"corvanta", "chromium"}) {
    if (!runs.count(name)) continue;
    const auto& r = runs[name];
    if (!r.ok) {
      std::printf("  %s: no idle figures (the page did not load)\n", name.c_str());
      continue;
    }
    std::string states;
    for (const auto& v : r.visibility) states += (states.empty() ? "" : " -> ") + v;
    std::printf("  %s: hidden by %s (%d window(s)); %s while hidden; the page's visibilityState: %s\n",
                name.c_str(),
                r.hide_method == "close"     ? "closing the main window (to the tray)"
                : r.hide_method == "iconify" ? "minimising it (openbox)"
                                             : "unmapping it",
                r.hidden_windows, r.alive_hidden ? "running" : "GONE", states.c_str());
    print_idle_period("shown", r.shown);
    print_idle_period("hidden", r.hidden);
  }
  if (runs.count("corvanta") && runs.count("chromium") && runs["corvanta"].ok && runs["chromium"].ok) {
    auto& a = runs["corvanta"];
    auto& b = runs["chromium"];
    auto ratio = [](double x, double y) { return y > 0 ? x / y : std::nan(""); };
    std::printf(
        "  corvanta/chromium: shown CPU %.2f, wake-ups %.2f; hidden CPU %.2f, wake-ups %.2f "
        "(goal: at most 1 on all four)\n",
        ratio(a.shown.cpu_s(), b.shown.cpu_s()),
        ratio(static_cast<double>(a.shown.switches()), static_cast<double>(b.shown.switches())),
        ratio(a.hidden.cpu_s(), b.hidden.cpu_s()),
        ratio(static_cast<double>(a.hidden.switches()), static_cast<double>(b.hidden.switches())));
  }
  std::fflush(stdout);
}

// ---------------------------------------------------------------------------------------------------------
// A day of use: the workspace page does the work in slices, one slice a page load, each ending in a
// navigation inside the workspace; the driver clicks some of the notifications as they are shown and reads
// memory at two checkpoints, while the page waits: after the first tenth of the slices and at the end.

struct DayMemory {
  std::map<std::string, Memory> tree;
  double main_heap = 0;  // MiB: the main process's [heap] Pss
  int foreign = 0;       // processes outside the tree sharing the engine's library (they lower the PSS)
  double pss() const {
    double t = 0;
    for (const auto& [k, m] : tree) t += m.pss;
    return t;
  }
  double anon() const {
    double t = 0;
    for (const auto& [k, m] : tree) t += m.anon;
    return t;
  }
};

DayMemory day_memory(pid_t root) {
  DayMemory out;
  out.tree = tree_memory(root);
  std::ifstream smaps("/proc/" + std::to_string(root) + "/smaps");
  std::string line;
  bool heap = false;
  while (std::getline(smaps, line)) {
    if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') < 17) {
      heap = line.find("[heap]") != std::string::npos;
      continue;
    }
    if (heap && line.rfind("Pss:", 0) == 0) out.main_heap += std::stod(line.substr(4)) / 1024.0;
  }
  out.foreign = foreign_sharers(root, "libwebkit2gtk-4.1");
  return out;
}

// The engine's own cost of the call windows, as the peer of the day's: the bare view keeps one view on a
// page and opens and closes as many windows of their own web view as the day does, and its memory is read
// at the same two checkpoints.
std::map<int, DayMemory> run_bare_churn(int windows) {
  std::map<int, DayMemory> at;
  const auto home = scratch / "bare-churn";
  fs::create_directories(home);
  const auto marks = home / "marks";
  pid_t pid = spawn({options.bare_view, "--url=https://localhost:8443/calls/bare", "--cert=" + options.cert,
                     "--churn=" + std::to_string(windows), "--marks=" + marks.string()},
                    bare_view_env(home), false);
  std::size_t seen = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60 + windows * 2);
  while (at.size() < 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(200ms);
    std::ifstream in(marks);
    std::vector<int> checkpoints;
    std::string word;
    int k = 0;
    while (in >> word >> k) checkpoints.push_back(k);
    for (; seen < checkpoints.size(); ++seen) {
      std::this_thread::sleep_for(4s);  // the view waits 8 s
      at[checkpoints[seen]] = day_memory(pid);
    }
  }
  stop(pid);
  fs::remove_all(home);
  return at;
}

// Growth between two readings of one kind of process, MiB of Pss_Anon.
double anon_growth(const DayMemory& a, const DayMemory& b, const std::string& kind) {
  return (b.tree.count(kind) ? b.tree.at(kind).anon : 0.0) -
         (a.tree.count(kind) ? a.tree.at(kind).anon : 0.0);
}

void run_day() {
  LoadSpan load;
  load.begin();
  const int slices = std::max(10, static_cast<int>(std::lround(1000 * options.day_scale)));
  const int tenth = slices / 10;
  const auto doing = [](const char* activity, int count) {
    return options.day_only.count(activity) ? count : 0;
  };
  Json step = {{"do", "day"},
               {"slices", slices},
               {"checkpoints", {tenth, slices}},
               {"pause_ms", 8000},
               {"notifications", doing("notifications", 10)},
               {"tray_updates", doing("tray", 10)},
               {"api_calls", doing("api", 100)},
               {"call_every", doing("calls", 2)},
               {"call_ms", 300}};
  DesktopServices desktop;
  Server server(Json{{"pages", {{"/workspace", {step}}}}}, false);
  const fs::path home = scratch / "day";
  fs::remove_all(home);
  auto launch = launch_of(programs.front(), home);
  pid_t pid = spawn(launch.args, launch.env, false);
  std::map<int, DayMemory> at;  // by checkpoint slice
  std::streamoff desktop_offset = 0;
  int notifications = 0, clicks = 0, last_slice = -1;
  bool done = false;
  std::size_t seen = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120 + slices * 10);
  while (!done && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(200ms);
    for (const auto& j : desktop.read_new(desktop_offset))
      if (j.value("kind", "") == "notification") {
        ++notifications;
        if (options.day_click_every > 0 && notifications % options.day_click_every == 0) {
          desktop.click(j.value("id", 0u));
          ++clicks;
        }
      }
    auto reports = server.read();
    for (; seen < reports.size(); ++seen) {
      const auto& j = reports[seen];
      const auto tag = j.value("tag", "");
      if (tag == "day-slice") last_slice = j.value("slice", -1);
      if (tag == "day-done") done = true;
      if (tag == "day-checkpoint") {
        const int slice = j.value("slice", -1);
        // Let the slice's last replies and the navigation's work settle; the page waits 8 s.
        std::this_thread::sleep_for(4s);
        at[slice] = day_memory(pid);
        std::fprintf(stderr, "day: checkpoint at slice %d of %d: PSS %.1f MiB, main heap %.1f MiB\n", slice,
                     slices, at[slice].pss(), at[slice].main_heap);
      }
      if (tag == "day-error") std::fprintf(stderr, "day: the page says %s\n", j.dump().c_str());
    }
  }
  const bool alive = kill(pid, 0) == 0 && waitpid(pid, nullptr, WNOHANG) == 0;
  stop(pid);
  fs::remove_all(home);
  // The page opens one on every slice the step's call_every divides.
  const int call_every = step["call_every"].get<int>();
  const int call_windows = call_every ? (slices + call_every - 1) / call_every : 0;
  std::map<int, DayMemory> bare;
  if (call_windows) bare = run_bare_churn(call_windows);
  load.end();

  std::printf("\n=== a day of use of corvanta (scale %.3g): memory at the end / after the first tenth ===\n",
              options.day_scale);
  print_load(load);
  std::printf(
      "work: %d navigations inside the workspace (slices done: %d), %d notifications shown at the server "
      "(%d clicked), %d tray menu updates, %d page API calls, %d call windows%s\n",
      slices, last_slice + 1, notifications, clicks, slices * step["tray_updates"].get<int>(),
      slices * step["api_calls"].get<int>(), call_windows, done ? "" : "  UNFINISHED");
  if (!alive) std::printf("corvanta was GONE at the end\n");
  if (!at.count(tenth) || !at.count(slices)) {
    std::printf("no figures: a checkpoint was not reached\n");
    return;
  }
  const auto& a = at[tenth];
  const auto& b = at[slices];
  std::printf("whole tree PSS %.1f -> %.1f MiB: %.3f, Pss_Anon %.1f -> %.1f MiB: %.3f (goal: at most 1.05)\n",
              a.pss(), b.pss(), b.pss() / a.pss(), a.anon(), b.anon(), b.anon() / a.anon());
  if (a.foreign || b.foreign)
    std::printf(
        "(PSS read while %d and %d processes outside the tree mapped the engine's library: their share "
        "lowers it by a varying amount; Pss_Anon is not affected)\n",
        a.foreign, b.foreign);
  std::printf(
      "main process [heap] Pss %.1f -> %.1f MiB: %.3f; "
      "main Pss_Anon %.1f -> %.1f MiB: %.3f (goal: at most 1.05)\n",
      a.main_heap, b.main_heap, b.main_heap / a.main_heap,
      a.tree.count("main") ? a.tree.at("main").anon : 0.0,
      b.tree.count("main") ? b.tree.at("main").anon : 0.0,
      a.tree.count("main") && a.tree.at("main").anon > 0 ? b.tree.at("main").anon / a.tree.at("main").anon
                                                         : 0.0);
  std::set<std::string> kinds;
  for (const auto& [k, m] : a.tree) kinds.insert(k);
  for (const auto& [k, m] : b.tree) kinds.insert(k);
  std::printf("by process kind, PSS / Pss_Anon MiB, after the first tenth -> at the end:");
  for (const auto& k : kinds) {
    Memory ma = a.tree.count(k) ? a.tree.at(k) : Memory{};
    Memory mb = b.tree.count(k) ? b.tree.at(k) : Memory{};
    std::printf(" %s x%d->x%d %.1f/%.1f -> %.1f/%.1f (%+.1f) |", k.c_str(), ma.count, mb.count, ma.pss,
                ma.anon, mb.pss, mb.anon, mb.pss - ma.pss);
  }
  std::printf("\n");
  if (call_windows) {
    const int between = call_windows - call_windows / 10;
    if (bare.count(call_windows / 10) && bare.count(call_windows)) {
      const auto& ba = bare.at(call_windows / 10);
      const auto& bb = bare.at(call_windows);
      std::printf(
          "the bare engine opening and closing the same %d call windows (corvanta_bench_bare_view --churn), "
          "Pss_Anon growth per window after the first tenth: main %.1f KiB ([heap] %.1f KiB), network "
          "%.1f KiB, web %.1f KiB; corvanta over its whole day, per call window: main %.1f KiB ([heap] %.1f "
          "KiB), network %.1f KiB, web %.1f KiB\n",
          call_windows, anon_growth(ba, bb, "main") * 1024 / between,
          (bb.main_heap - ba.main_heap) * 1024 / between, anon_growth(ba, bb, "network") * 1024 / between,
          anon_growth(ba, bb, "web") * 1024 / between, anon_growth(a, b, "main") * 1024 / between,
          (b.main_heap - a.main_heap) * 1024 / between, anon_growth(a, b, "network") * 1024 / between,
          anon_growth(a, b, "web") * 1024 / between);
    } else {
      std::printf("the bare engine's call windows: no figures (a checkpoint was not reached)\n");
    }
  }
  std::fflush(stdout);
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
    if (a.rfind("--source=", 0) == 0)
      options.source = value("--source=");
    else if (a.rfind("--corvanta=", 0) == 0)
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
    else if (a == "--timeline")
      options.timeline = true;
    else if (a == "--no-starts")
      options.starts = false;
    else if (a == "--no-round-trips")
      options.round_trips = false;
    else if (a == "--no-idle")
      options.idle = false;
    else if (a.rfind("--idle-minutes=", 0) == 0)
      options.idle_seconds = std::max(1, std::stoi(value("--idle-minutes="))) * 60;
    else if (a.rfind("--idle-seconds=", 0) == 0)
      options.idle_seconds = std::max(1, std::stoi(value("--idle-seconds=")));
    else if (a == "--no-day")
      options.day = false;
    else if (a.rfind("--day-scale=", 0) == 0)
      options.day_scale = std::stod(value("--day-scale="));
    else if (a.rfind("--day-click-every=", 0) == 0)
      options.day_click_every = std::stoi(value("--day-click-every="));
    else if (a.rfind("--day-only=", 0) == 0) {
      options.day_only.clear();
      std::stringstream list(value("--day-only="));
      std::string activity;
      while (std::getline(list, activity, ',')) {
        if (!day_activities.count(activity)) {
          std::fprintf(stderr, "unknown activity %s in --day-only\n", activity.c_str());
          return 2;
        }
        options.day_only.insert(activity);
      }
    } else if (a.rfind("--cores=", 0) == 0) {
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
  const fs::path source = fs::absolute(options.source);
  if (options.corvanta.empty()) options.corvanta = (source / "build/demo/bin/corvanta-desktop").string();
  if (options.cert.empty()) options.cert = (source / "build/demo/demo-cert/cert.pem").string();
  server_script = (source / "demo/workspace/serve.py").string();
  desktop_script = (source / "bench/gtk/desktop.py").string();
  services_script = (source / "tests/e2e/desktop_services.py").string();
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
  if (options.starts)
    std::printf(
        "rounds: %d interleaved; cold = fresh profile, warm = the profile of the cold start; the OS file "
        "cache is warm for all\n",
        options.rounds);
  std::fflush(stdout);

  if (options.timeline) run_timeline();
  if (options.starts) {
    run_starts();
    print_starts();
  }
  if (options.round_trips) print_round_trips(run_round_trips());
  if (options.idle) run_idle();
  if (options.day) run_day();
  std::printf("\nload average after: %s\n", load_average().c_str());
  if (!options.json_out.empty()) std::ofstream(options.json_out) << samples_json().dump(1);
  fs::remove_all(scratch);
  return 0;
}
