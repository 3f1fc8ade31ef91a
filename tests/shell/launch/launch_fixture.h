#pragma once
// The shell started with a launch's own arguments, as the first instance of the program.

#include <string>
#include <vector>

#include "src/windows/main_window.h"
#include "tests/shell/shell_fixture.h"

namespace corvanta::shell::testing {

// The main window's operations when it is brought forward.
inline const std::vector<std::string> revealed = {"window.unminimize", "window.show", "window.focus"};

class Launches : public ShellTest {
 protected:
  void start_with(std::vector<std::string> args) {
    auto built = build_app(built_in_context(), sim, std::move(args), "/home/user");
    ASSERT_TRUE(built) << built.error();
    app.emplace(std::move(built).value());
    auto code = platform::run(*app);
    ASSERT_TRUE(code) << code.error();
  }
  std::string projects() const { return std::string(workspace_url("/projects")->href()); }
};

}  // namespace corvanta::shell::testing
