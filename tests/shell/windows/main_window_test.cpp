#include "src/windows/main_window.h"

#include <gtest/gtest.h>

#include <string>

#include "config/build_settings.h"
#include "tests/shell/shell_fixture.h"

namespace corvanta::shell {
namespace {

using testing::Json;
using testing::ShellTest;

struct PathCase {
  std::string path;
  bool in_app;
};

void PrintTo(const PathCase& c, std::ostream* os) {
  *os << '"' << c.path << '"';
}

class InAppPath : public ::testing::TestWithParam<PathCase> {};

TEST_P(InAppPath, FollowsTheRule) {
  const auto& c = GetParam();
  EXPECT_EQ(is_in_app_path(c.path), c.in_app) << c.path;
  // Only an in-app path ever becomes an address.
  EXPECT_EQ(workspace_url(c.path).has_value(), c.in_app) << c.path;
}

INSTANTIATE_TEST_SUITE_P(
    Paths, InAppPath,
    ::testing::Values(PathCase{"/", true}, PathCase{"/messages", true}, PathCase{"/a//b", true},
                      PathCase{"/desktop/sign-in?next=/x#top", true}, PathCase{"/?", true},
                      PathCase{"/@evil.example", true}, PathCase{"/%2F%2Fevil.example", true},
                      PathCase{"/caf\xc3\xa9", true}, PathCase{"", false}, PathCase{"messages", false},
                      PathCase{"https://evil.example/", false}, PathCase{" /x", false}, PathCase{"//", false},
                      PathCase{"//evil.example/x", false}, PathCase{"///x", false}, PathCase{"\\", false},
                      PathCase{"/\\evil.example", false}, PathCase{"/a\\b", false},
                      PathCase{"/a?q=\\", false}, PathCase{"/a#\\", false}));

TEST(WorkspaceUrl, BuildsTheAddressOnTheWorkspaceHost) {
  const std::string origin = "https://" + std::string(config::workspace_authority);
  auto root = workspace_url("/");
  ASSERT_TRUE(root);
  EXPECT_EQ(root->href(), origin + "/");
  EXPECT_EQ(root->host(), config::workspace_host);

  auto sign_in = workspace_url("/desktop/sign-in?next=/x#top");
  ASSERT_TRUE(sign_in);
  EXPECT_EQ(sign_in->path(), "/desktop/sign-in");
  EXPECT_EQ(sign_in->query(), "next=/x");
  EXPECT_EQ(sign_in->fragment(), "top");

  // Whatever follows the first slash stays on the workspace host.
  for (const char* path : {"/@evil.example", "/..//evil.example", "/\t/evil.example", "/%2e%2e/x"}) {
    auto url = workspace_url(path);
    ASSERT_TRUE(url) << path;
    EXPECT_EQ(url->host(), config::workspace_host) << path;
    EXPECT_EQ(url->scheme(), "https") << path;
  }
}

class MainWindowTest : public ShellTest {
 protected:
  void SetUp() override {
    start();
    listen("main", "desktop://navigate");
    sim->clear_ops();
  }
};

TEST_F(MainWindowTest, RevealRestoresAMinimizedWindowThenShowsAndFocusesIt) {
  sim->user_minimizes("main");
  reveal_main_window(*app);
  EXPECT_EQ(window_ops("main"),
            (std::vector<std::string>{"window.unminimize", "window.show", "window.focus"}));
  EXPECT_FALSE(sim->window("main")->minimized);
  EXPECT_TRUE(sim->window("main")->visible);
  EXPECT_TRUE(sim->window("main")->focused);
}

TEST_F(MainWindowTest, RevealGoesOnAfterAFailedStep) {
  sim->fail("window.unminimize");
  sim->fail("window.show");
  reveal_main_window(*app);
  EXPECT_EQ(window_ops("main"),
            (std::vector<std::string>{"window.unminimize", "window.show", "window.focus"}));
  EXPECT_TRUE(sim->window("main")->focused);
}

TEST_F(MainWindowTest, ShowAtRevealsThenSendsThePath) {
  sim->user_closes("main");  // hidden, not destroyed
  ASSERT_NE(sim->window("main"), nullptr);
  sim->clear_ops();
  show_main_window_at(*app, "/messages");
  EXPECT_EQ(window_ops("main"),
            (std::vector<std::string>{"window.unminimize", "window.show", "window.focus"}));
  EXPECT_EQ(events("main", "desktop://navigate"), std::vector<Json>{"/messages"});
  // The event comes after the window is in front.
  const auto ops = sim->ops();
  ASSERT_FALSE(ops.empty());
  EXPECT_EQ(ops.back().name, "page.deliver");
}

TEST_F(MainWindowTest, ShowAtRevealsButSendsNothingForOtherTexts) {
  for (const char* path : {"//evil.example", "//", "messages", "", "/a\\b"}) {
    sim->clear_ops();
    show_main_window_at(*app, path);
    EXPECT_EQ(window_ops("main"),
              (std::vector<std::string>{"window.unminimize", "window.show", "window.focus"}))
        << path;
  }
  EXPECT_TRUE(events("main", "desktop://navigate").empty());
}

TEST_F(MainWindowTest, NavigateLoadsTheWorkspaceAddressThenReveals) {
  navigate_main_window(*app, "/desktop/sign-in");
  const std::string href = "https://" + std::string(config::workspace_authority) + "/desktop/sign-in";
  EXPECT_EQ(window_ops("main"), (std::vector<std::string>{"window.navigate", "window.unminimize",
                                                          "window.show", "window.focus"}));
  EXPECT_EQ(sim->ops("window.navigate").at(0).detail, href);
}

TEST_F(MainWindowTest, NavigateWithARefusedPathOnlyReveals) {
  navigate_main_window(*app, "//evil.example/login");
  EXPECT_EQ(window_ops("main"),
            (std::vector<std::string>{"window.unminimize", "window.show", "window.focus"}));
}

TEST_F(MainWindowTest, OffTheMainThreadTheOperationsArePostedNotAwaited) {
  std::thread([this] { show_main_window_at(*app, "/later"); }).join();
  EXPECT_TRUE(window_ops("main").empty());
  EXPECT_GT(sim->pending_posts(), 0u);
  sim->drain();
  EXPECT_EQ(window_ops("main"),
            (std::vector<std::string>{"window.unminimize", "window.show", "window.focus"}));
  EXPECT_EQ(events("main", "desktop://navigate"), std::vector<Json>{"/later"});
}

TEST_F(ShellTest, WithoutAMainWindowTheOperationsDoNothing) {
  auto context = testing::built_in_context();
  context.settings.windows.clear();
  auto built = build_app(std::move(context), sim);
  ASSERT_TRUE(built);
  platform::App handle = *built;
  reveal_main_window(handle);
  navigate_main_window(handle, "/x");
  show_main_window_at(handle, "/x");
  EXPECT_TRUE(sim->ops("window.").empty());
}

TEST_F(ShellTest, CreateMainWindowTakesTheFirstDefinitionLabelledMain) {
  auto context = testing::built_in_context();
  auto second = context.settings.windows.at(0);
  second.title = "second";
  auto other = second;
  other.label = "other";
  other.title = "other";
  context.settings.windows.insert(context.settings.windows.begin(), other);
  context.settings.windows.push_back(second);
  start(std::move(context));
  ASSERT_NE(sim->window("main"), nullptr);
  EXPECT_EQ(sim->window("main")->options.spec.title, "Corvanta");
  EXPECT_EQ(sim->window("other"), nullptr);
}

TEST_F(ShellTest, TheMainWindowIsBuiltFromItsDefinitionUnchangedWithBothHooks) {
  auto context = testing::built_in_context();
  const auto spec = context.settings.windows.at(0);
  start(std::move(context));
  const auto* main = sim->window("main");
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->options.spec, spec);
  EXPECT_TRUE(main->options.on_navigation);
  EXPECT_TRUE(main->options.on_new_window);
  EXPECT_FALSE(main->options.on_page_load);
}

}  // namespace
}  // namespace corvanta::shell
