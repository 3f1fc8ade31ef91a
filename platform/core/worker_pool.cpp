/*
 * Runs submitted tasks on a fixed number of threads, which take them in FIFO order from one deque
 * guarded by m_mutex. The destructor sets m_stopping, wakes every worker and joins them, and each
 * worker keeps draining the queue until it is empty before returning.
 */
#include "platform/core/worker_pool.h"

namespace corvanta::platform {

WorkerPool::WorkerPool(std::size_t threads) {
  for (std::size_t i = 0; i < threads; ++i) m_threads.emplace_back([this] { run(); });
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(m_mutex);
    m_stopping = true;
  }
  m_cv.notify_all();
  for (auto& t : m_threads) t.join();
}

void WorkerPool::submit(std::function<void()> task) {
  {
    std::lock_guard lock(m_mutex);
    m_tasks.push_back(std::move(task));
  }
  m_cv.notify_one();
}

void WorkerPool::run() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(m_mutex);
      m_cv.wait(lock, [this] { return m_stopping || !m_tasks.empty(); });
      // A worker returns only when stopping has been requested and the queue is empty, so tasks
      // queued before destruction still run.
      if (m_tasks.empty()) return;
      task = std::move(m_tasks.front());
      m_tasks.pop_front();
    }
    try {
      task();
    } catch (...) {
      // A task's failure must not take the pool down.
    }
  }
}

}  // namespace corvanta::platform
