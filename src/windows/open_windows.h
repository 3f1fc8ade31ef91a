#pragma once
// The shell's record of its secondary windows: label to the last in-app path known for it.

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/app.h"

namespace corvanta::shell {

struct OpenWindows {
  std::mutex mutex;
  std::unordered_map<std::string, std::string> paths;
};

// Stores the path under the label, replacing an earlier one.
void record_open_window(const platform::App& app, std::string_view label, std::string path);
// Takes the label's entry out and hands back its path.
std::optional<std::string> remove_open_window(const platform::App& app, std::string_view label);

}  // namespace corvanta::shell
