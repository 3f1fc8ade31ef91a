/*
 * Keeps the simulated backend's state behind one mutex, with helpers that the facility files call
 * while holding it. A backend operation takes the lock and calls record(), which logs an Op and
 * checks the failure table. Window and tray operations go through window_op or tray_op, which also
 * look up the target. The condition variable is shared by the test thread, the worker and any
 * sleeping threads. Sleepers are keyed by ticket and count as blocked until they are released.
 */
#pragma once
// The simulated backend's state, shared by its facility files. Internal to platform/sim.

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/sim/sim_backend.h"

namespace corvanta::platform::sim {

// Builds the detail text for tray.menu from the top-level item ids only, so items "open" and
// "quit" give "open,quit". A menu with no items gives the empty string, which is not the same as
// "none" for no menu.
inline std::string menu_text(const std::optional<Menu>& menu) {
  if (!menu) return "none";
  std::string out;
  for (std::size_t i = 0; i < menu->items().size(); ++i) {
    if (i > 0) out += ',';
    out += menu->items()[i].id;
  }
  return out;
}

// The false flag makes parse return a discarded value instead of throwing. Anything that is not a
// JSON object, such as a bare string or an array, counts as no message.
inline std::optional<Json> parse_message(const std::string& text) {
  Json value = Json::parse(text, nullptr, false);
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  return value;
}

struct SimBackend::Impl {
  mutable std::mutex mutex;
  // Signalled on every post, sleep, clock move and worker end.
  std::condition_variable changed;
  // Taken from the thread that constructs Impl, so that thread is the one treated as main.
  const std::thread::id main_thread = std::this_thread::get_id();
  BackendHost* host = nullptr;

  std::deque<std::function<void()>> posts;
  std::deque<std::function<void()>> tasks;
  std::optional<std::thread> worker;
  std::thread::id worker_id;
  bool worker_done = false;

  struct Sleeper {
    std::chrono::milliseconds deadline;
    std::thread::id thread;
    bool released = false;
  };
  // Virtual time in milliseconds, starting at zero; sleeper deadlines are measured against it.
  std::chrono::milliseconds clock{0};
  std::map<std::uint64_t, Sleeper> sleepers;  // by ticket, released ones until they leave
  // Tickets start at 1 and only grow, so map order is the order in which the sleepers arrived.
  std::uint64_t next_ticket = 1;
  bool shutting_down = false;

  bool exited = false;
  bool restarted = false;
  std::optional<int> exit_code;

  std::vector<Op> log;
  std::map<std::string, std::string, std::less<>> failures;

  std::map<std::string, SimWindow, std::less<>> windows;
  std::map<std::string, PageScripts, std::less<>> scripts;
  std::map<std::string, SimTray, std::less<>> trays;
  std::vector<SimNotification> notifications;
  std::vector<std::string> opened;
  std::vector<std::string> schemes;
  std::optional<Monitor> monitor = Monitor{0, 0, 1920, 1080, 1.0, MonitorArea{0, 0, 1920, 1080}};
  bool primary = true;
  Result<bool> autostart = false;
  std::string permission = "default";
  std::uint64_t next_call_id = 1;

  // Released sleepers stay in the map until their thread removes them, so they are skipped here.
  // For example, three entries with one released count as 2.
  std::size_t blocked_sleepers() const {
    std::size_t n = 0;
    for (const auto& [ticket, sleeper] : sleepers) n += sleeper.released ? 0 : 1;
    return n;
  }
  bool is_blocked(std::thread::id thread) const {
    for (const auto& [ticket, sleeper] : sleepers) {
      if (sleeper.thread == thread && !sleeper.released) return true;
    }
    return false;
  }

  // Records the operation; the error when the test made it fail. Caller holds the mutex.
  Status record(std::string name, std::string_view target, std::string detail) {
    // The lookup uses the exact operation name and happens before the name is moved into the log.
    auto failure = failures.find(name);
    bool failed = failure != failures.end();
    // The operation is logged even when it fails, so the test sees every attempt.
    log.push_back(Op{std::move(name), std::string(target), std::move(detail), failed});
    if (failed) return make_error(failure->second);
    return {};
  }

  // Records a window operation and finds its window; nullptr with `status` set on failure.
  SimWindow* window_op(Status& status, std::string name, std::string_view label, std::string detail = {}) {
    // The operation is recorded before the lookup. An unknown label is therefore logged as not
    // failed yet returns "window not found", while a scripted failure returns before any lookup.
    status = record(std::move(name), label, std::move(detail));
    if (!status) return nullptr;
    auto it = windows.find(label);
    if (it == windows.end()) {
      status = make_error("window not found");
      return nullptr;
    }
    return &it->second;
  }

  SimTray* tray_op(Status& status, std::string name, std::string_view id, std::string detail = {}) {
    status = record(std::move(name), id, std::move(detail));
    if (!status) return nullptr;
    auto it = trays.find(id);
    if (it == trays.end()) {
      status = make_error("tray icon not found");
      return nullptr;
    }
    return &it->second;
  }

  // Delivered texts that are not JSON objects are skipped, so callers only ever see parsed object
  // messages.
  std::vector<Json> delivered(const std::string& label) const {
    std::vector<Json> out;
    auto it = windows.find(label);
    if (it == windows.end()) return out;
    for (const auto& text : it->second.delivered) {
      if (auto message = parse_message(text)) out.push_back(std::move(*message));
    }
    return out;
  }
};
}  // namespace corvanta::platform::sim
