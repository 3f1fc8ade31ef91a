/*
 * Assembles and runs the desktop application. make_app_builder gives the platform builder its
 * services, shared state records, the page-call, setup and window-event handlers and the command
 * line. run_with builds the configuration context and the backend, builds the application from
 * them and enters the event loop. setup_app, the setup hook, creates the updater when configured,
 * the main window, the tray and the deep-link listener. Every start-up failure prints to standard
 * error and ends the process with startup_failure_exit_code.
 */
#include "src/app/startup.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "config/context_builder.h"
#include "src/commands/dispatch.h"
#include "src/launch/deep_link_routing.h"
#include "src/launch/second_instance.h"
#include "src/sign_in/pending_sign_in.h"
#include "src/tray/tray_menu.h"
#include "src/updates/pending_update.h"
#include "src/updates/update_check.h"
#include "src/windows/main_window.h"
#include "src/windows/open_windows.h"
#include "src/windows/window_events.h"

namespace corvanta::shell {
namespace {

// Prints the message as given, with no prefix of its own, flushes standard error and ends the
// process with the start-up failure code; callers add any prefix they want.
[[noreturn]] void fail_startup(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::exit(startup_failure_exit_code);
}

}  // namespace

bool is_main_window(std::string_view label) {
  return label == main_window_label;
}

bool invoke_handler_callback(platform::App& app, platform::PageCall& call) {
  return dispatch_command(app, call);
}

void window_event_callback(platform::Window& window, const platform::WindowEvent& event) {
  handle_window_event(window, event);
}

// Stops at the first failure of updater registration, main-window creation or tray creation and
// hands that Status back to the platform; PendingUpdate is managed only after registration
// succeeds.
Status setup_app(platform::App& app) {
  // The updater service, and the record of what it downloads, only when the configuration asks for it.
  const bool updater_on = updater_configured(app);
  if (updater_on) {
    if (Status registered = app.register_updater(); !registered) return registered;
    (void)app.manage(std::make_shared<PendingUpdate>());
  }
  auto window = create_main_window(app);
  if (!window) return std::move(window).take_error();
  if (Status tray = create_tray(app); !tray) return tray;

  // After the main window (and the tray), so a link of this launch finds both; its failures are ignored.
  register_deep_link_handler(app);
  // Last: the update thread, only when the updater was registered above.
  if (updater_on) start_update_thread(app);
  return Status();
}

platform::Builder make_app_builder(std::vector<std::string> args, std::string working_directory) {
  platform::Builder builder;
  builder.single_instance(on_second_instance)
      .deep_link()
      .window_state({is_main_window, platform::WindowStateFlags{}})
      .notifications()
      .opener({.link_click_script = true})
      .autostart({});
  builder.manage(std::make_shared<OpenWindows>())
      .manage(std::make_shared<PendingSignIn>())
      .manage(std::make_shared<TrayMenu>());
  builder.invoke_handler(invoke_handler_callback).setup(setup_app).on_window_event(window_event_callback);
  builder.args(std::move(args), std::move(working_directory));
  return builder;
}

Result<platform::App> build_app(platform::AppContext context, std::shared_ptr<platform::Backend> backend,
                                std::vector<std::string> args, std::string working_directory) {
  return make_app_builder(std::move(args), std::move(working_directory))
      .build(std::move(context), std::move(backend));
}

void run_with(const ContextBuilder& build_context, const BackendFactory& make_backend,
              std::vector<std::string> args) {
  std::error_code ec;
  // The error_code overload does not throw: when the current directory cannot be read the path is
  // empty, so working_directory is the empty string and start-up goes on.
  std::string working_directory = std::filesystem::current_path(ec).string();
  platform::Builder builder = make_app_builder(std::move(args), std::move(working_directory));

  auto context = build_context();
  // A context error is printed as it is, without the prefix that a build failure gets.
  if (!context) fail_startup(context.error());

  auto app = builder.build(std::move(context).value(), make_backend());
  if (!app) fail_startup("error while running the Corvanta desktop app: " + app.error());

  // The setup hook's failure comes back here with the platform's two prefixes already on it.
  auto code = platform::run(*app);
  if (!code) fail_startup(code.error());
  // A run that succeeds ends the process with the loop's exit code, so run_with never returns.
  std::exit(*code);
}

void run(std::vector<std::string> args) {
  run_with([] { return config::build_context_on_config_thread(config::make_empty_asset_table()); },
           [] { return platform::make_default_backend(); }, std::move(args));
}

}  // namespace corvanta::shell
