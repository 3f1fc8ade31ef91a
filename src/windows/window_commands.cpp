/*
 * Implements the page API's window commands. Each command body reads its arguments with ArgReader
 * and answers an unreadable one with the reader's error. Otherwise it calls the matching plain
 * function and answers with an empty Status. The plain functions act only through the app's
 * windows.
 */
#include "src/windows/window_commands.h"

#include "src/commands/args.h"
#include "src/commands/dispatch.h"
#include "src/windows/labels.h"
#include "src/windows/main_window.h"

namespace corvanta::shell {

void show_main_window(platform::App app, std::optional<std::string> path) {
  // With a path, show_main_window_at decides whether to navigate. Without one, the window is only
  // revealed.
  if (path) {
    show_main_window_at(std::move(app), std::move(*path));
  } else {
    reveal_main_window(app);
  }
}

void close_app_window(const platform::App& app, const std::string& label) {
  // A label that is not a secondary window is ignored, and the command still answers with success.
  if (!is_secondary_window_label(label)) return;
  // The close is queued by the platform and takes effect after this call has answered.
  if (auto window = app.get_window(label)) (void)window->close();
}

void close_incoming_call(const platform::App& app) {
  // A missing incoming-call window is not an error, and the close result is discarded.
  if (auto window = app.get_window(incoming_call_label)) (void)window->close();
}

// An unreadable argument rejects the call before the body runs.

void show_main_window_command(platform::App& app, platform::PageCall& call) {
  auto path = ArgReader(call.name, call.args).optional_string("path");
  if (!path) return answer(call, std::move(path).take_error());
  show_main_window(app, std::move(*path));
  answer(call, Status());
}

void close_app_window_command(platform::App& app, platform::PageCall& call) {
  auto label = ArgReader(call.name, call.args).string("label");
  if (!label) return answer(call, std::move(label).take_error());
  close_app_window(app, *label);
  answer(call, Status());
}

void close_incoming_call_command(platform::App& app, platform::PageCall& call) {
  close_incoming_call(app);
  answer(call, Status());
}

}  // namespace corvanta::shell
