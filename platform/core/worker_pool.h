#pragma once
// The worker threads behind App::spawn for backends that run tasks on real threads.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace corvanta::platform {

// A fixed set of worker threads for Backend::spawn().
class WorkerPool {
 public:
  explicit WorkerPool(std::size_t threads);
  ~WorkerPool();
  void submit(std::function<void()> task);

 private:
  void run();
  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::deque<std::function<void()>> m_tasks;
  std::vector<std::thread> m_threads;
  bool m_stopping = false;
};

}  // namespace corvanta::platform
