// The platform's core path and resources components.
#include "permissions/component_table.h"

namespace corvanta::config {
namespace {

// clang-format off
constexpr std::string_view path_commands[] = {
    "basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"
};
// All eight path commands in group order, so each becomes a "plugin:path|<command>" key.
constexpr std::string_view path_defaults[] = {
    "resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename", "is_absolute"
};

// One array serves as both commands and defaults, so the only resources key is
// "plugin:resources|close".
constexpr std::string_view resources_commands[] = {"close"};
// clang-format on

}  // namespace

constexpr ComponentTable core_path_table{.key = "core:path",
                                         .commands = path_commands,
                                         .default_commands = path_defaults,
                                         .granted = Granted::default_group};

constexpr ComponentTable core_resources_table{.key = "core:resources",
                                              .commands = resources_commands,
                                              .default_commands = resources_commands,
                                              .granted = Granted::default_group};

}  // namespace corvanta::config
