// The GTK backend's tests. Run under a virtual display and a private session bus (see CMakeLists.txt);
// every user folder points into a fresh temporary directory before GLib reads it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/gtk/gtk_backend.h"

namespace {

// The child half of the single-instance test: a later launch of the same identifier.
int second_instance(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  corvanta::platform::gtk::GtkBackend backend;
  auto result = backend.acquire_single_instance(argv[2], args, "/tmp");
  if (!result) return 2;
  return *result ? 3 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::string(argv[1]) == "--second-instance") return second_instance(argc, argv);
  char root[] = "/tmp/corvanta-gtk-tests-XXXXXX";
  if (!mkdtemp(root)) return 2;
  const std::string base = root;
  setenv("HOME", base.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (base + "/config").c_str(), 1);
  setenv("XDG_DATA_HOME", (base + "/data").c_str(), 1);
  setenv("XDG_CACHE_HOME", (base + "/cache").c_str(), 1);
  setenv("NO_AT_BRIDGE", "1", 1);
  ::testing::InitGoogleTest(&argc, argv);
  int status = RUN_ALL_TESTS();
  std::string cleanup = "rm -rf '" + base + "'";
  (void)std::system(cleanup.c_str());
  return status;
}
