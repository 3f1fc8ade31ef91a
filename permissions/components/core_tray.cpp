// The platform's core tray component.
#include "permissions/component_table.h"

namespace corvanta::config {
namespace {

// clang-format off
constexpr std::string_view commands[] = {
    "get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
    "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"
};
// All 12 tray commands, in group order, so the tray grants every command it offers.
constexpr std::string_view defaults[] = {
    "new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title", "set_visible",
    "set_temp_dir_path", "set_icon_as_template", "set_icon_with_as_template", "set_show_menu_on_left_click"
};
// clang-format on

}  // namespace

// Keys take the form "plugin:tray|<command>".
constexpr ComponentTable core_tray_table{.key = "core:tray",
                                         .commands = commands,
                                         .default_commands = defaults,
                                         .granted = Granted::default_group};

}  // namespace corvanta::config
