#pragma once
// Second launches of the program.

#include <string>
#include <vector>

#include "platform/app.h"

namespace corvanta::shell {

// The running instance always brings its main window forward when the program is launched again.
void on_second_instance(platform::App& app, std::vector<std::string> args, std::string working_directory);

}  // namespace corvanta::shell
