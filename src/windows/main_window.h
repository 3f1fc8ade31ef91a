#pragma once
// The main window, the in-app path rule and the three ways the shell moves the main window.

#include <optional>
#include <string>
#include <string_view>

#include "platform/app.h"
#include "platform/web/url.h"
#include "src/windows/labels.h"

namespace corvanta::shell {

inline constexpr std::string_view navigate_event = "desktop://navigate";

// Builds the window "main" from the first configured definition with that label, with the navigation
// policy attached.
Result<platform::Window> create_main_window(platform::App& app);

// Starts with "/", not with "//", and holds no backslash.
bool is_in_app_path(std::string_view path);

// The https address of an in-app path on the workspace host; nothing for any other text.
std::optional<web::Url> workspace_url(std::string_view path);

// Unminimize, show, focus; nothing when there is no main window.
void reveal_main_window(const platform::App& app);

// Loads the path's workspace address in the main window (when it is an in-app path), then reveals it.
void navigate_main_window(const platform::App& app, std::string_view path);

// Reveals the main window, then sends "desktop://navigate" with the path when it is an in-app path.
void show_main_window_at(platform::App app, std::string path);

}  // namespace corvanta::shell
