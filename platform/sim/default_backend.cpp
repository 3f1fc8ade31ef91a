/*
 * Makes every default backend a simulated one and keeps only a weak pointer to the newest. A test
 * can reach that backend while others own it, and gets null once it is freed.
 */
#include <memory>
#include <mutex>

#include "platform/backend.h"
#include "platform/sim/sim_backend.h"

namespace corvanta::platform {

namespace {
std::mutex g_last_mutex;
std::weak_ptr<sim::SimBackend> g_last;
}  // namespace

std::shared_ptr<Backend> make_default_backend() {
  auto backend = std::make_shared<sim::SimBackend>();
  std::lock_guard lock(g_last_mutex);
  g_last = backend;
  return backend;
}

std::shared_ptr<sim::SimBackend> sim::last_default_backend() {
  std::lock_guard lock(g_last_mutex);
  return g_last.lock();
}

}  // namespace corvanta::platform
