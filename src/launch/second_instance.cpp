#include "src/launch/second_instance.h"

#include "src/windows/main_window.h"

namespace corvanta::shell {

void on_second_instance(platform::App& app, std::vector<std::string> args, std::string) {
  // A link among the arguments is announced, and routed by the listener, before this returns: so it
  // reaches the main window before the reveal below.
  if (app.has_deep_link()) app.deep_link().handle_cli(args);
  reveal_main_window(app);
}

}  // namespace corvanta::shell
