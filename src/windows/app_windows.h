#pragma once
// Call and timer windows: the route from (kind, path) to a fixed label, opening or focusing the window,
// keeping its recorded path current, and a secondary window's page closing its own window.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/app.h"
#include "platform/web/url.h"

namespace corvanta::shell {

enum class AppWindowKind { Call, Timer };

// 1 to 64 characters, each an ASCII letter, an ASCII digit or "-". The rule of call ids and window ids.
bool is_window_id(std::string_view id);

// "timer" + "/time-popup/{id}" -> "timer-{id}"; "call" + "/calls/direct/{id}" or "/calls/{id}" ->
// "call-{id}" (the direct form is tested first). Nothing may follow the id.
std::optional<std::pair<std::string, AppWindowKind>> app_window_label(std::string_view kind,
                                                                      std::string_view path);

// The window's label, or the error text the page receives. Worker thread (a task); the window is made
// on the main thread after this returns.
Result<std::string> open_app_window(const platform::App& app, const std::string& kind,
                                    const std::string& path);

// Unminimize, show, focus; a failed step does not stop the next. Any thread (posted off the main one).
void focus_window(platform::Window& window);

// The page-load hook of call and timer windows: each finished load of a workspace page records the
// page's path (without query and fragment). Main thread.
void record_app_window_path(platform::Window& window, const web::Url& url, platform::PageLoadStage stage);

// Closes the calling window unless it is "main"; the close is always queued. Any thread.
void close_current_window(platform::Window& window);

// The page commands; both run as tasks and answer from there.
void open_app_window_command(platform::App& app, platform::PageCall& call);
void close_current_window_command(platform::App& app, platform::PageCall& call);

}  // namespace corvanta::shell
