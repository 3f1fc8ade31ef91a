#pragma once
// Start-up: the services, state records and handlers the application is built with, the configuration
// thread, the build and the event loop; and the setup hook that runs once the loop has started.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app.h"
#include "platform/backend.h"

namespace corvanta::shell {

// Start-up failures end the process with this code.
inline constexpr int startup_failure_exit_code = 101;

// The window-state filter: only "main" has its state saved and restored.
bool is_main_window(std::string_view label);

bool invoke_handler_callback(platform::App& app, platform::PageCall& call);
void window_event_callback(platform::Window& window, const platform::WindowEvent& event);
Status setup_app(platform::App& app);

// The builder with the six services, the three state records and the three handlers, in that order.
platform::Builder make_app_builder(std::vector<std::string> args, std::string working_directory);

// The builder of make_app_builder, built with the given context and backend.
Result<platform::App> build_app(platform::AppContext context, std::shared_ptr<platform::Backend> backend,
                                std::vector<std::string> args = {}, std::string working_directory = {});

using ContextBuilder = std::function<Result<platform::AppContext>()>;
using BackendFactory = std::function<std::shared_ptr<platform::Backend>()>;

// Assembles, builds the configuration with `build_context`, builds the application on the backend the
// factory makes and runs it; ends the process with the application's exit code, or with 101 and a
// message on standard error when start-up fails.
[[noreturn]] void run_with(const ContextBuilder& build_context, const BackendFactory& make_backend,
                           std::vector<std::string> args);

// The process's start: the built-in configuration on its own 8 MiB thread and the default backend.
[[noreturn]] void run(std::vector<std::string> args);

}  // namespace corvanta::shell
