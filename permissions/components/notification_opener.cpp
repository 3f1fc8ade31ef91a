// The notification and opener components.
#include "permissions/component_table.h"

namespace corvanta::config {
namespace {

// clang-format off
constexpr std::string_view notification_commands[] = {
    "batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active", "get_pending",
    "is_permission_granted", "list_channels", "notify", "permission_state", "register_action_types",
    "register_listener", "remove_active", "request_permission", "show"
};
// All 16 notification commands; their keys, such as "plugin:notification|notify", are distinct
// from the own command "notify".
constexpr std::string_view notification_defaults[] = {
    "is_permission_granted", "request_permission", "notify", "register_action_types", "register_listener",
    "cancel", "get_pending", "remove_active", "get_active", "check_permissions", "show", "batch",
    "list_channels", "delete_channel", "create_channel", "permission_state"
};

constexpr std::string_view opener_commands[] = {"open_path", "open_url", "reveal_item_in_dir"};
// "open_path" is left out, so only "plugin:opener|open_url" and "plugin:opener|reveal_item_in_dir"
// are granted.
constexpr std::string_view opener_defaults[] = {"open_url", "reveal_item_in_dir"};
// The kinds of address a page may have the opener open.
constexpr std::string_view opener_urls[] = {"mailto:*", "tel:*", "http://*", "https://*"};
// build_manifest turns each URL into {"url": "mailto:*"} and so on, and appends
// "allow-default-urls" to the default group after the two commands; build_access_list copies these
// values into the "opener" global scope.
constexpr ScopeEntry opener_default_urls{.identifier = "allow-default-urls", .urls = opener_urls};
// clang-format on

}  // namespace

constexpr ComponentTable notification_table{.key = "notification",
                                            .commands = notification_commands,
                                            .default_commands = notification_defaults,
                                            .granted = Granted::default_group};

// The only shown table with a scope entry.
constexpr ComponentTable opener_table{.key = "opener",
                                      .commands = opener_commands,
                                      .default_commands = opener_defaults,
                                      .scope_entry = &opener_default_urls,
                                      .granted = Granted::default_group};

}  // namespace corvanta::config
