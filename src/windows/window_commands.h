#pragma once
// The window commands of the page API: show_main_window, close_app_window, close_incoming_call.

#include <optional>
#include <string>

#include "platform/app.h"

namespace corvanta::shell {

void show_main_window(platform::App app, std::optional<std::string> path);
void close_app_window(const platform::App& app, const std::string& label);
void close_incoming_call(const platform::App& app);

// The command bodies: read the arguments, act, answer.
void show_main_window_command(platform::App& app, platform::PageCall& call);
void close_app_window_command(platform::App& app, platform::PageCall& call);
void close_incoming_call_command(platform::App& app, platform::PageCall& call);

}  // namespace corvanta::shell
