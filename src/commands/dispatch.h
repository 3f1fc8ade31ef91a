#pragma once
// The page command bridge: the shell's half of every admitted page call.

#include <optional>
#include <string>
#include <string_view>

#include "platform/app.h"

namespace corvanta::shell {

// True when the name is one of the shell's commands; the call is then answered here or by the task this
// starts. False leaves the answer to the platform ("Command {} not found").
bool dispatch_command(platform::App& app, platform::PageCall& call);

// "incoming-call", or a label that begins with "call-" or "timer-".
bool is_secondary_window_label(std::string_view label);

void show_main_window(platform::App& app, std::optional<std::string> path);
void close_app_window(platform::App& app, const std::string& label);
void close_incoming_call(platform::App& app);

}  // namespace corvanta::shell
