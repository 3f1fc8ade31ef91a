#include "src/tray/tray_commands.h"

#include "src/commands/dispatch.h"
#include "src/tray/tray_menu.h"
#include "src/tray/tray_menu_content.h"

namespace corvanta::shell {

void set_tray_menu_command(platform::App& app, platform::PageCall& call) {
  auto content = deserialize_tray_menu_content(call.args);
  if (!content) return answer(call, std::move(content).take_error());
  store_tray_menu(app, std::move(content).value());
  answer(call, Status());
}

}  // namespace corvanta::shell
