/*
 * A simulated platform backend for tests, in which the test plays the system, the event loop and
 * clock, the page and the user. Each platform call is written to an operation log, and the test
 * can make any call fail by its exact name. All state lives in one Impl behind a single mutex, and
 * a condition variable signals changes to it. Posted work runs only when the test drains the
 * queue. Spawned tasks run one at a time on a worker thread that run_tasks starts, and sleep_for
 * blocks non-main threads on a virtual clock that only advance moves. Host callbacks are made with
 * the mutex released, so the host can call back into the backend.
 */
#include "platform/sim/sim_backend.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

namespace corvanta::platform::sim {

namespace {

// A test that leaves a thread it waits for stuck must fail, not hang the run.
constexpr auto k_settle_cap = std::chrono::seconds(5);

// Joins the names of set flags with commas, in a fixed order; for example, size and visible set
// gives "size,visible", and no flags set gives an empty string.
std::string flags_text(const WindowStateFlags& flags) {
  std::string out;
  auto add = [&out](bool on, const char* name) {
    if (!on) return;
    if (!out.empty()) out += ',';
    out += name;
  };
  add(flags.size, "size");
  add(flags.position, "position");
  add(flags.maximized, "maximized");
  add(flags.visible, "visible");
  add(flags.decorations, "decorations");
  add(flags.fullscreen, "fullscreen");
  return out;
}

// Gives "none" when there is no menu, otherwise the item ids joined by commas; an empty menu gives
// an empty string, which is distinct from "none".
std::string menu_text(const std::optional<Menu>& menu) {
  if (!menu) return "none";
  std::string out;
  for (std::size_t i = 0; i < menu->items().size(); ++i) {
    if (i > 0) out += ',';
    out += menu->items()[i].id;
  }
  return out;
}

// Passing false as the third argument makes the parse return a discarded value instead of
// throwing; valid JSON that is not an object, such as an array or a number, is also treated as no
// message.
std::optional<Json> parse_message(const std::string& text) {
  Json value = Json::parse(text, nullptr, false);
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  return value;
}

// Used on addresses a test passes in, so a malformed one throws invalid_argument rather than being
// silently skipped.
web::Url parse_or_throw(const std::string& text) {
  auto url = web::parse_url(text);
  if (!url) throw std::invalid_argument("not a URL: " + text);
  return *url;
}

}  // namespace

// Prints {name, target, detail} and appends ", failed" when a forced failure fired, so assertion
// output shows the log in readable form.
std::ostream& operator<<(std::ostream& out, const Op& op) {
  out << '{' << op.name << ", " << op.target << ", " << op.detail;
  if (op.failed) out << ", failed";
  return out << '}';
}

// The backend's whole mutable state; every field is read and written under mutex, except
// main_thread, which is fixed at construction.
struct SimBackend::Impl {
  mutable std::mutex mutex;
  // Signalled on every post, sleep, clock move and worker end.
  std::condition_variable changed;
  // The thread that builds the backend counts as the main thread, so the backend must be
  // constructed on the test's own thread.
  const std::thread::id main_thread = std::this_thread::get_id();
  BackendHost* host = nullptr;

  // Main-queue work, run only by drain (directly or through run_tasks and settle).
  std::deque<std::function<void()>> posts;
  // Spawned work waiting for the single worker thread.
  std::deque<std::function<void()>> tasks;
  // Present while a task runs, or while it is asleep on the clock, until run_tasks joins it;
  // worker_done is set by the thread itself as its last step.
  std::optional<std::thread> worker;
  std::thread::id worker_id;
  bool worker_done = false;

  // One blocked sleep_for call; released turns true once the clock reaches deadline, and the entry
  // stays until its own thread wakes and erases it.
  struct Sleeper {
    std::chrono::milliseconds deadline;
    std::thread::id thread;
    bool released = false;
  };
  // Virtual time that starts at zero and moves only through advance.
  std::chrono::milliseconds clock{0};
  // Each sleep_for call takes a fresh ticket, so map keys stay unique across calls.
  std::map<std::uint64_t, Sleeper> sleepers;  // by ticket, released ones until they leave
  std::uint64_t next_ticket = 1;
  // Set only by the destructor; it wakes every sleeper and stops new sleeps and new worker starts.
  bool shutting_down = false;

  // exited is set by exit, by restart or by the destructor; after that, post refuses work and
  // drain stops.
  bool exited = false;
  bool restarted = false;
  std::optional<int> exit_code;

  std::vector<Op> log;
  // Maps an operation name to the error text that record returns for it; each entry stays until
  // clear_failures.
  std::map<std::string, std::string, std::less<>> failures;

  std::map<std::string, SimWindow, std::less<>> windows;
  std::map<std::string, PageScripts, std::less<>> scripts;
  std::map<std::string, SimTray, std::less<>> trays;
  std::vector<SimNotification> notifications;
  std::vector<std::string> opened;
  std::vector<std::string> schemes;
  // A default monitor is present until the test replaces it or clears it with set_primary_monitor.
  std::optional<Monitor> monitor = Monitor{0, 0, 1920, 1080, 1.0};
  bool primary = true;
  // Held as a Result so the test can make autostart_enabled report an error; set_autostart
  // replaces it with a plain value.
  Result<bool> autostart = false;
  std::string permission = "default";
  // Ids for invoke and invoke_from start at 1 and are shared across all windows.
  std::uint64_t next_call_id = 1;

  // Counts only sleepers not yet released; released entries whose threads have not erased them yet
  // are excluded, which is what settle compares against.
  std::size_t blocked_sleepers() const {
    std::size_t n = 0;
    for (const auto& [ticket, sleeper] : sleepers) n += sleeper.released ? 0 : 1;
    return n;
  }
  // True while the thread has an unreleased sleep; run_tasks uses this to tell that the worker is
  // waiting on the clock.
  bool is_blocked(std::thread::id thread) const {
    for (const auto& [ticket, sleeper] : sleepers) {
      if (sleeper.thread == thread && !sleeper.released) return true;
    }
    return false;
  }

  // Records the operation; the error when the test made it fail. Caller holds the mutex.
  Status record(std::string name, std::string_view target, std::string detail) {
    auto failure = failures.find(name);
    bool failed = failure != failures.end();
    // The op is logged before the error is returned, so failed attempts appear in the log too,
    // marked failed.
    log.push_back(Op{std::move(name), std::string(target), std::move(detail), failed});
    if (failed) return make_error(failure->second);
    return {};
  }

  // Records a window operation and finds its window; nullptr with `status` set on failure.
  SimWindow* window_op(Status& status, std::string name, std::string_view label, std::string detail = {}) {
    // Recording comes first, so a forced failure takes precedence over a missing window, and an
    // unknown label is still logged.
    status = record(std::move(name), label, std::move(detail));
    if (!status) return nullptr;
    auto it = windows.find(label);
    if (it == windows.end()) {
      status = make_error("window not found");
      return nullptr;
    }
    return &it->second;
  }

  // Works like window_op for tray icons, reporting "tray icon not found" for an unknown id.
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

  // Parses each message delivered to the window's page, skipping any that are not JSON objects; an
  // unknown label gives an empty list.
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

SimBackend::SimBackend() : m_impl(std::make_unique<Impl>()) {}

// The order matters here. The destructor marks shutdown and exit so nothing new is queued or
// slept, drops queued work and wakes waiters, releases the lock before destroying the dropped
// work, joins the worker, then waits until every sleeper has erased itself.
SimBackend::~SimBackend() {
  std::unique_lock lock(m_impl->mutex);
  m_impl->shutting_down = true;
  m_impl->exited = true;
  // Dropping queued work breaks the promises a waiting worker holds, so it stops waiting.
  auto dropped = std::move(m_impl->posts);
  // A moved-from deque is valid but unspecified, so it is cleared explicitly.
  m_impl->posts.clear();
  m_impl->tasks.clear();
  m_impl->changed.notify_all();
  lock.unlock();
  dropped.clear();
  // The worker is joined without the lock, because it takes the mutex in its last step.
  if (m_impl->worker) m_impl->worker->join();
  lock.lock();
  // Sleeping threads other than the worker must erase their entries before Impl goes away.
  m_impl->changed.wait(lock, [this] { return m_impl->sleepers.empty(); });
}

// --- The test as the system -------------------------------------------------------------------------------

void SimBackend::fail(std::string op, std::string error) {
  // Every later record of this exact name fails with the error; calling it again for the same name
  // replaces the text.
  std::lock_guard lock(m_impl->mutex);
  m_impl->failures[std::move(op)] = std::move(error);
}

void SimBackend::clear_failures() {
  std::lock_guard lock(m_impl->mutex);
  m_impl->failures.clear();
}

void SimBackend::set_primary_monitor(std::optional<Monitor> monitor) {
  std::lock_guard lock(m_impl->mutex);
  m_impl->monitor = monitor;
}

void SimBackend::second_launch(std::vector<std::string> args, std::string working_directory) {
  // Ignored once the loop has ended, as a real second launch would find no one to forward to.
  (void)post([this, args = std::move(args), cwd = std::move(working_directory)]() mutable {
    // The host is read when the task runs, not when it is queued, so a host attached after posting
    // still receives the launch.
    BackendHost* host = nullptr;
    {
      std::lock_guard lock(m_impl->mutex);
      host = m_impl->host;
    }
    if (host) host->on_second_instance(std::move(args), std::move(cwd));
  });
}

void SimBackend::set_primary_instance(bool primary) {
  std::lock_guard lock(m_impl->mutex);
  // When set to false, acquire_single_instance reports that this process is not the primary
  // instance.
  m_impl->primary = primary;
}

void SimBackend::set_autostart_enabled(Result<bool> enabled) {
  std::lock_guard lock(m_impl->mutex);
  m_impl->autostart = std::move(enabled);
}

void SimBackend::set_notification_permission(std::string state) {
  std::lock_guard lock(m_impl->mutex);
  // Both permission queries return this string as it stands.
  m_impl->permission = std::move(state);
}

// --- The test as the event loop and the clock
// ---------------------------------------------------------------

std::size_t SimBackend::drain() {
  // Each task runs with the mutex released, so it may post more work, and that work runs in the
  // same call; a task that posts one more gives a count of 2.
  std::size_t ran = 0;
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(m_impl->mutex);
      // A task that calls exit stops the loop before the next task, leaving the rest dropped.
      if (m_impl->exited || m_impl->posts.empty()) break;
      task = std::move(m_impl->posts.front());
      m_impl->posts.pop_front();
    }
    task();
    ++ran;
  }
  return ran;
}

// Runs spawned tasks one at a time on the worker while serving the main queue on this thread, and
// returns how many finished. It stops early when the worker blocks in sleep_for; a later call
// waits on that same worker again instead of starting a new one.
std::size_t SimBackend::run_tasks() {
  std::size_t finished = 0;
  for (;;) {
    std::unique_lock lock(m_impl->mutex);
    if (!m_impl->worker) {
      // No new worker starts during shutdown, so the destructor's join has at most one thread to
      // wait for.
      if (m_impl->tasks.empty() || m_impl->shutting_down) break;
      auto task = std::move(m_impl->tasks.front());
      m_impl->tasks.pop_front();
      // Reset before the thread starts, so a true value left by the previous worker does not end
      // the wait at once.
      m_impl->worker_done = false;
      m_impl->worker.emplace([this, task = std::move(task)] {
        task();
        std::lock_guard done_lock(m_impl->mutex);
        m_impl->worker_done = true;
        m_impl->changed.notify_all();
      });
      // Stored so is_blocked can tell when the worker is asleep on the virtual clock.
      m_impl->worker_id = m_impl->worker->get_id();
    }
    // Serve the main queue until the worker ends, or leave it blocked on the virtual clock.
    bool asleep = false;
    for (;;) {
      m_impl->changed.wait(lock, [this] {
        return m_impl->worker_done || (!m_impl->posts.empty() && !m_impl->exited) ||
               m_impl->is_blocked(m_impl->worker_id);
      });
      // Posts are served before checking for the end of the worker, since the worker may be
      // waiting on work it posted to the main queue.
      if (!m_impl->posts.empty() && !m_impl->exited) {
        lock.unlock();
        drain();
        lock.lock();
        continue;
      }
      if (m_impl->worker_done) break;
      // The worker is left running but blocked; pending_tasks still counts it, and advance plus
      // another run_tasks resume it.
      asleep = true;
      break;
    }
    if (asleep) break;
    // Taken out under the lock and joined without it, because the worker may still hold the mutex
    // in its last step.
    auto worker = std::move(*m_impl->worker);
    m_impl->worker.reset();
    lock.unlock();
    worker.join();
    ++finished;
    // Runs anything the finished task posted.
    drain();
  }
  return finished;
}

std::size_t SimBackend::pending_posts() const {
  std::lock_guard lock(m_impl->mutex);
  return m_impl->posts.size();
}

std::size_t SimBackend::pending_tasks() const {
  std::lock_guard lock(m_impl->mutex);
  // A running or sleeping worker counts as one pending task.
  return m_impl->tasks.size() + (m_impl->worker ? 1 : 0);
}

// Releases every sleeper whose deadline is at or before the new time; with sleepers due at 100 and
// 250 and a clock at 0, advance(100) releases only the first.
void SimBackend::advance(std::chrono::milliseconds by) {
  std::lock_guard lock(m_impl->mutex);
  m_impl->clock += by;
  // Released at once, so a settle() right after this does not count a sleeper that has not woken yet.
  for (auto& [ticket, sleeper] : m_impl->sleepers) {
    if (sleeper.deadline <= m_impl->clock) sleeper.released = true;
  }
  m_impl->changed.notify_all();
}

// Drains posts and waits until nothing is posted and at least `sleepers` threads are blocked on
// the clock; it returns false if that state is not reached within k_settle_cap of real time.
// settle(0) returns once the queue is empty.
bool SimBackend::settle(std::size_t sleepers) {
  const auto give_up = std::chrono::steady_clock::now() + k_settle_cap;
  std::unique_lock lock(m_impl->mutex);
  for (;;) {
    bool posted = !m_impl->posts.empty() && !m_impl->exited;
    // Posted work is handled first, because a sleeping thread may be waiting on its result.
    if (!posted && m_impl->blocked_sleepers() >= sleepers) return true;
    if (posted) {
      lock.unlock();
      drain();
      lock.lock();
      continue;
    }
    if (m_impl->changed.wait_until(lock, give_up) == std::cv_status::timeout) {
      // One last check on timeout, so a state reached just as the cap expires still counts.
      return !(!m_impl->posts.empty() && !m_impl->exited) && m_impl->blocked_sleepers() >= sleepers;
    }
  }
}

std::chrono::milliseconds SimBackend::now() const {
  std::lock_guard lock(m_impl->mutex);
  return m_impl->clock;
}

std::size_t SimBackend::sleepers() const {
  std::lock_guard lock(m_impl->mutex);
  return m_impl->blocked_sleepers();
}

bool SimBackend::exited() const {
  std::lock_guard lock(m_impl->mutex);
  return m_impl->exited;
}

std::optional<int> SimBackend::exit_code() const {
  std::lock_guard lock(m_impl->mutex);
  return m_impl->exit_code;
}

bool SimBackend::restarted() const {
  std::lock_guard lock(m_impl->mutex);
  return m_impl->restarted;
}

// --- The test as the page ----------------------------------------------------------------------------------

void SimBackend::page_message(const std::string& label, const std::string& message) {
  // The window's current address is used as the origin, or nullopt if it has none yet; messages
  // for an unknown label are dropped.
  std::optional<web::Url> origin;
  {
    std::lock_guard lock(m_impl->mutex);
    auto it = m_impl->windows.find(label);
    if (it == m_impl->windows.end()) return;
    origin = it->second.url;
  }
  page_message_from(label, std::move(origin), message);
}

// Lets the test claim any origin; the host is called without the lock, so its handler may call
// back into the backend.
void SimBackend::page_message_from(const std::string& label, std::optional<web::Url> origin,
                                   const std::string& message) {
  BackendHost* host = nullptr;
  {
    std::lock_guard lock(m_impl->mutex);
    if (!m_impl->windows.contains(label)) return;
    host = m_impl->host;
  }
  if (host) host->on_page_message(label, origin, message);
}

// Wraps the command as a JSON object with id, cmd and args, sent from the window's current origin;
// the id is used up even if the label is unknown.
std::uint64_t SimBackend::invoke(const std::string& label, const std::string& command, const Json& args) {
  std::uint64_t id = 0;
  {
    std::lock_guard lock(m_impl->mutex);
    id = m_impl->next_call_id++;
  }
  page_message(label, Json{{"id", id}, {"cmd", command}, {"args", args}}.dump());
  return id;
}

std::uint64_t SimBackend::invoke_from(const std::string& label, const std::string& page_url,
                                      const std::string& command, const Json& args) {
  // The address is parsed before an id is taken, so a bad address throws without using one up.
  web::Url origin = parse_or_throw(page_url);
  std::uint64_t id = 0;
  {
    std::lock_guard lock(m_impl->mutex);
    id = m_impl->next_call_id++;
  }
  page_message_from(label, std::move(origin), Json{{"id", id}, {"cmd", command}, {"args", args}}.dump());
  return id;
}

// Finds the first delivered message whose kind is "reply" and whose id matches; a message with no
// kind reads as "" and is skipped.
std::optional<Json> SimBackend::reply_for(const std::string& label, std::uint64_t id) const {
  std::lock_guard lock(m_impl->mutex);
  for (auto& message : m_impl->delivered(label)) {
    if (message.value("kind", "") == "reply" && message.contains("id") && message["id"] == id) return message;
  }
  return std::nullopt;
}

// Uses the same match as reply_for but counts the hits, so a test can check that a call was
// answered exactly once.
std::size_t SimBackend::reply_count(const std::string& label, std::uint64_t id) const {
  std::lock_guard lock(m_impl->mutex);
  std::size_t n = 0;
  for (auto& message : m_impl->delivered(label)) {
    if (message.value("kind", "") == "reply" && message.contains("id") && message["id"] == id) ++n;
  }
  return n;
}

// Returns messages whose kind is "event", in the order they were delivered.
std::vector<Json> SimBackend::events_for(const std::string& label) const {
  std::lock_guard lock(m_impl->mutex);
  std::vector<Json> events;
  for (auto& message : m_impl->delivered(label)) {
    if (message.value("kind", "") == "event") events.push_back(std::move(message));
  }
  return events;
}

// Simulates a navigation the page starts. It returns false for an unknown window, when no host is
// attached, or when on_navigation refuses. When allowed, it updates the address and then reports
// Started followed by Finished.
bool SimBackend::page_navigates(const std::string& label, const std::string& url) {
  web::Url target = parse_or_throw(url);
  BackendHost* host = nullptr;
  {
    std::lock_guard lock(m_impl->mutex);
    if (!m_impl->windows.contains(label)) return false;
    host = m_impl->host;
  }
  if (!host || !host->on_navigation(label, target)) return false;
  {
    std::lock_guard lock(m_impl->mutex);
    // The hook may have closed the window.
    auto it = m_impl->windows.find(label);
    // The navigation was still allowed, so the result is true, but no load events are sent to a
    // window that no longer exists.
    if (it == m_impl->windows.end()) return true;
    it->second.url = target;
  }
  host->on_page_load(label, target, PageLoadStage::Started);
  host->on_page_load(label, target, PageLoadStage::Finished);
  return true;
}

void SimBackend::page_requests_window(const std::string& label, const std::string& url,
                                      WindowFeatures features) {
  web::Url target = parse_or_throw(url);
  BackendHost* host = nullptr;
  {
    std::lock_guard lock(m_impl->mutex);
    if (!m_impl->windows.contains(label)) return;
    host = m_impl->host;
  }
  // The backend creates nothing itself; any new window comes from the host calling create_window.
  if (host) host->on_new_window(label, target, features);
}

// Replays Started and then Finished for the window's current address; nothing happens when the
// window has no address or no host is attached.
void SimBackend::finish_load(const std::string& label) {
  BackendHost* host = nullptr;
  std::optional<web::Url> url;
  {
    std::lock_guard lock(m_impl->mutex);
    auto it = m_impl->windows.find(label);
    if (it == m_impl->windows.end() || !it->second.url) return;
    url = it->second.url;
    host = m_impl->host;
  }
  if (!host) return;
  host->on_page_load(label, *url, PageLoadStage::Started);
  host->on_page_load(label, *url, PageLoadStage::Finished);
}

// --- The test as the user
// ------------------------------------------------------------------------------------

void SimBackend::user_closes(const std::string& label) {
  BackendHost* host = nullptr;
  {
    std::lock_guard lock(m_impl->mutex);
    if (!m_impl->windows.contains(label)) return;
    host = m_impl->host;
  }
  // A handler that returns true keeps the window open; otherwise it is closed through
  // destroy_window, which logs "window.destroy" and can be forced to fail.
  if (host && host->on_close_requested(label)) return;
  {
    std::lock_guard lock(m_impl->mutex);
    // The handler may already have destroyed it.
    if (!m_impl->windows.contains(label)) return;
  }
  (void)destroy_window(label);
}

void SimBackend::user_minimizes(const std::string& label) {
  // A user action, not a platform call, so nothing is logged and no forced failure applies; the
  // window also loses focus.
  std::lock_guard lock(m_impl->mutex);
  auto it = m_impl->windows.find(label);
  if (it == m_impl->windows.end()) return;
  it->second.minimized = true;
  it->second.focused = false;
}

void SimBackend::tray_click(const std::string& tray_id, MouseButton button) {
  BackendHost* host = nullptr;
  {
    std::lock_guard lock(m_impl->mutex);
    if (!m_impl->trays.contains(tray_id)) return;
    host = m_impl->host;
  }
  // The host sees the click before any menu shows.
  if (host)
    host->on_tray_icon_event(tray_id, TrayIconEvent{TrayIconEvent::Kind::Click, button, ButtonState::Up});
  std::lock_guard lock(m_impl->mutex);
  // Looked up again, because the host's handler may have removed the tray.
  auto it = m_impl->trays.find(tray_id);
  if (it == m_impl->trays.end()) return;
  bool opens =
      button == MouseButton::Right || (button == MouseButton::Left && it->second.options.menu_on_left_click);
  // Pushed straight into the log instead of through record, so fail() cannot make it fail.
  if (opens) m_impl->log.push_back(Op{"tray.menu_shown", tray_id, menu_text(it->second.options.menu)});
}

// Only the tray's existence is checked, not whether the item id is in its menu.
void SimBackend::tray_menu_pick(const std::string& tray_id, const std::string& item_id) {
  BackendHost* host = nullptr;
  {
    std::lock_guard lock(m_impl->mutex);
    if (!m_impl->trays.contains(tray_id)) return;
    host = m_impl->host;
  }
  if (host) host->on_tray_menu_item(tray_id, item_id);
}

// The index counts notifications in the order shown; an out-of-range index is ignored, and the
// callback is copied out and called without the lock.
void SimBackend::click_notification(std::size_t index) {
  std::function<void()> on_activate;
  {
    std::lock_guard lock(m_impl->mutex);
    if (index >= m_impl->notifications.size()) return;
    on_activate = m_impl->notifications[index].request.on_activate;
  }
  if (on_activate) on_activate();
}

// --- What happened -----------------------------------------------------------------------------------------

std::vector<Op> SimBackend::ops() const {
  std::lock_guard lock(m_impl->mutex);
  // Returns a copy, so later operations do not change a result already taken.
  return m_impl->log;
}

void SimBackend::clear_ops() {
  std::lock_guard lock(m_impl->mutex);
  // Forced failures stay set; only clear_failures removes them.
  m_impl->log.clear();
}

// Matches on name prefix; for example, "window." selects window.create, window.show and the other
// window operations.
std::vector<Op> SimBackend::ops(std::string_view prefix) const {
  std::lock_guard lock(m_impl->mutex);
  std::vector<Op> out;
  for (const auto& op : m_impl->log) {
    if (op.name.starts_with(prefix)) out.push_back(op);
  }
  return out;
}

// Points into live window state, so later changes show through the pointer, and destroying the
// window invalidates it; nullptr is returned for an unknown label.
const SimWindow* SimBackend::window(const std::string& label) const {
  std::lock_guard lock(m_impl->mutex);
  auto it = m_impl->windows.find(label);
  return it == m_impl->windows.end() ? nullptr : &it->second;
}

const SimTray* SimBackend::tray(const std::string& id) const {
  std::lock_guard lock(m_impl->mutex);
  auto it = m_impl->trays.find(id);
  return it == m_impl->trays.end() ? nullptr : &it->second;
}

std::vector<SimNotification> SimBackend::notifications() const {
  std::lock_guard lock(m_impl->mutex);
  return m_impl->notifications;
}

std::vector<std::string> SimBackend::opened_urls() const {
  std::lock_guard lock(m_impl->mutex);
  return m_impl->opened;
}

std::vector<std::string> SimBackend::registered_schemes() const {
  std::lock_guard lock(m_impl->mutex);
  return m_impl->schemes;
}

// An autostart value the test set as an error reads as off.
bool SimBackend::autostart() const {
  std::lock_guard lock(m_impl->mutex);
  return m_impl->autostart.ok() && m_impl->autostart.value();
}

const PageScripts& SimBackend::scripts_of(const std::string& label) const {
  // Unknown labels get a shared empty PageScripts, so a reference can always be returned.
  static const PageScripts none;
  std::lock_guard lock(m_impl->mutex);
  auto it = m_impl->scripts.find(label);
  return it == m_impl->scripts.end() ? none : it->second;
}

// --- Backend -----------------------------------------------------------------------------------------------

void SimBackend::attach(BackendHost* host, const AppContext&) {
  // The app context is not used by this backend.
  std::lock_guard lock(m_impl->mutex);
  m_impl->host = host;
}

bool SimBackend::is_main_thread() const {
  return std::this_thread::get_id() == m_impl->main_thread;
}

Status SimBackend::post(std::function<void()> task) {
  std::lock_guard lock(m_impl->mutex);
  // Once the loop has ended, nothing is queued, matching a real loop that no longer runs work.
  if (m_impl->exited) return make_error("the event loop has ended");
  m_impl->posts.push_back(std::move(task));
  // Wakes run_tasks and settle so they serve the new work.
  m_impl->changed.notify_all();
  return {};
}

// Calls on_ready, drains once and returns, with no blocking loop; later posts run only through
// drain, run_tasks or settle. The exit code is 0 unless exit was called.
Result<int> SimBackend::run_loop() {
  BackendHost* host = nullptr;
  {
    std::lock_guard lock(m_impl->mutex);
    host = m_impl->host;
  }
  if (!host) return make_error("no host attached to the backend");
  host->on_ready();
  drain();
  std::lock_guard lock(m_impl->mutex);
  return m_impl->exit_code.value_or(0);
}

void SimBackend::exit(int code) {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(m_impl->mutex);
    (void)m_impl->record("app.exit", "", std::to_string(code));
    if (m_impl->exited) return;
    m_impl->exited = true;
    m_impl->exit_code = code;
    // The real loop ends here: what is still queued never runs.
    dropped.swap(m_impl->posts);
    m_impl->changed.notify_all();
  }
  // Released unlocked: what the work held (a page's answer) may call back into the backend.
  dropped.clear();
}

// Shaped like exit, but it marks restarted and leaves exit_code unset, so run_loop then returns 0.
void SimBackend::restart() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(m_impl->mutex);
    (void)m_impl->record("app.restart", "", "");
    if (m_impl->exited) return;
    m_impl->exited = true;
    m_impl->restarted = true;
    dropped.swap(m_impl->posts);
    m_impl->changed.notify_all();
  }
  dropped.clear();
}

// The task is only queued; it runs when run_tasks starts a worker, so no wake-up is sent here.
void SimBackend::spawn(std::function<void()> task) {
  std::lock_guard lock(m_impl->mutex);
  m_impl->tasks.push_back(std::move(task));
}

// Blocks the calling thread until advance moves the virtual clock to the deadline; negative
// durations count as zero. For example, at clock 200, sleep_for(50) waits until the clock reaches
// 250.
void SimBackend::sleep_for(std::chrono::milliseconds duration) {
  // The main thread is the test: blocking it would stop the only thread that can move the clock.
  if (is_main_thread()) return;
  std::unique_lock lock(m_impl->mutex);
  if (m_impl->shutting_down) return;
  std::uint64_t ticket = m_impl->next_ticket++;
  auto deadline = m_impl->clock + std::max(duration, std::chrono::milliseconds(0));
  m_impl->sleepers.emplace(ticket,
                           Impl::Sleeper{deadline, std::this_thread::get_id(), deadline <= m_impl->clock});
  // Lets run_tasks and settle see the new sleeper.
  m_impl->changed.notify_all();
  m_impl->changed.wait(lock, [&] { return m_impl->sleepers.at(ticket).released || m_impl->shutting_down; });
  m_impl->sleepers.erase(ticket);
  // Wakes the destructor, which waits for the sleeper map to empty.
  m_impl->changed.notify_all();
}

Result<bool> SimBackend::acquire_single_instance(std::string_view identifier,
                                                 const std::vector<std::string>& args,
                                                 std::string_view working_directory) {
  std::lock_guard lock(m_impl->mutex);
  std::string detail(working_directory);
  // The detail is the working directory followed by each argument, separated by spaces.
  for (const auto& arg : args) detail += ' ' + arg;
  if (auto status = m_impl->record("single_instance.acquire", identifier, std::move(detail)); !status) {
    return std::move(status).take_error();
  }
  return m_impl->primary;
}

Status SimBackend::create_window(const WindowOptions& options, const PageScripts& scripts) {
  std::lock_guard lock(m_impl->mutex);
  const std::string& label = options.spec.label;
  std::string href = options.spec.url ? std::string(options.spec.url->href()) : std::string();
  if (auto status = m_impl->record("window.create", label, href); !status) return status;
  // The duplicate check comes after logging, so a rejected create still appears in the log.
  if (m_impl->windows.contains(label))
    return make_error("a window with the label `" + label + "` already exists");
  SimWindow window;
  window.options = options;
  window.url = options.spec.url;
  window.visible = options.spec.visible;
  // Only a window that is both visible and asked to take focus starts focused.
  window.focused = options.spec.visible && options.spec.focus;
  m_impl->windows.emplace(label, std::move(window));
  // Page scripts are stored by label, separately from the window, and removed with it.
  m_impl->scripts[label] = scripts;
  return {};
}

Status SimBackend::destroy_window(std::string_view label) {
  BackendHost* host = nullptr;
  {
    std::lock_guard lock(m_impl->mutex);
    Status status;
    if (!m_impl->window_op(status, "window.destroy", label)) return status;
    // window_op has already confirmed that the label exists, so find cannot return end here.
    m_impl->windows.erase(m_impl->windows.find(label));
    m_impl->scripts.erase(std::string(label));
    host = m_impl->host;
  }
  // The host is told after the lock is released, so its handler may call back into the backend.
  if (host) host->on_destroyed(label);
  return {};
}

Status SimBackend::show_window(std::string_view label) {
  std::lock_guard lock(m_impl->mutex);
  Status status;
  if (auto* window = m_impl->window_op(status, "window.show", label)) window->visible = true;
  return status;
}

Status SimBackend::hide_window(std::string_view label) {
  std::lock_guard lock(m_impl->mutex);
  Status status;
  if (auto* window = m_impl->window_op(status, "window.hide", label)) {
    window->visible = false;
    window->focused = false;
  }
  return status;
}

Status SimBackend::unminimize_window(std::string_view label) {
  std::lock_guard lock(m_impl->mutex);
  Status status;
  if (auto* window = m_impl->window_op(status, "window.unminimize", label)) window->minimized = false;
  return status;
}

Status SimBackend::focus_window(std::string_view label) {
  std::lock_guard lock(m_impl->mutex);
  Status status;
  if (auto* window = m_impl->window_op(status, "window.focus", label)) {
    // Clears focus on every window first, so at most one window is focused.
    for (auto& [other_label, other] : m_impl->windows) other.focused = false;
    window->focused = true;
  }
  return status;
}

// Updates only the stored address: no load events are sent and the host is not notified.
Status SimBackend::navigate_window(std::string_view label, const web::Url& url) {
  std::lock_guard lock(m_impl->mutex);
  Status status;
  if (auto* window = m_impl->window_op(status, "window.navigate", label, std::string(url.href()))) {
    window->url = url;
  }
  return status;
}

Status SimBackend::request_attention(std::string_view label, std::optional<AttentionType> type) {
  // Gives "none", "critical" or "informational" for the log; an empty type clears the stored
  // attention.
  std::string detail = !type ? "none" : *type == AttentionType::Critical ? "critical" : "informational";
  std::lock_guard lock(m_impl->mutex);
  Status status;
  if (auto* window = m_impl->window_op(status, "window.attention", label, std::move(detail))) {
    window->attention = type;
  }
  return status;
}

Status SimBackend::set_overlay_icon(std::string_view label, const std::optional<Image>& icon,
                                    std::optional<std::uint32_t> count) {
  // The detail is the icon's size as "WxH", or "none"; the count is stored independently of the
  // icon.
  std::string detail =
      icon ? std::to_string(icon->width()) + "x" + std::to_string(icon->height()) : std::string("none");
  std::lock_guard lock(m_impl->mutex);
  Status status;
  if (auto* window = m_impl->window_op(status, "window.overlay", label, std::move(detail))) {
    window->overlay = icon;
    window->overlay_count = count;
  }
  return status;
}

Status SimBackend::deliver_to_page(std::string_view label, std::string_view message) {
  std::lock_guard lock(m_impl->mutex);
  Status status;
  if (auto* window = m_impl->window_op(status, "page.deliver", label, std::string(message))) {
    // Stored raw and parsed only when read, so a non-JSON message is kept but never seen by
    // reply_for or events_for.
    window->delivered.emplace_back(message);
  }
  return status;
}

std::optional<web::Url> SimBackend::window_url(std::string_view label) {
  std::lock_guard lock(m_impl->mutex);
  auto it = m_impl->windows.find(label);
  if (it == m_impl->windows.end()) return std::nullopt;
  return it->second.url;
}

std::optional<Monitor> SimBackend::primary_monitor() {
  std::lock_guard lock(m_impl->mutex);
  return m_impl->monitor;
}

Status SimBackend::restore_window_state(std::string_view label, const WindowStateFlags& flags) {
  std::lock_guard lock(m_impl->mutex);
  Status status;
  // Only logged, and it fails for an unknown window; no window state changes.
  m_impl->window_op(status, "window_state.restore", label, flags_text(flags));
  return status;
}

Status SimBackend::save_window_state(std::string_view label, const WindowStateFlags& flags) {
  std::lock_guard lock(m_impl->mutex);
  Status status;
  // Only logged, like restore_window_state; nothing is actually saved.
  m_impl->window_op(status, "window_state.save", label, flags_text(flags));
  return status;
}

Status SimBackend::check_image(const Image& image) {
  std::lock_guard lock(m_impl->mutex);
  return m_impl->record("image.check", "",
                        std::to_string(image.width()) + "x" + std::to_string(image.height()));
}

Status SimBackend::check_menu_op(std::string_view op) {
  std::lock_guard lock(m_impl->mutex);
  // The op name is prefixed with "menu.", so forcing a failure takes the prefixed name.
  return m_impl->record("menu." + std::string(op), "", "");
}

Status SimBackend::create_tray(const TrayIconOptions& options) {
  std::lock_guard lock(m_impl->mutex);
  if (auto status = m_impl->record("tray.create", options.id, ""); !status) return status;
  // A duplicate id is rejected after it is logged.
  if (m_impl->trays.contains(options.id))
    return make_error("a tray icon with the id `" + options.id + "` already exists");
  m_impl->trays.emplace(options.id, SimTray{options});
  return {};
}

Status SimBackend::set_tray_tooltip(std::string_view id, const std::optional<std::string>& tooltip) {
  std::lock_guard lock(m_impl->mutex);
  Status status;
  // A cleared tooltip is logged as "none".
  if (auto* tray = m_impl->tray_op(status, "tray.tooltip", id, tooltip.value_or("none"))) {
    tray->options.tooltip = tooltip;
  }
  return status;
}

Status SimBackend::set_tray_menu(std::string_view id, const std::optional<Menu>& menu) {
  std::lock_guard lock(m_impl->mutex);
  Status status;
  if (auto* tray = m_impl->tray_op(status, "tray.menu", id, menu_text(menu))) tray->options.menu = menu;
  return status;
}

Status SimBackend::register_scheme(std::string_view scheme, std::string_view identifier) {
  std::lock_guard lock(m_impl->mutex);
  if (auto status = m_impl->record("scheme.register", scheme, std::string(identifier)); !status)
    return status;
  // Each call appends, so registering the same scheme twice lists it twice; the identifier appears
  // only in the log.
  m_impl->schemes.emplace_back(scheme);
  return {};
}

Status SimBackend::show_notification(std::string_view identifier, const NotificationRequest& request) {
  std::lock_guard lock(m_impl->mutex);
  if (auto status = m_impl->record("notification.show", identifier, request.title); !status) return status;
  // Kept with its identifier so click_notification can find the request's callback by position.
  m_impl->notifications.push_back(SimNotification{std::string(identifier), request});
  return {};
}

Result<std::string> SimBackend::notification_permission() {
  std::lock_guard lock(m_impl->mutex);
  if (auto status = m_impl->record("notification.permission", "", m_impl->permission); !status) {
    return std::move(status).take_error();
  }
  return m_impl->permission;
}

Result<std::string> SimBackend::request_notification_permission() {
  std::lock_guard lock(m_impl->mutex);
  if (auto status = m_impl->record("notification.request_permission", "", m_impl->permission); !status) {
    return std::move(status).take_error();
  }
  return m_impl->permission;
}

Status SimBackend::open_url(std::string_view url) {
  std::lock_guard lock(m_impl->mutex);
  if (auto status = m_impl->record("opener.open", "", std::string(url)); !status) return status;
  m_impl->opened.emplace_back(url);
  return {};
}

Result<bool> SimBackend::autostart_enabled() {
  std::lock_guard lock(m_impl->mutex);
  if (auto status = m_impl->record("autostart.query", "", ""); !status) return std::move(status).take_error();
  // Returns the stored Result as it stands, which may itself be an error the test set.
  return m_impl->autostart;
}

Status SimBackend::set_autostart(bool enabled, const std::vector<std::string>& args) {
  std::lock_guard lock(m_impl->mutex);
  std::string detail = enabled ? "on" : "off";
  for (const auto& arg : args) detail += ' ' + arg;
  // The arguments appear only in the log detail and are not stored.
  if (auto status = m_impl->record("autostart.set", "", std::move(detail)); !status) return status;
  m_impl->autostart = enabled;
  return {};
}

}  // namespace corvanta::platform::sim
