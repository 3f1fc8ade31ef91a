#include "src/commands/dispatch.h"

#include "src/notifications/notify.h"
#include "src/notifications/unread_badge.h"
#include "src/sign_in/sign_in.h"
#include "src/tray/tray_commands.h"
#include "src/windows/app_windows.h"
#include "src/windows/incoming_call.h"
#include "src/windows/window_commands.h"

namespace corvanta::shell {
namespace {

// One row per command, in name order. Adding a command: its body in its feature folder, a row here, and
// its name out of the test's "not yet built" list.
constexpr CommandRow rows[] = {
    {"close_app_window", close_app_window_command},
    {"close_current_window", close_current_window_command},
    {"close_incoming_call", close_incoming_call_command},
    {"notify", notify_command},
    {"open_app_window", open_app_window_command},
    {"set_tray_menu", set_tray_menu_command},
    {"set_unread_count", set_unread_count_command},
    {"show_incoming_call", show_incoming_call_command},
    {"show_main_window", show_main_window_command},
    {"start_browser_sign_in", start_browser_sign_in_command},
};

}  // namespace

std::span<const CommandRow> command_table() {
  return rows;
}

void answer(platform::PageCall& call, const Status& status) {
  if (status) {
    call.reply.resolve(nullptr);
  } else {
    call.reply.reject(status.error());
  }
}

bool dispatch_command(platform::App& app, platform::PageCall& call) {
  for (const CommandRow& row : rows) {
    if (row.name != call.name) continue;
    row.handler(app, call);
    return true;
  }
  return false;
}

}  // namespace corvanta::shell
