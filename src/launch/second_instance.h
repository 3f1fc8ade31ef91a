#pragma once
// Second launches of the program.

#include <string>
#include <vector>

#include "platform/app.h"

namespace corvanta::shell {

// A later launch of the program: a `corvanta://` link as its one argument is routed, then the running
// instance brings its main window forward in any case. Main thread.
void on_second_instance(platform::App& app, std::vector<std::string> args, std::string working_directory);

}  // namespace corvanta::shell
