// The variables set for the engine's processes, and the environment the programs the shell starts get
// instead. One process, one preparation: the cases share it in order.

#include "platform/gtk/environment.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "tests/fixtures/updates/minisign_tool.h"

namespace corvanta::platform::gtk {
namespace {

using Variables = std::map<std::string, std::string>;

Variables as_map(const std::vector<std::string>& entries) {
  Variables out;
  for (const auto& entry : entries) {
    auto eq = entry.find('=');
    if (eq != std::string::npos) out[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  return out;
}

Variables launch_environment() {
  auto context = original_launch_context();
  GStrvPtr env(g_app_launch_context_get_environment(context.get()));
  std::vector<std::string> entries;
  for (char** e = env.get(); e && *e; ++e) entries.emplace_back(*e);
  return as_map(entries);
}

TEST(EngineEnvironment, IsSetForTheEngineAndLeftOutOfWhatProgramsGet) {
  corvanta::testing::TempDir modules;
  std::ofstream(modules.path() / "libcorvanta-shared-trust.so").put('x');
  // The user's own environment: a module folder of theirs, a variable of their own, no renderer choice.
  setenv("GIO_EXTRA_MODULES", "/user/modules", 1);
  setenv("CORVANTA_USERS_OWN", "kept", 1);
  unsetenv(dmabuf_renderer_variable);
  unsetenv(gdk_gl_variable);
  unsetenv(render_device_variable);
  const bool no_gpu = should_disable_dmabuf_renderer(list_folder("/dev/dri"), nullptr);

  prepare_engine_environment(modules.path().string());

  // The engine sees them.
  EXPECT_EQ(std::string(getenv("GIO_EXTRA_MODULES")), modules.path().string() + ":/user/modules");
  if (no_gpu) {
    EXPECT_STREQ(getenv(dmabuf_renderer_variable), "1");
    EXPECT_STREQ(getenv(gdk_gl_variable), "disable");
    EXPECT_STREQ(getenv(render_device_variable), "none");
  }
  std::vector<std::string> names;
  for (const auto& [name, before] : engine_variables()) names.push_back(name);
  EXPECT_NE(std::find(names.begin(), names.end(), "GIO_EXTRA_MODULES"), names.end());
  EXPECT_EQ(names.size(), no_gpu ? 4u : 1u);

  // Programs the shell starts see the user's.
  for (const Variables& started : {as_map(original_environment()), launch_environment()}) {
    EXPECT_EQ(started.at("GIO_EXTRA_MODULES"), "/user/modules");
    EXPECT_EQ(started.at("CORVANTA_USERS_OWN"), "kept");
    EXPECT_FALSE(started.contains(dmabuf_renderer_variable));
    EXPECT_FALSE(started.contains(gdk_gl_variable));
    EXPECT_FALSE(started.contains(render_device_variable));
  }

  // A second preparation changes nothing.
  setenv("GIO_EXTRA_MODULES", "/changed", 1);
  prepare_engine_environment("/elsewhere");
  EXPECT_STREQ(getenv("GIO_EXTRA_MODULES"), "/changed");
  EXPECT_EQ(as_map(original_environment()).at("GIO_EXTRA_MODULES"), "/user/modules");
}

}  // namespace
}  // namespace corvanta::platform::gtk
