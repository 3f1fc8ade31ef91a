/*
 * Manages tray icons. TrayIcon::create posts add_tray to the main thread, which checks that the id
 * is free and validates the icon image. It then has the backend create the tray and records its
 * menu and icon handlers under m_mutex. Native events come back through on_tray_menu_item and
 * on_tray_icon_event, which copy the handler under the lock and call it after releasing it.
 * Tooltips are shortened to tray_tooltip_limit before they reach the backend.
 */
#include "platform/core/app_core.h"
#include "platform/web/utf8.h"

namespace corvanta::platform {

bool AppCore::tray_exists(std::string_view id) const {
  std::lock_guard lock(m_mutex);
  return m_trays.find(id) != m_trays.end();
}

Status AppCore::add_tray(const TrayIconOptions& options) {
  {
    std::lock_guard lock(m_mutex);
    if (m_trays.find(options.id) != m_trays.end())
      return make_error("a tray icon with id `" + options.id + "` already exists");
  }
  // An invalid icon fails before the backend creates anything.
  if (options.icon) {
    Status image = backend->check_image(*options.icon);
    if (!image) return image;
  }
  Status created = backend->create_tray(options);
  if (!created) return created;
  // The record is added only after the backend created the tray, so a failed creation leaves no
  // handlers behind.
  std::lock_guard lock(m_mutex);
  m_trays.emplace(options.id, TrayRecord{options.on_menu_event, options.on_icon_event});
  return {};
}

void AppCore::on_tray_menu_item(std::string_view tray_id, std::string_view item_id) {
  // The handler is copied out so that user code runs with m_mutex released; events for an unknown
  // id, or a tray without that handler, are dropped.
  TrayMenuHandler handler;
  {
    std::lock_guard lock(m_mutex);
    auto it = m_trays.find(tray_id);
    if (it == m_trays.end()) return;
    handler = it->second.on_menu_event;
  }
  if (!handler) return;
  App handle = app();
  handler(handle, std::string(item_id));
}

void AppCore::on_tray_icon_event(std::string_view tray_id, const TrayIconEvent& event) {
  TrayIconHandler handler;
  {
    std::lock_guard lock(m_mutex);
    auto it = m_trays.find(tray_id);
    if (it == m_trays.end()) return;
    handler = it->second.on_icon_event;
  }
  if (!handler) return;
  App handle = app();
  handler(handle, event);
}

TrayIcon::TrayIcon(std::shared_ptr<AppCore> core, std::string id)
    : m_core(std::move(core)), m_id(std::move(id)) {}

namespace {
std::optional<std::string> bounded_tooltip(std::optional<std::string> tooltip) {
  // An absent tooltip stays absent; a present one is cut to tray_tooltip_limit with
  // web::shorten_utf8.
  if (tooltip) tooltip = web::shorten_utf8(std::move(*tooltip), tray_tooltip_limit);
  return tooltip;
}
}  // namespace

Result<TrayIcon> TrayIcon::create(App& app, TrayIconOptions options) {
  auto core = core_of(app);
  options.tooltip = bounded_tooltip(std::move(options.tooltip));
  // The id is copied before options is moved into the task, so the returned handle names the tray
  // the task created.
  std::string id = options.id;
  Status created = core->on_main_sync(
      [core, options = std::move(options)]() -> Status { return core->add_tray(options); });
  if (!created) return std::move(created).take_error();
  return TrayIcon(core, std::move(id));
}

Status TrayIcon::set_tooltip(std::optional<std::string> tooltip) {
  tooltip = bounded_tooltip(std::move(tooltip));
  return m_core->on_main_sync([core = m_core, id = m_id, tooltip = std::move(tooltip)]() -> Status {
    // The record is looked up on the main thread, so an id without a record fails here instead of
    // reaching the backend.
    if (!core->tray_exists(id)) return make_error("tray icon not found");
    return core->backend->set_tray_tooltip(id, tooltip);
  });
}

Status TrayIcon::set_menu(std::optional<Menu> menu) {
  return m_core->on_main_sync([core = m_core, id = m_id, menu = std::move(menu)]() -> Status {
    if (!core->tray_exists(id)) return make_error("tray icon not found");
    return core->backend->set_tray_menu(id, menu);
  });
}

}  // namespace corvanta::platform
