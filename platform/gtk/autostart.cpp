// Launch at login: an XDG autostart entry in the user's configuration folder.

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/gtk/gtk_backend.h"

namespace corvanta::platform::gtk {

namespace {
// The entry's file is named after the identifier and lives under the XDG user configuration
// folder.
std::string autostart_path(const std::string& identifier) {
  return std::string(g_get_user_config_dir()) + "/autostart/" + identifier + ".desktop";
}
}  // namespace

// A missing file means disabled, and any other read error is returned. An entry with Hidden set is
// disabled.
Result<bool> GtkBackend::autostart_enabled() {
  expect_main_thread();
  const auto path = autostart_path(identifier());
  GKeyFilePtr entry(g_key_file_new());
  GErrorPtr error;
  if (!g_key_file_load_from_file(entry.get(), path.c_str(), G_KEY_FILE_NONE, out(error))) {
    if (error && error->domain == G_FILE_ERROR && error->code == G_FILE_ERROR_NOENT) return false;
    return make_error("cannot read " + path + ": " + message_of(error));
  }
  const char* group = "Desktop Entry";
  // Desktops honour both keys to switch an entry off without deleting it.
  if (g_key_file_get_boolean(entry.get(), group, "Hidden", nullptr)) return false;
  GErrorPtr missing;
  bool enabled = g_key_file_get_boolean(entry.get(), group, "X-GNOME-Autostart-enabled", out(missing));
  // missing is set when the key is absent or is not a boolean, and in that case the entry counts
  // as enabled.
  return missing ? true : enabled;
}

// Disabling deletes the file, and a file that is already absent is not an error. Enabling writes
// the whole entry anew, so any other keys in an existing file are lost.
Status GtkBackend::set_autostart(bool enabled, const std::vector<std::string>& args) {
  expect_main_thread();
  const auto path = autostart_path(identifier());
  if (!enabled) {
    if (unlink(path.c_str()) != 0 && errno != ENOENT)
      return make_error("cannot remove " + path + ": " + std::strerror(errno));
    return {};
  }
  auto program = program_path();
  // Enabling needs the program's path for the Exec line.
  if (program.empty()) return make_error("the program's path is unknown");
  GKeyFilePtr entry(g_key_file_new());
  const char* group = "Desktop Entry";
  g_key_file_set_string(entry.get(), group, "Type", "Application");
  g_key_file_set_string(entry.get(), group, "Name", product_name().c_str());
  g_key_file_set_string(entry.get(), group, "Exec", desktop_exec_line(program, args, "").c_str());
  g_key_file_set_string(entry.get(), group, "Icon", identifier().c_str());
  g_key_file_set_boolean(entry.get(), group, "Terminal", FALSE);
  g_key_file_set_boolean(entry.get(), group, "X-GNOME-Autostart-enabled", TRUE);
  gsize length = 0;
  GCharPtr data(g_key_file_to_data(entry.get(), &length, nullptr));
  return write_file_atomically(path, std::string_view(data.get(), length));
}

}  // namespace corvanta::platform::gtk
