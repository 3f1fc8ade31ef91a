// The test's side of the simulated backend: the system, the loop and clock, the page and the user it plays,
// and what it reads back.

#include "platform/sim/sim_impl.h"

#include <algorithm>
#include <stdexcept>

namespace corvanta::platform::sim {

namespace {

// A test that leaves a thread it waits for stuck must fail, not hang the run.
constexpr auto k_settle_cap = std::chrono::seconds(5);

// A malformed URL throws std::invalid_argument naming the text, so a bad test input fails loudly
// instead of being dropped.
web::Url parse_or_throw(const std::string& text) {
  auto url = web::parse_url(text);
  if (!url) throw std::invalid_argument("not a URL: " + text);
  return *url;
}

}  // namespace

// Prints the name, target and detail in braces, with ", failed" appended when the failed flag is
// set.
std::ostream& operator<<(std::ostream& out, const Op& op) {
  out << '{' << op.name << ", " << op.target << ", " << op.detail;
  if (op.failed) out << ", failed";
  return out << '}';
}

// --- The test as the system -------------------------------------------------------------------------------

void SimBackend::fail(std::string op, std::string error) {
  std::lock_guard lock(m_impl->mutex);
  // There is one message per operation name; a later call for the same name replaces the earlier
  // message.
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
    // The host is read when the posted task runs on the loop, not when the launch is simulated.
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
  m_impl->primary = primary;
}

// An error stored here is what autostart_enabled later returns, and autostart() then reads as
// false.
void SimBackend::set_autostart_enabled(Result<bool> enabled) {
  std::lock_guard lock(m_impl->mutex);
  m_impl->autostart = std::move(enabled);
}

void SimBackend::set_notification_permission(std::string state) {
  std::lock_guard lock(m_impl->mutex);
  m_impl->permission = std::move(state);
}

// --- The test as the event loop and the clock
// ---------------------------------------------------------------

std::size_t SimBackend::drain() {
  // Runs posted tasks one at a time with the lock released during each, so a task may call back
  // into the backend or post more work, which runs in this same call. Returns how many ran.
  std::size_t ran = 0;
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(m_impl->mutex);
      // Checked before every task, so a task that calls exit stops the rest of the queue from
      // running.
      if (m_impl->exited || m_impl->posts.empty()) break;
      task = std::move(m_impl->posts.front());
      m_impl->posts.pop_front();
    }
    task();
    ++ran;
  }
  return ran;
}

// Runs queued worker tasks one by one on a single worker thread and serves the main queue while
// each runs. Returns how many finished, and stops without joining when the worker is left blocked
// in sleep_for.
std::size_t SimBackend::run_tasks() {
  std::size_t finished = 0;
  for (;;) {
    std::unique_lock lock(m_impl->mutex);
    // A worker left asleep by an earlier call is still set, so this call resumes waiting for it
    // instead of starting the next task.
    if (!m_impl->worker) {
      if (m_impl->tasks.empty() || m_impl->shutting_down) break;
      auto task = std::move(m_impl->tasks.front());
      m_impl->tasks.pop_front();
      // Reset before the thread starts, so the wait below cannot see the previous worker's flag.
      m_impl->worker_done = false;
      m_impl->worker.emplace([this, task = std::move(task)] {
        task();
        std::lock_guard done_lock(m_impl->mutex);
        m_impl->worker_done = true;
        m_impl->changed.notify_all();
      });
      m_impl->worker_id = m_impl->worker->get_id();
    }
    // Serve the main queue until the worker ends, or leave it blocked on the virtual clock.
    bool asleep = false;
    for (;;) {
      // Wakes when the worker finished, when work was posted to a live loop, or when the worker
      // sleeps on the virtual clock. Posted work is served first, so a worker waiting for the main
      // thread can go on.
      m_impl->changed.wait(lock, [this] {
        return m_impl->worker_done || (!m_impl->posts.empty() && !m_impl->exited) ||
               m_impl->is_blocked(m_impl->worker_id);
      });
      if (!m_impl->posts.empty() && !m_impl->exited) {
        lock.unlock();
        drain();
        lock.lock();
        continue;
      }
      if (m_impl->worker_done) break;
      // Asleep: return with the worker still set; after advance releases it, a later call goes on
      // waiting for it.
      asleep = true;
      break;
    }
    if (asleep) break;
    // The thread is moved out under the lock and joined unlocked, because the worker's last step
    // takes the mutex; joining while holding it would deadlock.
    auto worker = std::move(*m_impl->worker);
    m_impl->worker.reset();
    lock.unlock();
    worker.join();
    ++finished;
    // Drains anything the task posted just before it ended.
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
  // A running or sleeping worker counts as one task.
  return m_impl->tasks.size() + (m_impl->worker ? 1 : 0);
}

void SimBackend::advance(std::chrono::milliseconds by) {
  std::lock_guard lock(m_impl->mutex);
  m_impl->clock += by;
  // Released at once, so a settle() right after this does not count a sleeper that has not woken yet.
  for (auto& [ticket, sleeper] : m_impl->sleepers) {
    // E.g. with the clock at 100 ms, a sleeper with a 150 ms deadline is released by advance(50),
    // since 150 <= 150.
    if (sleeper.deadline <= m_impl->clock) sleeper.released = true;
  }
  m_impl->changed.notify_all();
}

// Drains the main queue until it stays empty and at least `sleepers` threads are blocked in
// sleep_for, giving up after k_settle_cap of real time. E.g. settle(1) returns true once one
// worker sleeps with nothing posted.
bool SimBackend::settle(std::size_t sleepers) {
  const auto give_up = std::chrono::steady_clock::now() + k_settle_cap;
  std::unique_lock lock(m_impl->mutex);
  for (;;) {
    bool posted = !m_impl->posts.empty() && !m_impl->exited;
    // With zero sleepers asked for, an empty queue is enough, so settle(0) returns at once.
    if (!posted && m_impl->blocked_sleepers() >= sleepers) return true;
    if (posted) {
      lock.unlock();
      drain();
      lock.lock();
      continue;
    }
    if (m_impl->changed.wait_until(lock, give_up) == std::cv_status::timeout) {
      // On timeout the conditions are checked once more, and false means the test left something
      // stuck.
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
  std::string href;
  {
    std::lock_guard lock(m_impl->mutex);
    auto it = m_impl->windows.find(label);
    if (it == m_impl->windows.end()) return;
    // The committed address is used, so the message passes the committed-document check as coming
    // from the current page.
    href = it->second.document.href();
  }
  page_message_as(label, href, message);
}

void SimBackend::page_message_as(const std::string& label, const std::string& href,
                                 const std::string& message) {
  BackendHost* host = nullptr;
  std::optional<web::Url> origin;
  {
    std::lock_guard lock(m_impl->mutex);
    auto it = m_impl->windows.find(label);
    if (it == m_impl->windows.end()) return;
    SimWindow& window = it->second;
    // While a load is pending the web view already shows its target address, so that is what
    // from_committed compares against.
    const std::string current(window.loading ? window.loading->href() : window.document.href());
    // Nobody is left to answer a replaced page.
    if (!window.document.from_committed(href, current)) return;
    // May be nullopt before the first commit or when the committed address does not parse.
    origin = window.document.url();
    host = m_impl->host;
  }
  // The host is called without the lock, so its handler may call back into the backend.
  if (host) host->on_page_message(label, origin, message);
}

// Skips the committed-document check and takes the given origin as is; it only needs the window to
// exist.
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

// Ids come from one counter shared by all windows. If the window is missing, the message is
// dropped but the id is still used up.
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
  // Parsed before taking an id, so a bad URL throws without using one.
  web::Url origin = parse_or_throw(page_url);
  std::uint64_t id = 0;
  {
    std::lock_guard lock(m_impl->mutex);
    id = m_impl->next_call_id++;
  }
  page_message_from(label, std::move(origin), Json{{"id", id}, {"cmd", command}, {"args", args}}.dump());
  return id;
}

std::optional<Json> SimBackend::reply_for(const std::string& label, std::uint64_t id) const {
  std::lock_guard lock(m_impl->mutex);
  for (auto& message : m_impl->delivered(label)) {
    // A message without "kind" reads as an empty kind and never matches.
    if (message.value("kind", "") == "reply" && message.contains("id") && message["id"] == id) return message;
  }
  return std::nullopt;
}

std::size_t SimBackend::reply_count(const std::string& label, std::uint64_t id) const {
  std::lock_guard lock(m_impl->mutex);
  std::size_t n = 0;
  for (auto& message : m_impl->delivered(label)) {
    // Counts every matching reply, so a duplicate answer shows as 2.
    if (message.value("kind", "") == "reply" && message.contains("id") && message["id"] == id) ++n;
  }
  return n;
}

std::vector<Json> SimBackend::events_for(const std::string& label) const {
  std::lock_guard lock(m_impl->mutex);
  std::vector<Json> events;
  for (auto& message : m_impl->delivered(label)) {
    if (message.value("kind", "") == "event") events.push_back(std::move(message));
  }
  return events;
}

bool SimBackend::page_navigates(const std::string& label, const std::string& url) {
  // A refused navigation never commits.
  if (!page_starts_load(label, url)) return false;
  page_load_commits(label);
  return true;
}

bool SimBackend::page_starts_load(const std::string& label, const std::string& url) {
  web::Url target = parse_or_throw(url);
  BackendHost* host = nullptr;
  {
    std::lock_guard lock(m_impl->mutex);
    if (!m_impl->windows.contains(label)) return false;
    host = m_impl->host;
  }
  // No host, or a host that refuses, leaves the window untouched: no pending load and no Started
  // event.
  if (!host || !host->on_navigation(label, target)) return false;
  {
    std::lock_guard lock(m_impl->mutex);
    // The hook may have closed the window.
    auto it = m_impl->windows.find(label);
    // The navigation was allowed even though the window is gone, so the result is still true.
    if (it == m_impl->windows.end()) return true;
    it->second.loading = target;
    // The committed document stays the one that may send messages until the load commits.
    it->second.document.load_started();
  }
  host->on_page_load(label, target, PageLoadStage::Started);
  return true;
}

bool SimBackend::page_load_redirects(const std::string& label, const std::string& url) {
  web::Url target = parse_or_throw(url);
  BackendHost* host = nullptr;
  {
    std::lock_guard lock(m_impl->mutex);
    auto it = m_impl->windows.find(label);
    if (it == m_impl->windows.end() || !it->second.loading) return false;
    host = m_impl->host;
  }
  // Without a host the redirect counts as refused.
  const bool allowed = host && host->on_navigation(label, target);
  std::lock_guard lock(m_impl->mutex);
  // Looked up again because the hook may have closed the window or ended the load.
  auto it = m_impl->windows.find(label);
  if (it == m_impl->windows.end() || !it->second.loading) return allowed;
  if (allowed) {
    it->second.loading = target;
  } else {
    // Stopped: the page on screen stays, and the engine reports nothing more for this load.
    it->second.loading.reset();
    it->second.document.load_ended(it->second.document.href(), false);
  }
  return allowed;
}

void SimBackend::page_load_commits(const std::string& label) {
  BackendHost* host = nullptr;
  std::optional<web::Url> target;
  {
    std::lock_guard lock(m_impl->mutex);
    auto it = m_impl->windows.find(label);
    if (it == m_impl->windows.end() || !it->second.loading) return;
    target = std::move(it->second.loading);
    it->second.loading.reset();
    // Records what is on screen, which page_load_ends_uncommitted and finish_load report later.
    it->second.url = target;
    // Committing and then ending with no load pending leaves the document's address equal to the
    // target.
    it->second.document.committed(target->href());
    it->second.document.load_ended(target->href(), false);
    host = m_impl->host;
  }
  if (!host) return;
  // The host learns of the commit before the Finished event.
  host->on_page_committed(label);
  host->on_page_load(label, *target, PageLoadStage::Finished);
}

void SimBackend::page_load_ends_uncommitted(const std::string& label) {
  BackendHost* host = nullptr;
  std::optional<web::Url> shown;
  {
    std::lock_guard lock(m_impl->mutex);
    auto it = m_impl->windows.find(label);
    if (it == m_impl->windows.end() || !it->second.loading) return;
    it->second.loading.reset();
    it->second.document.load_ended(it->second.document.href(), false);
    shown = it->second.url;
    host = m_impl->host;
  }
  // The old page stays; Finished reports its address, and nothing is reported if the window never
  // showed a page.
  if (host && shown) host->on_page_load(label, *shown, PageLoadStage::Finished);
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
  // The request is only forwarded; the host decides whether a window opens.
  if (host) host->on_new_window(label, target, features);
}

// Replays a whole load of the address already shown: Started, commit, Finished. It skips
// on_navigation and does nothing if the window has shown no page.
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
  {
    std::lock_guard lock(m_impl->mutex);
    auto it = m_impl->windows.find(label);
    // A Started hook that closed the window ends the replay.
    if (it == m_impl->windows.end()) return;
    it->second.loading.reset();
    it->second.document.committed(url->href());
    it->second.document.load_ended(url->href(), false);
  }
  host->on_page_committed(label);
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
  // A true answer from the handler keeps the window open; otherwise it is destroyed.
  if (host && host->on_close_requested(label)) return;
  {
    std::lock_guard lock(m_impl->mutex);
    // The handler may already have destroyed it.
    if (!m_impl->windows.contains(label)) return;
  }
  (void)destroy_window(label);
}

void SimBackend::user_minimizes(const std::string& label) {
  std::lock_guard lock(m_impl->mutex);
  auto it = m_impl->windows.find(label);
  if (it == m_impl->windows.end()) return;
  // Only the window's flags change; the host is not told.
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
  if (host)
    host->on_tray_icon_event(tray_id, TrayIconEvent{TrayIconEvent::Kind::Click, button, ButtonState::Up});
  std::lock_guard lock(m_impl->mutex);
  // Looked up again because the handler may have removed the tray.
  auto it = m_impl->trays.find(tray_id);
  if (it == m_impl->trays.end()) return;
  bool opens =
      button == MouseButton::Right || (button == MouseButton::Left && it->second.options.menu_on_left_click);
  if (opens) m_impl->log.push_back(Op{"tray.menu_shown", tray_id, menu_text(it->second.options.menu)});
}

void SimBackend::tray_menu_pick(const std::string& tray_id, const std::string& item_id) {
  BackendHost* host = nullptr;
  {
    std::lock_guard lock(m_impl->mutex);
    if (!m_impl->trays.contains(tray_id)) return;
    host = m_impl->host;
  }
  if (host) host->on_tray_menu_item(tray_id, item_id);
}

void SimBackend::click_notification(std::size_t index) {
  std::function<void()> on_activate;
  {
    std::lock_guard lock(m_impl->mutex);
    if (index >= m_impl->notifications.size()) return;
    // The callback is copied and run after the lock is released, on the caller's thread, so it may
    // call back into the backend.
    on_activate = m_impl->notifications[index].request.on_activate;
  }
  if (on_activate) on_activate();
}

// --- What happened -----------------------------------------------------------------------------------------

std::vector<Op> SimBackend::ops() const {
  std::lock_guard lock(m_impl->mutex);
  return m_impl->log;
}

void SimBackend::clear_ops() {
  std::lock_guard lock(m_impl->mutex);
  m_impl->log.clear();
}

std::vector<Op> SimBackend::ops(std::string_view prefix) const {
  std::lock_guard lock(m_impl->mutex);
  std::vector<Op> out;
  for (const auto& op : m_impl->log) {
    // E.g. ops("tray.") returns the "tray.menu_shown" entries.
    if (op.name.starts_with(prefix)) out.push_back(op);
  }
  return out;
}

const SimWindow* SimBackend::window(const std::string& label) const {
  std::lock_guard lock(m_impl->mutex);
  auto it = m_impl->windows.find(label);
  // Null when no window has the label.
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

bool SimBackend::autostart() const {
  std::lock_guard lock(m_impl->mutex);
  // A stored error reads as false.
  return m_impl->autostart.ok() && m_impl->autostart.value();
}

const PageScripts& SimBackend::scripts_of(const std::string& label) const {
  // An unknown label gets a reference to a shared empty PageScripts rather than null.
  static const PageScripts none;
  std::lock_guard lock(m_impl->mutex);
  auto it = m_impl->scripts.find(label);
  return it == m_impl->scripts.end() ? none : it->second;
}

}  // namespace corvanta::platform::sim
