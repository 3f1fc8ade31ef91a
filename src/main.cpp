#include <string>
#include <vector>

#include "src/app/startup.h"

int main(int argc, char** argv) {
  // The command line goes to the platform: the deep-link service and the single-instance guard read it.
  corvanta::shell::run(std::vector<std::string>(argv, argv + argc));
}
