#pragma once
// The tray's command of the page API: set_tray_menu.

#include "platform/app.h"

namespace corvanta::shell {

// Reads `content` strictly, stores it and rebuilds the menu, answers null; a content that cannot be read
// is rejected and changes nothing (the stored content and the menu stay as they were). Main thread.
void set_tray_menu_command(platform::App& app, platform::PageCall& call);

}  // namespace corvanta::shell
