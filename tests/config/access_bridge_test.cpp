// The configuration's access authority inside the platform's command bridge, on the simulated backend.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "config/build_settings.h"
#include "config/context_builder.h"
#include "platform/app.h"
#include "platform/sim/sim_backend.h"

namespace corvanta::config {
namespace {

using platform::Json;

// A running app on the simulated backend. Its own command handler records each non-plugin call it
// receives and resolves it with "ran". Plugin calls are left to the platform.
struct Shell {
  std::shared_ptr<platform::sim::SimBackend> sim = std::make_shared<platform::sim::SimBackend>();
  std::optional<platform::App> app;
  std::vector<std::string> handled;
  const std::string workspace = "https://" + std::string(workspace_authority);

  Shell() {
    platform::Builder builder;
    builder.invoke_handler([this](platform::App&, platform::PageCall& call) {
      // Returning false hands plugin calls to the platform's handlers. That is why
      // "plugin:app|name" answers "Corvanta" while handled stays empty.
      if (call.name.starts_with("plugin:")) return false;
      handled.push_back(call.name);
      call.reply.resolve("ran");
      return true;
    });
    auto built = builder.build(build_context(make_empty_asset_table()), sim);
    // A build or run failure throws, which fails the test that constructs the Shell.
    if (!built.ok()) throw std::runtime_error(built.error());
    app.emplace(built.value());
    auto code = platform::run(*app);
    if (!code.ok()) throw std::runtime_error(code.error());
  }

  void open(const std::string& label) {
    // Every window opens on the workspace "/workspace" page, so only the label differs between
    // them.
    auto window = platform::WindowBuilder(*app, label, *web::parse_url(workspace + "/workspace")).build();
    ASSERT_TRUE(window.ok()) << window.error();
  }

  Json call(const std::string& label, const std::string& page, const std::string& key) {
    // The sim sends the call as if it came from that window and page, then runs queued tasks and
    // drains events so the reply has arrived before it is read. Exactly one reply per call is
    // expected.
    auto id = sim->invoke_from(label, page, key, Json{{"sessionId", "abc-123"}});
    sim->run_tasks();
    sim->drain();
    auto reply = sim->reply_for(label, id);
    EXPECT_TRUE(reply) << key;
    EXPECT_EQ(sim->reply_count(label, id), 1u) << key;
    return reply ? *reply : Json();
  }
};

// One bridge expectation: the calling window and page, the command key, the reply's ok flag and
// value, and whether the shell's own handler ran.
struct BridgeCase {
  std::string window;
  std::string page_path;  // on the workspace origin unless it holds "://"
  std::string key;
  bool ok;
  std::string value;
  bool handled;
};

TEST(BridgeWithConfiguration, EveryPageCallPassesAdmission) {
  Shell shell;
  // "Main", "main2" and "incoming-call-1" are opened as real windows, so the refusals expected for
  // them are the access list's message.
  for (const char* label : {"main", "Main", "main2", "timer-1", "incoming-call-1"}) shell.open(label);

  const BridgeCase cases[] = {
      {"main", "/workspace", "show_main_window", true, "ran", true},
      {"timer-1", "/time-popup/1", "notify", true, "ran", true},
      {"main", "/workspace", "plugin:app|name", true, "Corvanta", false},
      {"main", "/workspace", "plugin:window|set_title", false,
       "Command plugin:window|set_title not allowed by ACL", false},
      {"main", "/workspace", "plugin:updater|check", false, "Command plugin:updater|check not allowed by ACL",
       false},
      {"main", "/workspace", "plugin:window|start-dragging", false,
       "Command plugin:window|start-dragging not allowed by ACL", false},
      {"Main", "/workspace", "show_main_window", false, "Command show_main_window not allowed by ACL", false},
      {"main2", "/workspace", "show_main_window", false, "Command show_main_window not allowed by ACL",
       false},
      {"incoming-call-1", "/workspace", "notify", false, "Command notify not allowed by ACL", false},
      {"main", "http://" + std::string(workspace_authority) + "/workspace", "show_main_window", false,
       "Command show_main_window not allowed by ACL", false},
      {"main", "https://" + std::string(workspace_host) + ".evil.example/", "show_main_window", false,
       "Command show_main_window not allowed by ACL", false},
      {"main", "https://" + std::string(workspace_host) + "@evil.example/", "show_main_window", false,
       "Command show_main_window not allowed by ACL", false},
  };
  for (const auto& c : cases) {
    shell.handled.clear();
    // A page_path without "://" is appended to the workspace origin, so "/workspace" becomes
    // workspace + "/workspace". An http address or a look-alike host is used exactly as written.
    std::string page =
        c.page_path.find("://") == std::string::npos ? shell.workspace + c.page_path : c.page_path;
    auto reply = shell.call(c.window, page, c.key);
    EXPECT_EQ(reply["ok"], c.ok) << c.key << " from " << c.window << " on " << page;
    EXPECT_EQ(reply["value"], c.value) << c.key << " from " << c.window << " on " << page;
    // handled shows whether the shell's handler ran. Neither refused calls nor plugin calls may
    // reach it.
    EXPECT_EQ(!shell.handled.empty(), c.handled) << c.key;
  }
}

// Admitted platform commands that would touch a page-chosen path or local state keep their keys and get
// the platform's refusal of the command itself, not the access list's.
TEST(BridgeWithConfiguration, AdmittedPathCommandsAreAnsweredByThePlatform) {
  Shell shell;
  shell.open("main");
  for (const char* key : {"plugin:image|from_path", "plugin:tray|set_temp_dir_path", "plugin:tray|set_icon",
                          "plugin:menu|set_icon", "plugin:opener|reveal_item_in_dir",
                          "plugin:path|resolve_directory", "plugin:webview|internal_toggle_devtools"}) {
    // Each of these keys passes admission, but the platform answers "is not supported". That text
    // differs from the ACL refusal, so the two cases can be told apart.
    auto reply = shell.call("main", shell.workspace + "/workspace", key);
    EXPECT_EQ(reply["ok"], false) << key;
    EXPECT_EQ(reply["value"], "Command " + std::string(key) + " is not supported") << key;
  }
}

}  // namespace
}  // namespace corvanta::config
