#pragma once
// The variables this program sets for the web engine's processes, all set here and nowhere else, and the
// environment the program was started with, which every program it starts (the installer, the desktop's
// handlers for links) gets instead. Private to platform/gtk and its tests.

#include <gio/gio.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/gtk/glib_ptr.h"
#include "platform/gtk/renderer_default.h"

namespace corvanta::platform::gtk {

// Where GIO looks for more modules: the shared trust module's folder goes first.
inline constexpr const char* gio_modules_variable = "GIO_EXTRA_MODULES";

// Remembers the environment as it is, then sets the engine's variables: the renderer defaults (from
// /dev/dri and the user's values) and the shared trust module's folder (`gio_module_dir`, left out when
// the module is not there). Main thread, before the toolkit or any other thread starts; once (a later
// call changes nothing).
void prepare_engine_environment(const std::string& gio_module_dir);

// The environment as it was before prepare_engine_environment(), as "NAME=value" entries (the present
// one when it has not run). Any thread.
const std::vector<std::string>& original_environment();

// What this program set, with the value each variable had before (none when it was unset). Any thread.
const std::vector<std::pair<std::string, std::optional<std::string>>>& engine_variables();

// A launch context that gives a started program the original environment. Main thread.
GObjectPtr<GAppLaunchContext> original_launch_context();

}  // namespace corvanta::platform::gtk
