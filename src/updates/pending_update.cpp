#include "src/updates/pending_update.h"

#include <utility>

namespace corvanta::shell {

void PendingUpdate::replace(DownloadedUpdate update) {
  std::optional<DownloadedUpdate> previous(std::move(update));
  {
    std::lock_guard lock(m_mutex);
    m_update.swap(previous);
  }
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
