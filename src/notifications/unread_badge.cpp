#include "src/notifications/unread_badge.h"

#include <cmath>

#include "src/commands/args.h"
#include "src/tray/tray_menu.h"
#include "src/windows/main_window.h"

namespace corvanta::shell {

std::string unread_tooltip(std::uint32_t count) {
  if (count == 0) return "Corvanta";
  return "Corvanta (" + std::to_string(count) + " unread)";
}

std::vector<std::uint8_t> badge_pixels() {
  std::vector<std::uint8_t> rgba;
  rgba.reserve(std::size_t{badge_size} * badge_size * 4);
  for (std::uint32_t y = 0; y < badge_size; ++y) {
    for (std::uint32_t x = 0; x < badge_size; ++x) {
      // Single precision on purpose: no pixel centre lies on a bound, and the counts (88 red, 68 white)
      // are those of this arithmetic.
      const float dx = static_cast<float>(x) - 7.5f;
      const float dy = static_cast<float>(y) - 7.5f;
      const float d = std::sqrt(dx * dx + dy * dy);
      if (d <= 5.5f) {
        rgba.insert(rgba.end(), {0xE5, 0x39, 0x35, 0xFF});
      } else if (d <= 7.0f) {
        rgba.insert(rgba.end(), {0xFF, 0xFF, 0xFF, 0xFF});
      } else {
        rgba.insert(rgba.end(), {0x00, 0x00, 0x00, 0x00});
      }
    }
  }
  return rgba;
}

void set_unread_count(const platform::App& app, std::uint32_t count) {
  if (auto tray = app.tray_by_id(tray_icon_id)) (void)tray->set_tooltip(unread_tooltip(count));

  auto window = app.get_window(main_window_label);
  if (!window) return;
  // The count also goes to the desktop's launcher entry; 0 hides it there.
  if (count == 0) {
    (void)window->set_overlay_icon(std::nullopt, count);
    return;
  }
  auto badge = app.image_from_rgba(badge_pixels(), badge_size, badge_size);
  // Without an icon the badge set earlier stays as it was.
  if (!badge) return;
  (void)window->set_overlay_icon(std::move(badge).value(), count);
}

void set_unread_count_command(platform::App& app, platform::PageCall& call) {
  const ArgReader args(call.name, call.args);
  auto count = args.u32("count");
  if (!count) {
    call.reply.reject(count.error());
    return;
  }
  set_unread_count(app, *count);
  call.reply.resolve(nullptr);
}

}  // namespace corvanta::shell
