// The URL scheme: a desktop entry that handles x-scheme-handler/<scheme>, made the user's default
// handler in mimeapps.list. Rewritten at every start, so a moved program keeps working.

#include "platform/gtk/gtk_backend.h"

namespace corvanta::platform::gtk {

namespace {

bool valid_scheme(std::string_view scheme) {
  if (scheme.empty() || !g_ascii_isalpha(scheme[0])) return false;
  for (char c : scheme)
    if (!(g_ascii_islower(c) || g_ascii_isdigit(c) || c == '+' || c == '-' || c == '.')) return false;
  return true;
}

bool valid_file_stem(std::string_view id) {
  return !id.empty() && id.find('/') == std::string_view::npos && id != "." && id != "..";
}

Status save_key_file(GKeyFile* file, const std::string& path) {
  gsize length = 0;
  GCharPtr data(g_key_file_to_data(file, &length, nullptr));
  return write_file_atomically(path, std::string_view(data.get(), length));
}

}  // namespace

Status GtkBackend::register_scheme(std::string_view scheme, std::string_view identifier) {
  expect_main_thread();
  if (!valid_scheme(scheme)) return make_error("`" + std::string(scheme) + "` is not a URL scheme");
  if (!valid_file_stem(identifier))
    return make_error("`" + std::string(identifier) + "` cannot name a desktop entry");
  auto program = program_path();
  if (program.empty()) return make_error("the program's path is unknown");
  m_schemes.insert(std::string(scheme));
  const std::string id(identifier);
  const std::string entry_id = id + ".desktop";

  GKeyFilePtr entry(g_key_file_new());
  const char* group = "Desktop Entry";
  g_key_file_set_string(entry.get(), group, "Type", "Application");
  g_key_file_set_string(entry.get(), group, "Name", product_name().c_str());
  g_key_file_set_string(entry.get(), group, "Exec", desktop_exec_line(program, {}, "%u").c_str());
  // The same entry as the installed one, which it shadows: shown in menus, with the icon and the window
  // class that pair the running windows with it.
  g_key_file_set_string(entry.get(), group, "Icon", id.c_str());
  g_key_file_set_boolean(entry.get(), group, "Terminal", FALSE);
  g_key_file_set_string(entry.get(), group, "Categories", "Network;InstantMessaging;");
  std::string mime;
  for (const auto& s : m_schemes) mime += "x-scheme-handler/" + s + ";";
  g_key_file_set_string(entry.get(), group, "MimeType", mime.c_str());
  g_key_file_set_string(entry.get(), group, "StartupWMClass", id.c_str());
  const std::string apps_dir = std::string(g_get_user_data_dir()) + "/applications";
  if (auto status = save_key_file(entry.get(), apps_dir + "/" + entry_id); !status) return status;

  // The user's default for the scheme; every other line of mimeapps.list is kept as it was.
  const std::string mimeapps = std::string(g_get_user_config_dir()) + "/mimeapps.list";
  GKeyFilePtr list(g_key_file_new());
  GErrorPtr error;
  const bool loaded = g_key_file_load_from_file(
      list.get(), mimeapps.c_str(),
      static_cast<GKeyFileFlags>(G_KEY_FILE_KEEP_COMMENTS | G_KEY_FILE_KEEP_TRANSLATIONS), out(error));
  if (!loaded && !(error && error->domain == G_FILE_ERROR && error->code == G_FILE_ERROR_NOENT))
    // Saving over a file we could not read would throw away the user's other defaults.
    return make_error("cannot read " + mimeapps + ": " + message_of(error));
  const std::string type = "x-scheme-handler/" + std::string(scheme);
  g_key_file_set_string(list.get(), "Default Applications", type.c_str(), entry_id.c_str());
  GStrvPtr added(
      g_key_file_get_string_list(list.get(), "Added Associations", type.c_str(), nullptr, nullptr));
  std::vector<const char*> ids{entry_id.c_str()};
  for (char** p = added.get(); p && *p; ++p)
    if (entry_id != *p) ids.push_back(*p);
  g_key_file_set_string_list(list.get(), "Added Associations", type.c_str(), ids.data(), ids.size());
  return save_key_file(list.get(), mimeapps);
}

}  // namespace corvanta::platform::gtk
