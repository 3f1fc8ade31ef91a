/*
 * Hands out the 17 component tables as one span over a static array. build_manifest_map refuses
 * the list unless the keys rise strictly in this order, so a new table must be placed by its key.
 */
#include <array>

#include "permissions/component_table.h"

namespace corvanta::config {

std::span<const ComponentTable* const> component_tables() {
  static constexpr std::array<const ComponentTable*, 17> tables{
      &own_commands_table, &autostart_table,    &core_table,      &core_app_table,       &core_event_table,
      &core_image_table,   &core_menu_table,    &core_path_table, &core_resources_table, &core_tray_table,
      &core_webview_table, &core_window_table,  &deep_link_table, &notification_table,   &opener_table,
      &updater_table,      &window_state_table,
  };
  return tables;
}

}  // namespace corvanta::config
