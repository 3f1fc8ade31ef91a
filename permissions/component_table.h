#pragma once
// The fixed permission data, written once: for each manifest its command names, its default group and
// what the access list grants from it. Entries, identifiers and access-list keys are derived from these.

#include <span>
#include <string_view>

namespace corvanta::config {

// What of a manifest reaches the access list.
enum class Granted {
  nothing,
  default_group,  // the commands of the default group (directly or through another manifest's group)
  every_command,
};

// An entry of a component's own naming that allows no command and carries scope values.
struct ScopeEntry {
  std::string_view identifier;
  // Scope allow values, each the object {"url": <text>}.
  std::span<const std::string_view> urls{};
};

struct ComponentTable {
  std::string_view key{};
  // In the manifest's order, which is byte order.
  std::span<const std::string_view> commands{};
  bool has_default_group = true;
  // Default group members naming other manifests' default groups, by manifest key.
  std::span<const std::string_view> default_refs{};
  // Default group members that are this manifest's allow entries, by command name, in the group's order.
  std::span<const std::string_view> default_commands{};
  // Joins the entries, and the default group after `default_commands`.
  const ScopeEntry* scope_entry = nullptr;
  Granted granted = Granted::nothing;
  // Commands granted through their own allow entry, beside the default group.
  std::span<const std::string_view> granted_alone{};
};

extern const ComponentTable own_commands_table;
extern const ComponentTable autostart_table;
extern const ComponentTable core_table;
extern const ComponentTable core_app_table;
extern const ComponentTable core_event_table;
extern const ComponentTable core_image_table;
extern const ComponentTable core_menu_table;
extern const ComponentTable core_path_table;
extern const ComponentTable core_resources_table;
extern const ComponentTable core_tray_table;
extern const ComponentTable core_webview_table;
extern const ComponentTable core_window_table;
extern const ComponentTable deep_link_table;
extern const ComponentTable notification_table;
extern const ComponentTable opener_table;
extern const ComponentTable updater_table;
extern const ComponentTable window_state_table;

// The 17 tables in the manifest map's order.
std::span<const ComponentTable* const> component_tables();

}  // namespace corvanta::config
