// Tray icons.

#include "platform/sim/sim_impl.h"

namespace corvanta::platform::sim {

// The create is recorded before the duplicate check. A second create with the same id is logged as
// not failed but returns an error, and the first icon's options are kept.
Status SimBackend::create_tray(const TrayIconOptions& options) {
  std::lock_guard lock(m_impl->mutex);
  if (auto status = m_impl->record("tray.create", options.id, ""); !status) return status;
  if (m_impl->trays.contains(options.id))
    return make_error("a tray icon with the id `" + options.id + "` already exists");
  m_impl->trays.emplace(options.id, SimTray{options});
  return {};
}

Status SimBackend::set_tray_tooltip(std::string_view id, const std::optional<std::string>& tooltip) {
  std::lock_guard lock(m_impl->mutex);
  Status status;
  // A cleared tooltip is logged as "none". The stored options change only when the tray exists and
  // the operation was not made to fail.
  if (auto* tray = m_impl->tray_op(status, "tray.tooltip", id, tooltip.value_or("none"))) {
    tray->options.tooltip = tooltip;
  }
  return status;
}

Status SimBackend::set_tray_menu(std::string_view id, const std::optional<Menu>& menu) {
  std::lock_guard lock(m_impl->mutex);
  Status status;
  // The logged detail names only the top-level items, but the whole menu is stored.
  if (auto* tray = m_impl->tray_op(status, "tray.menu", id, menu_text(menu))) tray->options.menu = menu;
  return status;
}

}  // namespace corvanta::platform::sim
