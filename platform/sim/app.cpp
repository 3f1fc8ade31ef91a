// The event loop, the main-thread queue, the worker tasks and the virtual clock.

#include "platform/sim/sim_impl.h"

#include <algorithm>

namespace corvanta::platform::sim {

SimBackend::SimBackend() : m_impl(std::make_unique<Impl>()) {}

SimBackend::~SimBackend() {
  std::unique_lock lock(m_impl->mutex);
  m_impl->shutting_down = true;
  m_impl->exited = true;
  // Dropping queued work breaks the promises a waiting worker holds, so it stops waiting.
  auto dropped = std::move(m_impl->posts);
  m_impl->posts.clear();
  m_impl->tasks.clear();
  m_impl->changed.notify_all();
  lock.unlock();
  dropped.clear();
  if (m_impl->worker) m_impl->worker->join();
  lock.lock();
  m_impl->changed.wait(lock, [this] { return m_impl->sleepers.empty(); });
}

void SimBackend::attach(BackendHost* host, const AppContext&) {
  std::lock_guard lock(m_impl->mutex);
  m_impl->host = host;
}

bool SimBackend::is_main_thread() const {
  return std::this_thread::get_id() == m_impl->main_thread;
}

Status SimBackend::post(std::function<void()> task) {
  std::lock_guard lock(m_impl->mutex);
  if (m_impl->exited) return make_error("the event loop has ended");
  m_impl->posts.push_back(std::move(task));
  m_impl->changed.notify_all();
  return {};
}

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

void SimBackend::spawn(std::function<void()> task) {
  std::lock_guard lock(m_impl->mutex);
  m_impl->tasks.push_back(std::move(task));
}

Status SimBackend::start_thread(std::function<void()> task) {
  std::lock_guard lock(m_impl->mutex);
  if (Status recorded = m_impl->record("app.thread", "", ""); !recorded) return recorded;
  m_impl->tasks.push_back(std::move(task));
  return {};
}

void SimBackend::sleep_for(std::chrono::milliseconds duration) {
  // The main thread is the test: blocking it would stop the only thread that can move the clock.
  if (is_main_thread()) return;
  std::unique_lock lock(m_impl->mutex);
  if (m_impl->shutting_down) return;
  std::uint64_t ticket = m_impl->next_ticket++;
  auto deadline = m_impl->clock + std::max(duration, std::chrono::milliseconds(0));
  m_impl->sleepers.emplace(ticket,
                           Impl::Sleeper{deadline, std::this_thread::get_id(), deadline <= m_impl->clock});
  m_impl->changed.notify_all();
  m_impl->changed.wait(lock, [&] { return m_impl->sleepers.at(ticket).released || m_impl->shutting_down; });
  m_impl->sleepers.erase(ticket);
  m_impl->changed.notify_all();
}

Status SimBackend::check_menu_op(std::string_view op) {
  std::lock_guard lock(m_impl->mutex);
  return m_impl->record("menu." + std::string(op), "", "");
}

}  // namespace corvanta::platform::sim
