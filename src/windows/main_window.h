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

// True when the path's address is the sign-in completion page in any spelling the workspace would still
// route there: letter case, percent escapes (nested ones too), dot segments, repeated or trailing
// slashes, a leading language segment ("/en", "/pt-br"). Only the pending sign-in loads that page, so
// nothing that reaches the main window from outside or from a page may lead there.
bool is_sign_in_completion_path(std::string_view path);

// Unminimize, show, focus; nothing when there is no main window.
void reveal_main_window(const platform::App& app);

// Loads the path's workspace address in the main window (when it is an in-app path and not the sign-in
// completion page), then reveals it.
void navigate_main_window(const platform::App& app, std::string_view path);

// Reveals the main window, then sends "desktop://navigate" with the path when it is an in-app path and
// not the sign-in completion page.
void show_main_window_at(platform::App app, std::string path);

}  // namespace corvanta::shell
