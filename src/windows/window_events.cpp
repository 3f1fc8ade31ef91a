#include "src/windows/window_events.h"

#include "src/windows/labels.h"
#include "src/windows/main_window.h"
#include "src/windows/open_windows.h"

namespace corvanta::shell {

platform::Json window_closed_payload_json(const WindowClosedPayload& payload) {
  // The object keeps its keys in sorted order, which is the order the page expects: label, path.
  platform::Json json = platform::Json::object();
  json["label"] = payload.label;
  json["path"] = payload.path ? platform::Json(*payload.path) : platform::Json(nullptr);
  return json;
}

void handle_window_event(platform::Window& window, const platform::WindowEvent& event) {
  switch (event.kind()) {
    case platform::WindowEventKind::CloseRequested:
      if (window.label() == main_window_label) {
        event.prevent_close();
        (void)window.hide();
      }
      return;
    case platform::WindowEventKind::Destroyed: {
      if (!is_secondary_window_label(window.label())) return;
      platform::App app = window.app();
      WindowClosedPayload payload{window.label(), remove_open_window(app, window.label())};
      // A payload that cannot be serialised is refused by emit_to and dropped, like a failed delivery.
      (void)app.emit_to(main_window_label, window_closed_event, window_closed_payload_json(payload));
      return;
    }
    default:
      return;
  }
}

}  // namespace corvanta::shell
