#pragma once
// The simulated updater service: the test scripts what each build, check, download and installation
// answers, and reads back what was asked, in order. Checks and downloads may take time on the
// simulated clock.

#include <chrono>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/app.h"

namespace corvanta::platform::sim {

class SimBackend;

class SimUpdater {
 public:
  // An offered update as the real service would describe it.
  static OfferedUpdate offer(std::string version);

  // Each answer is used once, in order; the last one of a kind is kept for every later call. Until
  // something is scripted: builds succeed, checks find nothing, downloads fail, installations succeed.
  void script_build(Status answer);
  void script_check(Result<std::optional<OfferedUpdate>> answer,
                    std::chrono::milliseconds takes = std::chrono::milliseconds(0));
  void script_download(Result<RawBytes> answer,
                       std::chrono::milliseconds takes = std::chrono::milliseconds(0));
  void script_install(Status answer);

  // What was asked, in order: "build", "check", "download <version> <url>", "install <version> <size>".
  std::vector<std::string> calls() const;
  std::size_t count(std::string_view call_prefix) const;

  // --- used by the simulated service -----------------------------------------------------------------
  Status next_build();
  Result<std::optional<OfferedUpdate>> next_check(SimBackend& clock);
  Result<RawBytes> next_download(SimBackend& clock, const OfferedUpdate& update);
  Status next_install(const OfferedUpdate& update, const RawBytes& package);

 private:
  template <typename T>
  struct Timed {
    T answer;
    std::chrono::milliseconds takes;
  };
  template <typename T>
  static T take(std::deque<T>& queue, const T& fallback);

  mutable std::mutex m_mutex;
  std::deque<Status> m_builds;
  std::deque<Timed<Result<std::optional<OfferedUpdate>>>> m_checks;
  std::deque<Timed<Result<RawBytes>>> m_downloads;
  std::deque<Status> m_installs;
  std::vector<std::string> m_calls;
};

}  // namespace corvanta::platform::sim
