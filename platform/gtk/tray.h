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
  void register_with_watcher(const std::string& watcher);
  void watcher_gone();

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
  // The watcher that accepted the item, once it has answered; empty while no tray host shows the icon.
  std::string shown_by;
  // The watcher being asked; a later one's arrival makes an older answer stale.
  std::string asking;
  // Answers to calls made for a tray that has gone find this expired.
  std::shared_ptr<NativeTray*> alive;
  GObjectPtr<DbusmenuServer> server;
};

}  // namespace corvanta::platform::gtk
