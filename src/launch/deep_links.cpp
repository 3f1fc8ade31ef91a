/*
 * On a repeated launch, brings the main window forward; the new launch's arguments are ignored.
 */
#include "src/launch/deep_links.h"

#include "src/windows/main_window.h"

namespace corvanta::shell {

void on_second_instance(platform::App& app, std::vector<std::string>, std::string) {
  reveal_main_window(app);
}

}  // namespace corvanta::shell
