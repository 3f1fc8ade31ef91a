#include "platform/gtk/environment.h"

#include <mutex>

#include "platform/gtk/glib_ptr.h"

extern char** environ;

namespace corvanta::platform::gtk {

namespace {

struct Record {
  std::once_flag taken;
  std::vector<std::string> original;
  std::vector<std::pair<std::string, std::optional<std::string>>> changed;
};

Record& record() {
  static Record r;
  std::call_once(r.taken, [] {
    for (char** entry = environ; entry && *entry; ++entry) r.original.emplace_back(*entry);
  });
  return r;
}

void set_for_engine(Record& r, const std::string& name, const std::string& value) {
  const char* before = g_getenv(name.c_str());
  r.changed.emplace_back(name, before ? std::optional<std::string>(before) : std::nullopt);
  g_setenv(name.c_str(), value.c_str(), TRUE);
}

// Set before GIO first looks for modules, here and in every engine process started from this one: the
// network process then keeps one parsed copy of the system's trust store instead of one per connection.
std::optional<std::string> gio_modules_value(const std::string& dir) {
  // Missing, TLS works as before at a higher memory cost: nothing is trusted or refused differently.
  if (!g_file_test((dir + "/libcorvanta-shared-trust.so").c_str(), G_FILE_TEST_IS_REGULAR)) {
    g_warning("the shared trust module is missing from %s: every TLS connection parses the trust store",
              dir.c_str());
    return std::nullopt;
  }
  const char* extra = g_getenv(gio_modules_variable);
  if (!extra || !*extra) return dir;
  GStrvPtr dirs(g_strsplit(extra, G_SEARCHPATH_SEPARATOR_S, -1));
  for (char** item = dirs.get(); *item; ++item)
    if (dir == *item) return std::nullopt;
  return dir + G_SEARCHPATH_SEPARATOR_S + extra;
}

}  // namespace

void prepare_engine_environment(const std::string& gio_module_dir) {
  static std::once_flag prepared;
  std::call_once(prepared, [&] {
    Record& r = record();
    for (const auto& [name, value] :
         renderer_defaults(list_folder("/dev/dri"), [](const char* name) { return g_getenv(name); }))
      set_for_engine(r, name, value);
    if (auto modules = gio_modules_value(gio_module_dir)) set_for_engine(r, gio_modules_variable, *modules);
  });
}

const std::vector<std::string>& original_environment() {
  return record().original;
}

const std::vector<std::pair<std::string, std::optional<std::string>>>& engine_variables() {
  return record().changed;
}

GObjectPtr<GAppLaunchContext> original_launch_context() {
  GObjectPtr<GAppLaunchContext> context(g_app_launch_context_new());
  for (const auto& [name, before] : engine_variables()) {
    if (before)
      g_app_launch_context_setenv(context.get(), name.c_str(), before->c_str());
    else
      g_app_launch_context_unsetenv(context.get(), name.c_str());
  }
  return context;
}

}  // namespace corvanta::platform::gtk
