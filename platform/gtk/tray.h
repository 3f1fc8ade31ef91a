#pragma once
// A tray icon as a StatusNotifierItem on the session bus, its menu served by libdbusmenu-glib.

#include <libdbusmenu-glib/server.h>

#include "platform/gtk/gtk_backend.h"

namespace corvanta::platform::gtk {

struct NativeTray {
  NativeTray(GtkBackend* owner, GDBusConnection* connection, const TrayIconOptions& options, int index);
  ~NativeTray();
  NativeTray(const NativeTray&) = delete;
  NativeTray& operator=(const NativeTray&) = delete;

  Status start();
  void set_tooltip(const std::optional<std::string>& tooltip);
  void set_menu(const std::optional<Menu>& menu);
  void register_with_watcher();

  GtkBackend* backend;
  GDBusConnection* bus;
  std::string id;
  std::string item_path;
  std::string menu_path;
  std::optional<std::string> tooltip;
  std::optional<Image> icon;
  bool item_is_menu;
  guint object_id = 0;
  guint watch_id = 0;
  GObjectPtr<DbusmenuServer> server;
};

}  // namespace corvanta::platform::gtk
