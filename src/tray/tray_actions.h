#pragma once
// What the tray does when the user chooses a menu item or clicks the icon.

#include <string>
#include <string_view>

#include "platform/app.h"

namespace corvanta::shell {

inline constexpr std::string_view set_status_event = "desktop://set-status";

// The payload of "desktop://set-status": {"status": <the chosen status entry's id>}.
struct StatusPayload {
  std::string status;
};

struct EventArgs {
  std::string name;
  platform::Json payload;
};

EventArgs make_status_event_args(std::string_view event, const StatusPayload& payload);

// Acts on the chosen item's id alone: "page:..", "project:..", "status:.." (tested in that order), then
// "open", "quit", "autostart", "check-updates" (a check as a task, not waited for) and "restart-update"
// (the installation, here); any other id does nothing. Main thread.
void handle_tray_menu_event(platform::App& app, const std::string& item_id);
// The menu-item handler the tray is created with; only passes the event on.
void tray_menu_event_callback(platform::App& app, const std::string& item_id);

// A release of the left button over the icon brings the main window forward; every other event is
// ignored (the desktop opens the menu on the right button by itself). Main thread.
void handle_tray_icon_event(platform::App& app, const platform::TrayIconEvent& event);

}  // namespace corvanta::shell
