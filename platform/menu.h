#pragma once
// Menus: plain values, built anywhere (any thread, at once), handed to the tray whole.

#include <cstddef>
#include <string>
#include <vector>

#include "platform/result.h"

namespace corvanta::platform {

class App;

// The longest caption an item keeps, in bytes of UTF-8; a longer one is cut on a character boundary and
// ends in an ellipsis, since the menu travels to the desktop over the bus.
inline constexpr std::size_t menu_text_limit = 256;

enum class MenuItemKind { Item, Check, Separator, Submenu };

struct MenuItem {
  MenuItemKind kind = MenuItemKind::Item;
  std::string id;
  std::string text;
  bool enabled = true;
  bool checked = false;
  std::vector<MenuItem> items;  // submenus only

  bool operator==(const MenuItem&) const = default;
};

class Menu {
 public:
  static Result<Menu> create(App& app);
  static Result<MenuItem> item(App& app, std::string id, std::string text, bool enabled);
  static Result<MenuItem> check_item(App& app, std::string id, std::string text, bool enabled, bool checked);
  static Result<MenuItem> separator(App& app);
  static Result<MenuItem> submenu(App& app, std::string id, std::string text, bool enabled,
                                  std::vector<MenuItem> items);
  Status append(App& app, MenuItem item);

  const std::vector<MenuItem>& items() const { return m_items; }
  bool operator==(const Menu&) const = default;

 private:
  std::vector<MenuItem> m_items;
};

}  // namespace corvanta::platform
