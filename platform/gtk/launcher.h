#pragma once
// The launcher entry's count (com.canonical.Unity.LauncherEntry), which docks and panels read.

#include <gio/gio.h>

#include <cstdint>
#include <optional>
#include <string>

namespace corvanta::platform::gtk {

void update_launcher_entry(GDBusConnection* bus, const std::string& identifier,
                           std::optional<std::uint32_t> count);

}  // namespace corvanta::platform::gtk
