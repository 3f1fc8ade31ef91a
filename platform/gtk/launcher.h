#pragma once
// The launcher entry's count (com.canonical.Unity.LauncherEntry), which docks and panels read.

#include <gio/gio.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/gtk/glib_ptr.h"

namespace corvanta::platform::gtk {

class LauncherEntry {
 public:
  LauncherEntry(GDBusConnection* bus, std::string identifier);
  ~LauncherEntry();
  LauncherEntry(const LauncherEntry&) = delete;
  LauncherEntry& operator=(const LauncherEntry&) = delete;

  // Sends the count now, and again whenever a dock appears: a dock keeps no count sent before it started.
  // Main thread: at once, never waits.
  void set_count(std::optional<std::uint32_t> count);

 private:
  void send() const;

  GObjectPtr<GDBusConnection> m_bus;
  std::string m_app_uri;
  guint m_watch = 0;
  // Nothing is sent to a dock before the app has set a count.
  std::optional<std::optional<std::uint32_t>> m_count;
};

}  // namespace corvanta::platform::gtk
