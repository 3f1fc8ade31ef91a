#pragma once
// The page command bridge: the shell's half of every admitted page call, one row per command.

#include <span>
#include <string_view>

#include "platform/app.h"

namespace corvanta::shell {

// Reads the call's arguments, acts and answers (or hands the call to a task that answers).
using CommandBody = void (*)(platform::App& app, platform::PageCall& call);

struct CommandRow {
  std::string_view name;
  CommandBody handler;
};

// The shell's commands; a command not built yet has no row and is answered "Command <name> not found".
std::span<const CommandRow> command_table();

// True when the name has a row; the call is then answered by its handler. False leaves the answer to the
// platform ("Command {} not found").
bool dispatch_command(platform::App& app, platform::PageCall& call);

// Resolves with null, or rejects with the error text.
void answer(platform::PageCall& call, const Status& status);

}  // namespace corvanta::shell
