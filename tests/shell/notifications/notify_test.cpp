#include "src/notifications/notify.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "tests/shell/shell_fixture.h"

namespace corvanta::shell {
namespace {

using testing::Json;

const std::vector<std::string> revealed = {"window.unminimize", "window.show", "window.focus"};

class Notify : public testing::ShellTest {
 protected:
  void SetUp() override {
    start();
    listen("main", "desktop://navigate");
    sim->clear_ops();
  }
  Json notify(const Json& args) { return call("main", "notify", args); }
};

TEST_F(Notify, EachCallShowsItsOwnNotificationAsTyped) {
  const Json args = {{"title", "Call <from> \"Ada\" & 'Bo'"}, {"body", "a < b && c > d"}};
  EXPECT_EQ(outcome(notify(args)), resolved(nullptr));
  EXPECT_EQ(outcome(notify(args)), resolved(nullptr));
  const auto shown = sim->notifications();
  ASSERT_EQ(shown.size(), 2u);
  for (const auto& n : shown) {
    EXPECT_EQ(n.identifier, app->settings().identifier);
    EXPECT_EQ(n.request.title, "Call <from> \"Ada\" & 'Bo'");
    EXPECT_EQ(n.request.body, "a < b && c > d");
    EXPECT_TRUE(n.request.on_activate);
  }
  // Nothing moves until the user clicks.
  EXPECT_TRUE(sim->ops("window.").empty());
}

TEST_F(Notify, LongTextsReachTheDesktopCut) {
  const std::string title(100'000, 't');
  const std::string body(1 << 20, 'b');
  EXPECT_EQ(outcome(notify({{"title", title}, {"body", body}})), resolved(nullptr));
  const auto shown = sim->notifications();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].request.title,
            std::string(platform::notification_title_limit - 3, 't') + "\xE2\x80\xA6");
  EXPECT_EQ(shown[0].request.body, std::string(platform::notification_body_limit - 3, 'b') + "\xE2\x80\xA6");
}

struct ClickCase {
  const char* name;
  Json args;  // merged into the title and body
  std::vector<Json> navigate_events;
};

void PrintTo(const ClickCase& c, std::ostream* os) {
  *os << c.name;
}

class NotificationClick : public Notify, public ::testing::WithParamInterface<ClickCase> {};

TEST_P(NotificationClick, BringsTheMainWindowForwardAndSendsOnlyInAppPaths) {
  Json args = {{"title", "t"}, {"body", "b"}};
  args.update(GetParam().args);
  ASSERT_EQ(outcome(notify(args)), resolved(nullptr));
  sim->user_closes("main");
  sim->user_minimizes("main");
  sim->clear_ops();
  sim->click_notification(0);
  EXPECT_EQ(window_ops("main"), revealed);
  EXPECT_TRUE(sim->window("main")->visible);
  EXPECT_EQ(events("main", "desktop://navigate"), GetParam().navigate_events);
}

INSTANTIATE_TEST_SUITE_P(Notify, NotificationClick,
                         ::testing::Values(ClickCase{"no_path", Json::object(), {}},
                                           ClickCase{"null_path", {{"path", nullptr}}, {}},
                                           ClickCase{"path", {{"path", "/messages"}}, {"/messages"}},
                                           ClickCase{"path_with_query", {{"path", "/m?x=1#y"}}, {"/m?x=1#y"}},
                                           ClickCase{"empty_path", {{"path", ""}}, {}},
                                           ClickCase{"two_slashes", {{"path", "//evil.example"}}, {}},
                                           ClickCase{"backslash", {{"path", "/\\evil.example"}}, {}}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(Notify, AClickOnAnotherThreadReachesTheWindowThroughTheMainThread) {
  ASSERT_EQ(outcome(notify({{"title", "t"}, {"body", "b"}, {"path", "/messages"}})), resolved(nullptr));
  sim->user_closes("main");
  sim->clear_ops();
  std::thread desktop([this] { sim->click_notification(0); });
  desktop.join();
  // Posted, not yet carried out.
  EXPECT_TRUE(sim->ops("window.").empty());
  EXPECT_TRUE(events("main", "desktop://navigate").empty());
  sim->drain();
  EXPECT_EQ(window_ops("main"), revealed);
  EXPECT_EQ(events("main", "desktop://navigate"), std::vector<Json>{"/messages"});
}

TEST_F(Notify, AFailingServiceRejectsWithItsTextAndTouchesNoWindow) {
  sim->fail("notification.show", "GDBus.Error:org.freedesktop.DBus.Error.ServiceUnknown: no server");
  EXPECT_EQ(outcome(notify({{"title", "t"}, {"body", "b"}, {"path", "/messages"}})),
            rejected("IO error: GDBus.Error:org.freedesktop.DBus.Error.ServiceUnknown: no server"));
  EXPECT_TRUE(sim->notifications().empty());
  EXPECT_TRUE(sim->ops("window.").empty());
  EXPECT_TRUE(events("main", "desktop://navigate").empty());
}

TEST_F(Notify, ArgumentsAreReadInOrderBeforeAnythingIsShown) {
  EXPECT_EQ(outcome(notify(Json::object())),
            rejected("invalid args `title` for command `notify`: command notify missing required key title"));
  EXPECT_EQ(outcome(notify({{"title", "t"}})),
            rejected("invalid args `body` for command `notify`: command notify missing required key body"));
  EXPECT_EQ(
      outcome(notify({{"title", "t"}, {"body", "b"}, {"path", 7}})),
      rejected("invalid args `path` for command `notify`: invalid type: integer `7`, expected a string"));
  EXPECT_TRUE(sim->ops("notification.").empty());
}

// The update thread holds its own handle for the life of the process, so it is left out here: then nothing
// else may keep the application.
class NotifyWithoutUpdater : public Notify {
 protected:
  void SetUp() override {
    auto context = testing::built_in_context();
    context.settings.plugins.erase("updater");
    start(std::move(context));
  }
};

TEST_F(NotifyWithoutUpdater, AClickAfterTheApplicationHasGoneDoesNothing) {
  ASSERT_EQ(outcome(notify({{"title", "t"}, {"body", "b"}})), resolved(nullptr));
  auto shown = sim->notifications();
  ASSERT_EQ(shown.size(), 1u);
  // The handler does not keep the application (and with it the backend) alive, and a late click is
  // harmless.
  auto on_activate = shown[0].request.on_activate;
  std::weak_ptr<platform::sim::SimBackend> backend = sim;
  shown.clear();
  app.reset();
  sim.reset();
  EXPECT_TRUE(backend.expired());
  on_activate();
}

}  // namespace
}  // namespace corvanta::shell
