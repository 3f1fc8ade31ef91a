#pragma once
// The tray icon "main-tray" and its menu: the page's content kept in TrayMenu, the defaults standing in
// for it, and the menu built anew from them whenever one of its inputs changes.

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app.h"
#include "src/tray/tray_menu_content.h"

namespace corvanta::shell {

inline constexpr std::string_view tray_icon_id = "main-tray";

// The content the page sent last; empty until the first set_tray_menu. The lock is held only inside
// these two members, never while a menu, tray or launch-at-login call runs.
class TrayMenu {
 public:
  // Replaces the whole content (the previous one is dropped after the lock is released). Any thread.
  void replace(TrayMenuContent content);
  // A copy of what is stored. Any thread.
  std::optional<TrayMenuContent> copy() const;

 private:
  mutable std::mutex m_mutex;
  std::optional<TrayMenuContent> m_content;
};

// The six pages under "go" while the page has sent none.
std::vector<TrayEntry> default_tray_pages();

// What a menu is built from: the stored content, with the default pages when its list is empty; with
// nothing stored, the default captions and pages and no projects or statuses.
TrayMenuContent effective_tray_content(std::optional<TrayMenuContent> stored);

// Creates the tray icon with its first menu and the tooltip of no unread items; the first error of the
// menu or tray calls. Main thread (setup).
Status create_tray(platform::App& app);

// A fresh menu from the effective content, the launch-at-login setting and the pending update, or the
// first error met. Any thread: off the main thread every menu call is posted and awaited.
Result<platform::Menu> build_tray_menu(platform::App& app);

// Keeps the content and rebuilds the menu. Never fails. Any thread.
void store_tray_menu(platform::App& app, TrayMenuContent content);

// Replaces the menu of "main-tray" with a fresh one; every failure leaves the current menu in place. Any
// thread: off the main thread the menu and tray calls are posted and awaited.
void refresh_tray_menu(platform::App& app);

// One submenu: the items of the entries, each id being the prefix followed by the entry's id.
Result<platform::MenuItem> make_entry_submenu(platform::App& app, std::string id, std::string caption,
                                              std::string_view prefix, const std::vector<TrayEntry>& entries);
Result<std::vector<platform::MenuItem>> make_tray_entry_items(platform::App& app, std::string_view prefix,
                                                              const std::vector<TrayEntry>& entries);
Result<platform::MenuItem> make_tray_entry_item(platform::App& app, std::string_view prefix,
                                                const TrayEntry& entry);

}  // namespace corvanta::shell
