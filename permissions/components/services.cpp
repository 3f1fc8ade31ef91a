// Components the shell uses itself and no page may call: launch at login, deep links, the updater and
// window-state persistence.
#include "permissions/component_table.h"

namespace corvanta::config {
namespace {

// clang-format off
constexpr std::string_view autostart_commands[] = {"disable", "enable", "is_enabled"};
// These tables leave granted at nothing, so they get manifests and entries but add no access-list
// key.
constexpr std::string_view autostart_defaults[] = {"enable", "disable", "is_enabled"};

constexpr std::string_view deep_link_commands[] = {"get_current", "is_registered", "register", "unregister"};
// The deep-link default group holds only "get_current".
constexpr std::string_view deep_link_defaults[] = {"get_current"};

constexpr std::string_view updater_commands[] = {"check", "download", "download_and_install", "install"};
// All four updater commands in group order, still ungranted.
constexpr std::string_view updater_defaults[] = {"check", "download", "install", "download_and_install"};

// One array serves as both commands and defaults.
constexpr std::string_view window_state_commands[] = {"filename", "restore_state", "save_window_state"};
// clang-format on

}  // namespace

constexpr ComponentTable autostart_table{
    .key = "autostart", .commands = autostart_commands, .default_commands = autostart_defaults};

constexpr ComponentTable deep_link_table{
    .key = "deep-link", .commands = deep_link_commands, .default_commands = deep_link_defaults};

constexpr ComponentTable updater_table{
    .key = "updater", .commands = updater_commands, .default_commands = updater_defaults};

// Without granted_alone, no window-state command reaches the access list.
constexpr ComponentTable window_state_table{
    .key = "window-state", .commands = window_state_commands, .default_commands = window_state_commands};

}  // namespace corvanta::config
