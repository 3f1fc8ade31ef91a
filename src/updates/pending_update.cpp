/*
 * Holds at most one downloaded update behind a mutex so a tray install and overlapping update runs
 * never see a half-replaced record. store_if_newer and take both work by swapping optionals under
 * the lock, so the update that is replaced or rejected ends up in a local and is destroyed only
 * after the lock is released. The free helpers read the app's settings and its PendingUpdate
 * state, and post a notice.
 */
#include "src/updates/pending_update.h"

#include <utility>

#include "platform/web/semver.h"

namespace corvanta::shell {

namespace {

// Versions the updater could not read do not count as newer.
bool newer(const std::string& candidate, const std::string& held) {
  auto a = web::parse_version(candidate);
  auto b = web::parse_version(held);
  // An unreadable candidate never wins, and any readable candidate beats an unreadable held
  // version; "1.2.0" over "1.1.9" is true, while equal versions are false.
  return a && (!b || *a > *b);
}

}  // namespace

bool PendingUpdate::store_if_newer(DownloadedUpdate update) {
  // Whichever update loses the swap stays in this local and is freed when the function returns,
  // outside the lock.
  std::optional<DownloadedUpdate> dropped(std::move(update));
  bool stored = false;
  {
    std::lock_guard lock(m_mutex);
    if (!m_update || newer(dropped->offered.version, m_update->offered.version)) {
      m_update.swap(dropped);
      stored = true;
    }
  }
  return stored;
}

std::optional<DownloadedUpdate> PendingUpdate::take() {
  std::optional<DownloadedUpdate> taken;
  {
    std::lock_guard lock(m_mutex);
    taken.swap(m_update);
  }
  return taken;
}

std::optional<std::string> PendingUpdate::version() const {
  std::lock_guard lock(m_mutex);
  if (!m_update) return std::nullopt;
  return m_update->offered.version;
}

bool updater_configured(const platform::App& app) {
  return app.settings().plugins.contains("updater");
}

std::optional<std::string> pending_update_version(const platform::App& app) {
  auto pending = app.state<PendingUpdate>();
  if (!pending) return std::nullopt;
  return pending->version();
}

void show_notification(const platform::App& app, const std::string& title, const std::string& body) {
  platform::NotificationRequest request;
  request.title = title;
  request.body = body;
  (void)app.notifications().show(std::move(request));
}

}  // namespace corvanta::shell
