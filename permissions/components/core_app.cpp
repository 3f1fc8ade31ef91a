// The platform's core application, event and image components.
#include "permissions/component_table.h"

namespace corvanta::config {
namespace {

// clang-format off
constexpr std::string_view app_commands[] = {
    "app_hide", "app_show", "bundle_type", "default_window_icon", "fetch_data_store_identifiers",
    "identifier", "name", "register_listener", "remove_data_store", "remove_listener", "set_app_theme",
    "set_dock_visibility", "supports_multiple_windows", "toolkit_version", "version"
};
// The default group's own order, not byte order; every name must also be in app_commands or
// build_manifest fails. Commands left out, such as "app_hide", get entries but no access-list key.
constexpr std::string_view app_defaults[] = {
    "version", "name", "toolkit_version", "identifier", "bundle_type", "register_listener", "remove_listener",
    "supports_multiple_windows"
};

// Byte order, as the manifest keeps it.
constexpr std::string_view event_commands[] = {"emit", "emit_to", "listen", "unlisten"};
// Holds all four event commands, so all four become keys such as "plugin:event|emit_to".
constexpr std::string_view event_defaults[] = {"listen", "unlisten", "emit", "emit_to"};

constexpr std::string_view image_commands[] = {"from_bytes", "from_path", "new", "rgba", "size"};
// All five image commands, listed in group order.
constexpr std::string_view image_defaults[] = {"new", "from_bytes", "from_path", "rgba", "size"};
// clang-format on

}  // namespace

// "core:app" loses its prefix in command keys, so these become "plugin:app|version" and so on.
constexpr ComponentTable core_app_table{.key = "core:app",
                                        .commands = app_commands,
                                        .default_commands = app_defaults,
                                        .granted = Granted::default_group};

constexpr ComponentTable core_event_table{.key = "core:event",
                                          .commands = event_commands,
                                          .default_commands = event_defaults,
                                          .granted = Granted::default_group};

constexpr ComponentTable core_image_table{.key = "core:image",
                                          .commands = image_commands,
                                          .default_commands = image_defaults,
                                          .granted = Granted::default_group};

}  // namespace corvanta::config
