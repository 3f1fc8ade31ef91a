#pragma once
// Shared by the window tests: the shell with the main page listening for closed windows, and the
// registry of open windows read back.

#include <mutex>
#include <optional>
#include <string>

#include "config/build_settings.h"
#include "src/windows/open_windows.h"
#include "tests/shell/shell_fixture.h"

namespace corvanta::shell::testing {

inline std::string workspace(const std::string& rest) {
  return "https://" + std::string(config::workspace_authority) + rest;
}

class WindowsTest : public ShellTest {
 protected:
  void SetUp() override {
    start();
    listen("main", "desktop://window-closed");
    sim->clear_ops();
  }

  std::optional<std::string> recorded(const std::string& label) const {
    auto windows = app->state<OpenWindows>();
    const std::lock_guard lock(windows->mutex);
    auto it = windows->paths.find(label);
    if (it == windows->paths.end()) return std::nullopt;
    return it->second;
  }

  std::size_t recorded_count() const {
    auto windows = app->state<OpenWindows>();
    const std::lock_guard lock(windows->mutex);
    return windows->paths.size();
  }

  std::vector<Json> closed() const { return events("main", "desktop://window-closed"); }

  const platform::WindowSpec& spec(const std::string& label) const {
    const auto* window = sim->window(label);
    if (!window) throw std::runtime_error("no window " + label);
    return window->options.spec;
  }
};

}  // namespace corvanta::shell::testing
