// The platform's core menu component.
#include "permissions/component_table.h"

namespace corvanta::config {
namespace {

// clang-format off
constexpr std::string_view commands[] = {
    "append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup",
    "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
    "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon",
    "set_text", "text"
};
// Lists all 22 menu commands in group order, so every menu command is granted.
constexpr std::string_view defaults[] = {
    "new", "append", "prepend", "insert", "remove", "remove_at", "items", "get", "popup", "create_default",
    "set_as_app_menu", "set_as_window_menu", "text", "set_text", "is_enabled", "set_enabled",
    "set_accelerator", "set_as_windows_menu_for_nsapp", "set_as_help_menu_for_nsapp", "is_checked",
    "set_checked", "set_icon"
};
// clang-format on

}  // namespace

// Keys take the form "plugin:menu|<command>", with the command name unchanged, not kebab-cased.
constexpr ComponentTable core_menu_table{.key = "core:menu",
                                         .commands = commands,
                                         .default_commands = defaults,
                                         .granted = Granted::default_group};

}  // namespace corvanta::config
