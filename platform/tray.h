#pragma once
// Tray icons.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/image.h"
#include "platform/menu.h"
#include "platform/result.h"

namespace corvanta::platform {

class App;
class AppCore;

enum class MouseButton { Left, Right, Middle };
enum class ButtonState { Down, Up };

struct TrayIconEvent {
  enum class Kind { Click, DoubleClick, Enter, Leave, Move };
  Kind kind = Kind::Click;
  MouseButton button = MouseButton::Left;
  ButtonState state = ButtonState::Up;
};

using TrayMenuHandler = std::function<void(App& app, const std::string& item_id)>;
using TrayIconHandler = std::function<void(App& app, const TrayIconEvent& event)>;

// The longest tooltip the desktop is sent, in bytes of UTF-8; a longer one is cut on a character boundary
// and ends in an ellipsis.
inline constexpr std::size_t tray_tooltip_limit = 256;

struct TrayIconOptions {
  std::string id;
  std::optional<std::string> tooltip;
  std::optional<Image> icon;
  std::optional<Menu> menu;
  bool menu_on_left_click = true;
  TrayMenuHandler on_menu_event;
  TrayIconHandler on_icon_event;
};

// A handle to a tray icon, addressed by id. any thread: every call runs at once on the main thread and
// waits for it from any other.
class TrayIcon {
 public:
  TrayIcon(std::shared_ptr<AppCore> core, std::string id);
  static Result<TrayIcon> create(App& app, TrayIconOptions options);

  const std::string& id() const { return m_id; }
  Status set_tooltip(std::optional<std::string> tooltip);
  Status set_menu(std::optional<Menu> menu);

 private:
  std::shared_ptr<AppCore> m_core;
  std::string m_id;
};

}  // namespace corvanta::platform
