#pragma once
// The shell's built-in configuration: names, the window "main", the front-end origin, the bundle icons and
// the settings of the deep-link and updater components.

#include <string>
#include <string_view>

#include "platform/app_context.h"
#include "platform/result.h"

namespace corvanta::config {

inline constexpr std::string_view product_name = "Corvanta";
inline constexpr std::string_view version_text = "1.0.0";
inline constexpr std::string_view identifier = "com.corvanta.workspace";
inline constexpr std::string_view deep_link_scheme = "corvanta";
inline constexpr std::string_view update_path_template =
    "/api/desktop/updates/{{target}}/{{arch}}/{{current_version}}";

// The texts the settings parse; fixed_settings_texts() gives the program's own.
struct SettingsTexts {
  std::string main_window_url;  // "https://" + workspace authority + "/workspace"
  std::string frontend_origin;  // "https://" + workspace authority + "/"
};
SettingsTexts fixed_settings_texts();

std::string update_endpoint();

// Fails with the text that did not parse.
Result<platform::AppSettings> build_settings(const SettingsTexts& texts);
platform::PluginSettings build_plugin_settings();

}  // namespace corvanta::config
