#pragma once
// The page's desktop notifications: one per call, and a click that brings the main window forward.

#include <optional>
#include <string>

#include "platform/app.h"

namespace corvanta::shell {

// Shows a notification with the title and body as typed; none replaces another. The error text is the
// one the page receives: "IO error: " and the notification service's text. Any thread.
Status notify(const platform::App& app, std::string title, std::string body, std::optional<std::string> path);

// The click: with a path (any text), show_main_window_at; without, reveal_main_window. Any thread: the
// window operations and the event go through the main-thread routing.
void on_toast_activated(const platform::App& app, const std::optional<std::string>& path);

// The page command: reads `title`, `body`, `path`, runs the body, answers null or the error text.
void notify_command(platform::App& app, platform::PageCall& call);

}  // namespace corvanta::shell
