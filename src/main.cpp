#include <string>
#include <vector>

#include "src/app/startup.h"
#include "src/launch/renderer_default.h"

int main(int argc, char** argv) {
  // Before the toolkit or any thread starts: the engine reads the renderer setting once, and its
  // processes inherit the environment.
  corvanta::shell::apply_renderer_default();
  // The command line goes to the platform: the deep-link service and the single-instance guard read it.
  corvanta::shell::run(std::vector<std::string>(argv, argv + argc));
}
