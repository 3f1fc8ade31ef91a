#include "src/tray/tray_menu.h"

#include <functional>
#include <utility>

#include "src/notifications/unread_badge.h"
#include "src/tray/tray_actions.h"
#include "src/updates/pending_update.h"

namespace corvanta::shell {

void TrayMenu::replace(TrayMenuContent content) {
  std::optional<TrayMenuContent> previous(std::move(content));
  {
    std::lock_guard lock(m_mutex);
    m_content.swap(previous);
  }
}

std::optional<TrayMenuContent> TrayMenu::copy() const {
  std::lock_guard lock(m_mutex);
  return m_content;
}

std::vector<TrayEntry> default_tray_pages() {
  return {
      {"/workspace", "Dashboard"}, {"/projects", "Projects"}, {"/messages", "Messages"},
      {"/calendar", "Calendar"},   {"/desk", "Desk"},         {"/time", "Time tracking"},
  };
}

TrayMenuContent effective_tray_content(std::optional<TrayMenuContent> stored) {
  if (!stored) return TrayMenuContent{default_tray_labels(), default_tray_pages(), {}, {}};
  if (stored->pages.empty()) stored->pages = default_tray_pages();
  return std::move(*stored);
}

Result<platform::MenuItem> make_tray_entry_item(platform::App& app, std::string_view prefix,
                                                const TrayEntry& entry) {
  std::string id(prefix);
  id += entry.id;
  return platform::Menu::item(app, std::move(id), entry.label, true);
}

Result<std::vector<platform::MenuItem>> make_tray_entry_items(platform::App& app, std::string_view prefix,
                                                              const std::vector<TrayEntry>& entries) {
  std::vector<platform::MenuItem> items;
  items.reserve(entries.size());
  for (const auto& entry : entries) {
    auto item = make_tray_entry_item(app, prefix, entry);
    if (!item) return std::move(item).take_error();
    items.push_back(std::move(item).value());
  }
  return items;
}

Result<platform::MenuItem> make_entry_submenu(platform::App& app, std::string id, std::string caption,
                                              std::string_view prefix,
                                              const std::vector<TrayEntry>& entries) {
  auto items = make_tray_entry_items(app, prefix, entries);
  if (!items) return std::move(items).take_error();
  return platform::Menu::submenu(app, std::move(id), std::move(caption), true, std::move(items).value());
}

Result<platform::Menu> build_tray_menu(platform::App& app) {
  // The lock is released before any menu call: copy() holds it only for the copy.
  std::optional<TrayMenuContent> stored;
  if (auto record = app.state<TrayMenu>()) stored = record->copy();
  TrayMenuContent content = effective_tray_content(std::move(stored));
  TrayLabels& labels = content.labels;
  using platform::Menu;

  // The rows top to bottom; each is made at its turn and appended at once.
  std::vector<std::function<Result<platform::MenuItem>()>> rows;
  rows.emplace_back([&] { return Menu::item(app, "open", labels.open, true); });
  rows.emplace_back([&] { return Menu::separator(app); });
  rows.emplace_back([&] { return make_entry_submenu(app, "go", labels.goTo, "page:", content.pages); });
  if (!content.projects.empty()) {
    rows.emplace_back([&] {
      return make_entry_submenu(app, "projects", labels.recentProjects, "project:", content.projects);
    });
  }
  if (!content.statuses.empty()) {
    rows.emplace_back(
        [&] { return make_entry_submenu(app, "status", labels.status, "status:", content.statuses); });
  }
  rows.emplace_back([&] { return Menu::separator(app); });
  rows.emplace_back([&] {
    // A failed query shows the item unchecked.
    auto enabled = app.autostart().is_enabled();
    return Menu::check_item(app, "autostart", labels.startAtLogin, true, enabled.ok() && enabled.value());
  });
  if (updater_configured(app)) {
    rows.emplace_back([&] { return Menu::item(app, "check-updates", labels.checkForUpdates, true); });
    rows.emplace_back([&] {
      const auto version = pending_update_version(app);
      std::string caption = labels.restartToUpdate;
      if (version) caption += " (" + *version + ")";
      return Menu::item(app, "restart-update", std::move(caption), version.has_value());
    });
  }
  rows.emplace_back([&] { return Menu::separator(app); });
  rows.emplace_back([&] { return Menu::item(app, "quit", labels.quit, true); });

  auto menu = Menu::create(app);
  if (!menu) return menu;
  for (const auto& make : rows) {
    auto item = make();
    if (!item) return std::move(item).take_error();
    if (Status appended = menu->append(app, std::move(item).value()); !appended)
      return std::move(appended).take_error();
  }
  return menu;
}

Status create_tray(platform::App& app) {
  platform::TrayIconOptions options;
  options.id = std::string(tray_icon_id);
  options.tooltip = unread_tooltip(0);
  auto menu = build_tray_menu(app);
  if (!menu) return std::move(menu).take_error();
  options.menu = std::move(menu).value();
  options.menu_on_left_click = false;
  options.on_menu_event = tray_menu_event_callback;
  options.on_icon_event = handle_tray_icon_event;
  if (const auto& icon = app.default_window_icon()) options.icon = *icon;
  auto tray = platform::TrayIcon::create(app, std::move(options));
  if (!tray) return std::move(tray).take_error();
  return {};
}

void store_tray_menu(platform::App& app, TrayMenuContent content) {
  if (auto record = app.state<TrayMenu>()) record->replace(std::move(content));
  refresh_tray_menu(app);
}

void refresh_tray_menu(platform::App& app) {
  auto tray = app.tray_by_id(tray_icon_id);
  auto menu = build_tray_menu(app);
  if (!tray || !menu) return;
  (void)tray->set_menu(std::move(menu).value());
}

}  // namespace corvanta::shell
