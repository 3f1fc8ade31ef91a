#pragma once
// The update that has been downloaded and verified, kept in memory until the user installs it from the
// tray; and the small helpers the tray and the update check share.

#include <mutex>
#include <optional>
#include <string>

#include "platform/app.h"

namespace corvanta::shell {

struct DownloadedUpdate {
  platform::OfferedUpdate offered;
  // The package's bytes, already verified against the update's signature.
  platform::RawBytes package;
};

// At most one update. The lock lives inside and is held only for the copy, the replacement or the take,
// so no caller can keep it across a platform, network, menu or notification call.
class PendingUpdate {
 public:
  // Keeps the update unless one of the same or a newer version is held (a slower run must not replace a
  // newer download with an older one); true when it was kept. What it replaces, or the update itself when
  // not kept, is dropped after the lock is released. Any thread.
  bool store_if_newer(DownloadedUpdate update);
  // Takes the held update out and leaves the record empty. Any thread.
  std::optional<DownloadedUpdate> take();
  // A copy of the held update's version text. Any thread.
  std::optional<std::string> version() const;

 private:
  mutable std::mutex m_mutex;
  std::optional<DownloadedUpdate> m_update;
};

// True when the configuration has an "updater" entry, whatever its value. Any thread.
bool updater_configured(const platform::App& app);

// The version of the update waiting to be installed; none without a PendingUpdate record or with nothing
// in it. Any thread.
std::optional<std::string> pending_update_version(const platform::App& app);

// A plain desktop notice: title and body only, nothing happens on a click, a failure is ignored. Any
// thread; off the main thread it waits for the notification service's answer.
void show_notification(const platform::App& app, const std::string& title, const std::string& body);

}  // namespace corvanta::shell
