#pragma once
// The tray content the page sent last; empty until the first set_tray_menu.

#include <mutex>
#include <optional>

namespace corvanta::shell {

// The page's tray content; its fields arrive with the reader of set_tray_menu.
struct TrayMenuContent {};

struct TrayMenu {
  std::mutex mutex;
  std::optional<TrayMenuContent> content;
};

}  // namespace corvanta::shell
