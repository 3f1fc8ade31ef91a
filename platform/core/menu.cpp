// Menus: plain values; the backend is asked only whether it can make each part.

#include "platform/core/app_core.h"
#include "platform/web/utf8.h"

namespace corvanta::platform {

namespace {
// Item captions are cut to menu_text_limit by web::shorten_utf8; ids are kept as given.
std::string caption(std::string text) {
  return web::shorten_utf8(std::move(text), menu_text_limit);
}

// Asks the backend on the main thread whether it can make the named part, such as "check_item";
// every builder below calls this first and returns its error unchanged.
Status menu_op(App& app, std::string_view op) {
  auto core = core_of(app);
  return core->on_main_sync([core, op]() -> Status { return core->backend->check_menu_op(op); });
}
}  // namespace

Result<Menu> Menu::create(App& app) {
  Status made = menu_op(app, "new");
  if (!made) return std::move(made).take_error();
  // No native menu is held: a Menu is a plain list of items that grows through append.
  return Menu{};
}

Result<MenuItem> Menu::item(App& app, std::string id, std::string text, bool enabled) {
  Status made = menu_op(app, "item");
  if (!made) return std::move(made).take_error();
  // Fields in order: kind, id, caption, enabled, checked, then the child items (none for a plain
  // item).
  return MenuItem{MenuItemKind::Item, std::move(id), caption(std::move(text)), enabled, false, {}};
}

Result<MenuItem> Menu::check_item(App& app, std::string id, std::string text, bool enabled, bool checked) {
  Status made = menu_op(app, "check_item");
  if (!made) return std::move(made).take_error();
  return MenuItem{MenuItemKind::Check, std::move(id), caption(std::move(text)), enabled, checked, {}};
}

Result<MenuItem> Menu::separator(App& app) {
  Status made = menu_op(app, "separator");
  if (!made) return std::move(made).take_error();
  // A separator has no id and no caption and is always enabled.
  return MenuItem{MenuItemKind::Separator, {}, {}, true, false, {}};
}

Result<MenuItem> Menu::submenu(App& app, std::string id, std::string text, bool enabled,
                               std::vector<MenuItem> items) {
  Status made = menu_op(app, "submenu");
  if (!made) return std::move(made).take_error();
  return MenuItem{MenuItemKind::Submenu, std::move(id), caption(std::move(text)), enabled, false,
                  std::move(items)};
}

// When the backend refuses "append", the item is dropped and m_items stays as it was.
Status Menu::append(App& app, MenuItem item) {
  Status made = menu_op(app, "append");
  if (!made) return made;
  m_items.push_back(std::move(item));
  return {};
}

}  // namespace corvanta::platform
