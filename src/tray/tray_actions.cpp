#include "src/tray/tray_actions.h"

#include "src/tray/tray_menu.h"
#include "src/updates/update_check.h"
#include "src/windows/main_window.h"

namespace corvanta::shell {
namespace {

// Launch at login flips; a failed question counts as "off". The outcome is not reported: the rebuilt
// menu asks again and shows the setting as it now is.
void toggle_autostart(platform::App& app) {
  auto autostart = app.autostart();
  auto enabled = autostart.is_enabled();
  if (enabled.ok() && enabled.value()) {
    (void)autostart.disable();
  } else {
    (void)autostart.enable();
  }
}

// The rest of the id after the prefix, unchanged; none when the id does not begin with it.
std::optional<std::string> after_prefix(const std::string& id, std::string_view prefix) {
  if (!id.starts_with(prefix)) return std::nullopt;
  return id.substr(prefix.size());
}

}  // namespace

EventArgs make_status_event_args(std::string_view event, const StatusPayload& payload) {
  return EventArgs{std::string(event), platform::Json{{"status", payload.status}}};
}

void handle_tray_menu_event(platform::App& app, const std::string& item_id) {
  if (auto path = after_prefix(item_id, "page:")) {
    show_main_window_at(app, std::move(*path));
  } else if (auto project = after_prefix(item_id, "project:")) {
    show_main_window_at(app, "/projects/" + *project + "/board");
  } else if (auto status = after_prefix(item_id, "status:")) {
    // The main window stays where it is.
    auto args = make_status_event_args(set_status_event, StatusPayload{std::move(*status)});
    (void)app.emit_to(main_window_label, args.name, args.payload);
  } else if (item_id == "open") {
    reveal_main_window(app);
  } else if (item_id == "quit") {
    app.exit(0);
  } else if (item_id == "autostart") {
    toggle_autostart(app);
    refresh_tray_menu(app);
  } else if (item_id == "check-updates") {
    start_update_check(app);
  } else if (item_id == "restart-update") {
    install_pending_update(app);
  }
}

void tray_menu_event_callback(platform::App& app, const std::string& item_id) {
  handle_tray_menu_event(app, item_id);
}

void handle_tray_icon_event(platform::App& app, const platform::TrayIconEvent& event) {
  if (event.kind == platform::TrayIconEvent::Kind::Click && event.button == platform::MouseButton::Left &&
      event.state == platform::ButtonState::Up) {
    reveal_main_window(app);
  }
}

}  // namespace corvanta::shell
