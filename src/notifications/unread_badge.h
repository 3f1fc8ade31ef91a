#pragma once
// The page's unread count: the tray icon's tooltip and the badge over the main window's icon.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/app.h"

namespace corvanta::shell {

inline constexpr std::uint32_t badge_size = 16;

// The tray icon's tooltip: "Corvanta" for 0 (the one it is created with), "Corvanta (N unread)" otherwise.
std::string unread_tooltip(std::uint32_t count);

// 16 x 16 straight RGBA: a red disc in a white ring on a transparent square, the same for every count.
std::vector<std::uint8_t> badge_pixels();

// Sets the tooltip and the badge again on every call; every failure is ignored. Main thread.
void set_unread_count(const platform::App& app, std::uint32_t count);

// The page command: reads `count`, runs the body and answers null.
void set_unread_count_command(platform::App& app, platform::PageCall& call);

}  // namespace corvanta::shell
