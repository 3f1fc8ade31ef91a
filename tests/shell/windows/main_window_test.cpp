#include "src/windows/main_window.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "config/build_settings.h"
#include "platform/web/form_urlencoded.h"
#include "src/sign_in/pending_sign_in.h"
#include "tests/shell/shell_fixture.h"

namespace corvanta::shell {
namespace {

using testing::Json;
using testing::ShellTest;

struct PathCase {
  std::string path;
  bool in_app;
};

// Prints a case as its quoted path, so a failing parameter is readable.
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

// In-app means one leading slash not followed by another, and no backslash anywhere, not even in
// the query or fragment. Escaped slashes, @ and non-ASCII bytes stay in-app.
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

// Every spelling of the sign-in completion page, beside paths that only look like it.
const PathCase completion_spellings[] = {
    // The page itself, with and without what may follow the path.
    {"/auth/desktop", true},
    {"/auth/desktop?code=X&verifier=Y", true},
    {"/auth/desktop?", true},
    {"/auth/desktop#top", true},
    // Letter case.
    {"/AUTH/DESKTOP", true},
    {"/Auth/Desktop?code=X", true},
    // Trailing and repeated slashes.
    {"/auth/desktop/", true},
    {"/auth/desktop//?code=X", true},
    {"/auth//desktop", true},
    {"/auth///desktop/", true},
    // Percent escapes, also of slashes, backslashes, dots and nested ones.
    {"/%61uth/desktop", true},
    {"/auth%2Fdesktop", true},
    {"/auth%2fdesktop", true},
    {"/%2Fauth/desktop", true},
    {"/auth%5Cdesktop", true},
    {"/auth/desk%74op", true},
    {"/%2561uth/desktop", true},
    {"/auth%252Fdesktop", true},
    {"/%41UTH%2F%44ESKTOP%2F", true},
    {"/auth/desktop%3Fcode=X", true},
    {"/auth/desktop%23x", true},
    {"/auth/desktop%00", true},
    // Dot segments, written or escaped.
    {"/x/../auth/desktop", true},
    {"/./auth/./desktop", true},
    {"/x/%2e%2e/auth/desktop", true},
    {"/x%2F..%2Fauth/desktop", true},
    {"/x%2F%2E%2E%2Fauth%2Fdesktop", true},
    {"/auth/desktop/.", true},
    {"/auth/desktop/x/..", true},
    // A language segment in front.
    {"/en/auth/desktop", true},
    {"/fr/auth/desktop?code=X", true},
    {"/EN/Auth/Desktop/", true},
    {"/pt-br/auth/desktop", true},
    {"/en%2Fauth%2Fdesktop", true},
    // Near misses: other pages of the workspace.
    {"/auth/desktop-help", false},
    {"/auth/desktops", false},
    {"/auth/desktop.html", false},
    {"/auth/desktop/next", false},
    {"/auth/desktop%2Dhelp", false},
    {"/authx", false},
    {"/auth", false},
    {"/auth/", false},
    {"/authdesktop", false},
    {"/desktop/auth", false},
    {"/desktop/sign-in", false},
    {"/x/auth/desktop", false},
    {"/eng/auth/desktop", false},
    {"/e/auth/desktop", false},
    {"/en_us/auth/desktop", false},
    {"/en/fr/auth/desktop", false},
    {"/messages?next=/auth/desktop", false},
    {"/messages#/auth/desktop", false},
    {"/", false},
    // Not in-app paths at all: never loaded, whatever they spell.
    {"//auth/desktop", false},
    {"auth/desktop", false},
    {"/auth\\desktop", false},
};

class CompletionPath : public ::testing::TestWithParam<PathCase> {};

// The true rows require a match after lowering case and collapsing or trimming slashes. They also
// require repeated percent decoding (%2561 becomes a), decoded backslashes acting as slashes,
// resolved dot segments, and the path ending at a decoded ?, # or NUL. At most one leading
// language segment of two letters, or two letters, a dash and two letters, is allowed.
TEST_P(CompletionPath, IsJudgedOnTheNormalizedAddress) {
  const auto& c = GetParam();
  EXPECT_EQ(is_sign_in_completion_path(c.path), c.in_app) << c.path;
}

INSTANTIATE_TEST_SUITE_P(Spellings, CompletionPath, ::testing::ValuesIn(completion_spellings));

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
  // Reveal runs unminimize, show and focus, in that order.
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
  // A failing step neither stops nor reorders the rest; focus still lands.
  EXPECT_EQ(window_ops("main"),
            (std::vector<std::string>{"window.unminimize", "window.show", "window.focus"}));
  EXPECT_TRUE(sim->window("main")->focused);
}

TEST_F(MainWindowTest, ShowAtRevealsThenSendsThePath) {
  // Closing by the user hides main, so show_main_window_at acts on the same window. The event must
  // be the last op, after focus.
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
  // Texts that are not in-app paths still bring the window forward but emit no navigate event.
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
  // Unlike show_main_window_at, which sends an event, this loads the full https address on the
  // workspace authority before revealing.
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

TEST_F(MainWindowTest, NoRouteIntoTheMainWindowReachesTheSignInCompletion) {
  {
    // A sign-in is waiting: still nothing but its own callback may use it.
    auto pending = app->state<PendingSignIn>();
    std::lock_guard lock(pending->mutex);
    pending->verifier = "v";
  }
  // Each way a path from outside or from a page reaches the main window.
  const std::string origin = "https://" + std::string(config::workspace_authority);
  // Five routes: the open link through a second launch, the show_main_window command, a
  // notification click, a tray page item, and a page's new-window request for the full workspace
  // address.
  const std::vector<std::pair<std::string, std::function<void(const std::string&)>>> routes = {
      {"open link",
       [&](const std::string& path) {
         // The path is form-urlencoded into the open link's query, so it arrives unchanged.
         sim->second_launch({"corvanta-desktop", "corvanta://open?" + web::form_urlencode({{"path", path}})},
                            "/");
       }},
      {"show_main_window",
       [&](const std::string& path) {
         call("main", "show_main_window", {{"path", path}});
       }},
      {"notification click",
       [&](const std::string& path) {
         call("main", "notify", {{"title", "t"}, {"body", "b"}, {"path", path}});
         // Clicks the notification just added, the last in the list.
         sim->click_notification(sim->notifications().size() - 1);
       }},
      {"tray page", [&](const std::string& path) { sim->tray_menu_pick("main-tray", "page:" + path); }},
      {"new-window request",
       [&](const std::string& path) { sim->page_requests_window("main", origin + path); }},
  };
  for (const auto& [route, take] : routes) {
    for (const auto& c : completion_spellings) {
      // The new-window request comes as an address: only in-app paths make one.
      if (!is_in_app_path(c.path) || c.path.find('#') != std::string::npos) continue;
      // A page loaded by an earlier row is a new document: it listens anew.
      listen("main", "desktop://navigate");
      sim->clear_ops();
      const auto before = events("main", "desktop://navigate").size();
      take(c.path);
      // Drain runs any posted work before the counts are taken.
      sim->drain();
      const auto moved =
          sim->ops("window.navigate").size() + events("main", "desktop://navigate").size() - before;
      EXPECT_EQ(moved, c.in_app ? 0u : 1u) << route << ": " << c.path;
      // The main window comes forward either way.
      EXPECT_TRUE(sim->window("main")->visible) << route;
    }
  }
  auto pending = app->state<PendingSignIn>();
  std::lock_guard lock(pending->mutex);
  EXPECT_EQ(pending->verifier, "v");
}

TEST_F(MainWindowTest, TheSignInCallbackStillLoadsTheCompletionPage) {
  {
    auto pending = app->state<PendingSignIn>();
    std::lock_guard lock(pending->mutex);
    pending->verifier = "v";
  }
  // The callback is the one route that may reach the page: code C plus the pending verifier v
  // become a single navigation to /auth/desktop?code=C&verifier=v.
  sim->second_launch({"corvanta-desktop", "corvanta://auth/callback?code=C"}, "/");
  sim->drain();
  const auto navigated = sim->ops("window.navigate");
  ASSERT_EQ(navigated.size(), 1u);
  EXPECT_EQ(navigated[0].detail, std::string(workspace_url("/auth/desktop?code=C&verifier=v")->href()));
}

TEST_F(MainWindowTest, OffTheMainThreadTheOperationsArePostedNotAwaited) {
  // From another thread the calls are only queued. Nothing happens until drain, and then the same
  // reveal ops and event follow.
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
  // With no window definitions there is no main window, and each operation returns without any
  // window op.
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
  // An other copy goes first and a second main titled second goes last. Only the first definition
  // labelled main is built, keeping its built-in title, and the other label gets no window.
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
  // The first definition's spec is used as is, with the navigation and new-window hooks and no
  // page-load hook.
  EXPECT_EQ(main->options.spec, spec);
  EXPECT_TRUE(main->options.on_navigation);
  EXPECT_TRUE(main->options.on_new_window);
  EXPECT_FALSE(main->options.on_page_load);
}

}  // namespace
}  // namespace corvanta::shell
