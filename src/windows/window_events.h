#pragma once
// Window events: the main window hides instead of closing; a destroyed secondary window is reported to
// the main window's page.

#include <optional>
#include <string>
#include <string_view>

#include "platform/app.h"

namespace corvanta::shell {

inline constexpr std::string_view window_closed_event = "desktop://window-closed";

struct WindowClosedPayload {
  std::string label;
  std::optional<std::string> path;
};

// "label" first and "path" second (null when no path was recorded).
platform::Json window_closed_payload_json(const WindowClosedPayload& payload);

void handle_window_event(platform::Window& window, const platform::WindowEvent& event);

}  // namespace corvanta::shell
