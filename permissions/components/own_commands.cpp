// The shell's own ten commands, and the aggregate manifest of the platform's core components.
#include "permissions/component_table.h"

namespace corvanta::config {
namespace {

// clang-format off
constexpr std::string_view own_commands[] = {
    "close_app_window", "close_current_window", "close_incoming_call", "notify", "open_app_window",
    "set_tray_menu", "set_unread_count", "show_incoming_call", "show_main_window", "start_browser_sign_in"
};

constexpr std::string_view core_refs[] = {
    "core:path", "core:event", "core:window", "core:webview", "core:app", "core:image", "core:resources",
    "core:menu", "core:tray"
};
// clang-format on

}  // namespace

constexpr ComponentTable own_commands_table{.key = "__app-acl__",
                                            .commands = own_commands,
                                            .has_default_group = false,
                                            .granted = Granted::every_command};

constexpr ComponentTable core_table{
    .key = "core", .default_refs = core_refs, .granted = Granted::default_group};

}  // namespace corvanta::config
