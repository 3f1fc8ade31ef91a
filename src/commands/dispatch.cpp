#include "src/commands/dispatch.h"

#include "src/commands/args.h"
#include "src/tray/tray_menu.h"
#include "src/tray/tray_menu_content.h"
#include "src/windows/main_window.h"

namespace corvanta::shell {
namespace {

constexpr std::string_view incoming_call_label = "incoming-call";

void answer(platform::PageCall& call, const Status& status) {
  if (status) {
    call.reply.resolve(nullptr);
  } else {
    call.reply.reject(status.error());
  }
}

}  // namespace

bool is_secondary_window_label(std::string_view label) {
  return label == incoming_call_label || label.starts_with("call-") || label.starts_with("timer-");
}

void show_main_window(platform::App& app, std::optional<std::string> path) {
  if (path) {
    show_main_window_at(app, std::move(*path));
  } else {
    reveal_main_window(app);
  }
}

void close_app_window(platform::App& app, const std::string& label) {
  if (!is_secondary_window_label(label)) return;
  // The close is queued by the platform and takes effect after this call has answered.
  if (auto window = app.get_window(label)) (void)window->close();
}

void close_incoming_call(platform::App& app) {
  if (auto window = app.get_window(incoming_call_label)) (void)window->close();
}

bool dispatch_command(platform::App& app, platform::PageCall& call) {
  const std::string& name = call.name;
  const ArgReader args(name, call.args);

  // An unreadable argument rejects the call before the body runs.
  if (name == "show_main_window") {
    if (auto path = args.optional_string("path"); !path) {
      answer(call, std::move(path).take_error());
    } else {
      show_main_window(app, std::move(*path));
      answer(call, Status());
    }
    return true;
  }
  if (name == "set_tray_menu") {
    // A rejected content changes nothing: the stored content and the menu stay as they were.
    if (auto content = deserialize_tray_menu_content(call.args); !content) {
      answer(call, std::move(content).take_error());
    } else {
      store_tray_menu(app, std::move(content).value());
      answer(call, Status());
    }
    return true;
  }
  if (name == "close_app_window") {
    if (auto label = args.string("label"); !label) {
      answer(call, std::move(label).take_error());
    } else {
      close_app_window(app, *label);
      answer(call, Status());
    }
    return true;
  }
  if (name == "close_incoming_call") {
    close_incoming_call(app);
    answer(call, Status());
    return true;
  }
  return false;
}

}  // namespace corvanta::shell
