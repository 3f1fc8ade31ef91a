/*
 * Simulates the updater service for tests. updater_factory returns a factory whose services share
 * the backend's SimUpdater script. Each build() takes the next scripted build answer and, on
 * success, returns a handle. The handle's check, download and install calls each take the next
 * scripted answer and log the call. Checks and downloads scripted with a duration wait in the
 * backend's sleep_for, so their time passes on the simulated clock.
 */
#include "platform/sim/sim_updater.h"

#include "platform/sim/sim_backend.h"

namespace corvanta::platform::sim {

namespace {

class SimUpdaterHandle final : public Updater {
 public:
  // Keeps the backend by reference for its clock and shares ownership of the script.
  SimUpdaterHandle(SimBackend& backend, std::shared_ptr<SimUpdater> script)
      : m_backend(backend), m_script(std::move(script)) {}
  Result<std::optional<OfferedUpdate>> check() override { return m_script->next_check(m_backend); }
  Result<RawBytes> download(const OfferedUpdate& update) override {
    return m_script->next_download(m_backend, update);
  }
  Status install(const OfferedUpdate& update, const RawBytes& package) override {
    return m_script->next_install(update, package);
  }

 private:
  SimBackend& m_backend;
  std::shared_ptr<SimUpdater> m_script;
};

class SimUpdaterService final : public UpdaterService {
 public:
  SimUpdaterService(SimBackend& backend, std::shared_ptr<SimUpdater> script)
      : m_backend(backend), m_script(std::move(script)) {}
  // The build is logged either way; a failing scripted answer returns its error and no updater.
  Result<std::unique_ptr<Updater>> build() override {
    Status built = m_script->next_build();
    if (!built) return std::move(built).take_error();
    return std::unique_ptr<Updater>(std::make_unique<SimUpdaterHandle>(m_backend, m_script));
  }

 private:
  SimBackend& m_backend;
  std::shared_ptr<SimUpdater> m_script;
};

}  // namespace

// Builds a full offer from the version alone. For "2.0.0", the download URL ends in
// "corvanta-2.0.0.run" and the signature text names the version; the current version is always
// "1.0.0".
OfferedUpdate SimUpdater::offer(std::string version) {
  OfferedUpdate update;
  update.download_url = "https://updates.test/corvanta-" + version + ".run";
  update.signature = "signature of " + version;
  update.current_version = "1.0.0";
  update.version = std::move(version);
  return update;
}

// Returns a copy of the front answer and pops it only when another answer stays behind, so the
// last one repeats. With A and B scripted, calls get A, B, B and so on; with nothing scripted,
// they get the fallback.
template <typename T>
T SimUpdater::take(std::deque<T>& queue, const T& fallback) {
  if (queue.empty()) return fallback;
  T answer = queue.front();
  if (queue.size() > 1) queue.pop_front();
  return answer;
}

void SimUpdater::script_build(Status answer) {
  std::lock_guard lock(m_mutex);
  m_builds.push_back(std::move(answer));
}

void SimUpdater::script_check(Result<std::optional<OfferedUpdate>> answer, std::chrono::milliseconds takes) {
  std::lock_guard lock(m_mutex);
  m_checks.push_back({std::move(answer), takes});
}

void SimUpdater::script_download(Result<RawBytes> answer, std::chrono::milliseconds takes) {
  std::lock_guard lock(m_mutex);
  m_downloads.push_back({std::move(answer), takes});
}

void SimUpdater::script_install(Status answer) {
  std::lock_guard lock(m_mutex);
  m_installs.push_back(std::move(answer));
}

std::vector<std::string> SimUpdater::calls() const {
  std::lock_guard lock(m_mutex);
  return m_calls;
}

std::size_t SimUpdater::count(std::string_view call_prefix) const {
  std::lock_guard lock(m_mutex);
  std::size_t n = 0;
  for (const auto& call : m_calls) n += call.starts_with(call_prefix) ? 1 : 0;
  return n;
}

Status SimUpdater::next_build() {
  std::lock_guard lock(m_mutex);
  m_calls.push_back("build");
  return take(m_builds, Status());
}

Result<std::optional<OfferedUpdate>> SimUpdater::next_check(SimBackend& clock) {
  // The fallback when nothing is scripted: no update found, and no delay.
  Timed<Result<std::optional<OfferedUpdate>>> next{std::optional<OfferedUpdate>(), {}};
  {
    std::lock_guard lock(m_mutex);
    m_calls.push_back("check");
    next = take(m_checks, next);
  }
  // Sleeps after the lock is released, so the test thread can still script answers or read calls
  // while this waits.
  if (next.takes.count() > 0) clock.sleep_for(next.takes);
  return next.answer;
}

Result<RawBytes> SimUpdater::next_download(SimBackend& clock, const OfferedUpdate& update) {
  // With nothing scripted, a download fails at once.
  Timed<Result<RawBytes>> next{make_error("no download scripted"), {}};
  {
    std::lock_guard lock(m_mutex);
    m_calls.push_back("download " + update.version + " " + update.download_url);
    next = take(m_downloads, next);
  }
  if (next.takes.count() > 0) clock.sleep_for(next.takes);
  return next.answer;
}

Status SimUpdater::next_install(const OfferedUpdate& update, const RawBytes& package) {
  std::lock_guard lock(m_mutex);
  // Logs the package size instead of its bytes, for example "install 2.0.0 1024".
  m_calls.push_back("install " + update.version + " " + std::to_string(package.size()));
  return take(m_installs, Status());
}

UpdaterFactory SimBackend::updater_factory() {
  // Ignores the App and configuration arguments. Each call makes a new service, and every service
  // shares the one script held by this backend.
  return [this](App&, const Json&) -> Result<std::shared_ptr<UpdaterService>> {
    return std::shared_ptr<UpdaterService>(std::make_shared<SimUpdaterService>(*this, m_updater));
  };
}

}  // namespace corvanta::platform::sim
