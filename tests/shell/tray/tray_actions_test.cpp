#include "src/tray/tray_actions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/shell/tray/tray_fixture.h"

namespace corvanta::shell {
namespace {

using testing::Json;

const std::vector<std::string> revealed = {"window.unminimize", "window.show", "window.focus"};

class TrayActions : public testing::TrayTest {
 protected:
  void SetUp() override {
    start();
    listen("main", "desktop://navigate");
    listen("main", "desktop://set-status");
    sim->user_closes("main");  // hidden, as it is most of the time the tray is used
    sim->clear_ops();
  }
  void pick(const std::string& id) {
    sim->tray_menu_pick(std::string(tray_icon_id), id);
    sim->drain();
  }
  std::vector<Json> navigated() const { return events("main", "desktop://navigate"); }
  std::vector<Json> statuses() const { return events("main", "desktop://set-status"); }
};

struct PickCase {
  const char* name;
  std::string id;
  bool reveals;
  std::vector<Json> navigate;
};

void PrintTo(const PickCase& c, std::ostream* os) {
  *os << c.name;
}

class PageAndProjectItems : public TrayActions, public ::testing::WithParamInterface<PickCase> {};

TEST_P(PageAndProjectItems, BringTheMainWindowForwardAndSendInAppPathsOnly) {
  pick(GetParam().id);
  EXPECT_EQ(window_ops("main"), GetParam().reveals ? revealed : std::vector<std::string>{});
  EXPECT_EQ(navigated(), GetParam().navigate);
  EXPECT_TRUE(statuses().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Tray, PageAndProjectItems,
    ::testing::Values(PickCase{"default_page", "page:/messages", true, {"/messages"}},
                      PickCase{"page_with_query", "page:/a?b=%20#c", true, {"/a?b=%20#c"}},
                      PickCase{"page_alone", "page:", true, {}},
                      PickCase{"page_without_slash", "page:messages", true, {}},
                      PickCase{"page_two_slashes", "page://evil.example", true, {}},
                      PickCase{"page_backslash", "page:/\\evil", true, {}},
                      PickCase{"page_prefix_twice", "page:page:/x", true, {}},
                      PickCase{"project", "project:42", true, {"/projects/42/board"}},
                      PickCase{"project_empty", "project:", true, {"/projects//board"}},
                      PickCase{"project_with_slashes", "project:a/b", true, {"/projects/a/b/board"}},
                      PickCase{"project_backslash", "project:a\\b", true, {}},
                      PickCase{"open", "open", true, {}}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(TrayActions, AStatusGoesToThePageAndTheWindowStaysHidden) {
  pick("status:away");
  pick("status:");
  pick("status:page:/x");
  EXPECT_EQ(statuses(), (std::vector<Json>{{{"status", "away"}}, {{"status", ""}}, {{"status", "page:/x"}}}));
  EXPECT_TRUE(window_ops("main").empty());
  EXPECT_FALSE(sim->window("main")->visible);
  EXPECT_TRUE(navigated().empty());
}

TEST_F(TrayActions, AStatusThatCannotBeDeliveredIsDropped) {
  sim->fail("page.deliver", "the page is gone");
  pick("status:busy");
  EXPECT_TRUE(window_ops("main").empty());
  EXPECT_FALSE(sim->exited());
}

TEST(StatusEventArgs, CarryTheIdAsTheOnlyMember) {
  auto args = make_status_event_args("desktop://set-status", StatusPayload{"do \"not\" disturb"});
  EXPECT_EQ(args.name, "desktop://set-status");
  EXPECT_EQ(args.payload.dump(), R"({"status":"do \"not\" disturb"})");
}

TEST_F(TrayActions, QuitEndsWithZero) {
  pick("quit");
  EXPECT_TRUE(sim->exited());
  EXPECT_EQ(sim->exit_code(), 0);
}

TEST_F(TrayActions, OtherIdsDoNothing) {
  for (const char* id :
       {"", "Open", "QUIT", "Quit", "autostart ", "Autostart", "Check-updates", "restart-update ", "go",
        "projects", "status", "Page:/x", "pages:/x", "status", "separator"}) {
    pick(id);
  }
  EXPECT_TRUE(sim->ops().empty());
  EXPECT_TRUE(navigated().empty());
  EXPECT_TRUE(statuses().empty());
  EXPECT_FALSE(sim->exited());
}

struct AutostartCase {
  const char* name;
  std::optional<bool> before;  // none: the question fails
  std::vector<std::string> sets;
  std::string menu_line;
};

void PrintTo(const AutostartCase& c, std::ostream* os) {
  *os << c.name;
}

class AutostartItem : public TrayActions, public ::testing::WithParamInterface<AutostartCase> {};

TEST_P(AutostartItem, TogglesThenRebuildsTheMenu) {
  const auto& c = GetParam();
  if (c.before) {
    sim->set_autostart_enabled(*c.before);
  } else {
    sim->set_autostart_enabled(make_error("unreadable autostart entry"));
  }
  pick("autostart");
  std::vector<std::string> sets;
  for (const auto& op : sim->ops("autostart.set")) sets.push_back(op.detail);
  EXPECT_EQ(sets, c.sets);
  EXPECT_EQ(tray_menu()[10], c.menu_line);
  EXPECT_EQ(sim->ops("tray.menu").size(), 1u);
  EXPECT_TRUE(window_ops("main").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Tray, AutostartItem,
    ::testing::Values(
        AutostartCase{"on_turns_off", true, {"off"}, R"([ ] autostart "Start at login")"},
        AutostartCase{"off_turns_on", false, {"on"}, R"([x] autostart "Start at login")"},
        // A failed question counts as "off"; the rebuilt menu asks again and sees the change.
        AutostartCase{"failed_question_turns_on", std::nullopt, {"on"}, R"([x] autostart "Start at login")"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(TrayActions, AFailedChangeShowsTheUnchangedSetting) {
  sim->set_autostart_enabled(false);
  sim->fail("autostart.set", "read-only home");
  pick("autostart");
  EXPECT_EQ(tray_menu()[10], R"([ ] autostart "Start at login")");
  sim->clear_failures();
  pick("autostart");
  EXPECT_EQ(tray_menu()[10], R"([x] autostart "Start at login")");
  EXPECT_TRUE(sim->autostart());
  pick("autostart");
  EXPECT_EQ(tray_menu()[10], R"([ ] autostart "Start at login")");
  EXPECT_FALSE(sim->autostart());
}

// --- The icon -------------------------------------------------------------------------------------------

TEST_F(TrayActions, ALeftClickShowsTheHiddenMainWindow) {
  sim->tray_click(std::string(tray_icon_id), platform::MouseButton::Left);
  sim->drain();
  EXPECT_EQ(window_ops("main"), revealed);
  EXPECT_TRUE(sim->window("main")->visible);
  EXPECT_TRUE(sim->ops("tray.menu_shown").empty());
}

TEST_F(TrayActions, ARightClickOnlyOpensTheMenu) {
  sim->tray_click(std::string(tray_icon_id), platform::MouseButton::Right);
  sim->drain();
  EXPECT_TRUE(window_ops("main").empty());
  ASSERT_EQ(sim->ops("tray.menu_shown").size(), 1u);
}

TEST_F(TrayActions, EveryOtherIconEventIsIgnored) {
  using platform::ButtonState;
  using platform::MouseButton;
  using Kind = platform::TrayIconEvent::Kind;
  sim->tray_click(std::string(tray_icon_id), MouseButton::Middle);
  for (auto kind : {Kind::Click, Kind::DoubleClick}) {
    for (auto button : {MouseButton::Left, MouseButton::Right, MouseButton::Middle}) {
      handle_tray_icon_event(*app, {kind, button, ButtonState::Down});
    }
  }
  for (auto kind : {Kind::DoubleClick, Kind::Enter, Kind::Leave, Kind::Move}) {
    handle_tray_icon_event(*app, {kind, MouseButton::Left, ButtonState::Up});
  }
  sim->drain();
  EXPECT_TRUE(sim->ops().empty());
}

}  // namespace
}  // namespace corvanta::shell
