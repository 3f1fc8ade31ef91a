#include "src/windows/window_events.h"

#include <gtest/gtest.h>

#include <string>

#include "config/build_settings.h"
#include "src/windows/main_window.h"
#include "src/windows/open_windows.h"
#include "tests/shell/shell_fixture.h"

namespace corvanta::shell {
namespace {

using testing::Json;

std::string workspace(const std::string& rest) {
  return "https://" + std::string(config::workspace_authority) + rest;
}

TEST(WindowClosedPayload, SerializesLabelThenPathCompactly) {
  EXPECT_EQ(window_closed_payload_json({"incoming-call", "/calls/incoming/abc"}).dump(),
            R"({"label":"incoming-call","path":"/calls/incoming/abc"})");
  EXPECT_EQ(window_closed_payload_json({"timer-1", std::nullopt}).dump(),
            R"({"label":"timer-1","path":null})");
  EXPECT_EQ(window_closed_payload_json({"call-\"x\"", "/a\\b\n"}).dump(),
            R"({"label":"call-\"x\"","path":"/a\\b\n"})");
}

class WindowEvents : public testing::ShellTest {
 protected:
  void SetUp() override {
    start();
    listen("main", "desktop://window-closed");
    sim->clear_ops();
  }
  std::vector<Json> closed() const { return events("main", "desktop://window-closed"); }
  std::shared_ptr<OpenWindows> registry() const { return app->state<OpenWindows>(); }
};

TEST_F(WindowEvents, ClosingTheMainWindowOnlyHidesIt) {
  sim->user_closes("main");
  ASSERT_NE(sim->window("main"), nullptr);
  EXPECT_FALSE(sim->window("main")->visible);
  EXPECT_EQ(window_ops("main"), std::vector<std::string>{"window.hide"});
  EXPECT_TRUE(closed().empty());
  // The same page comes back.
  const std::string href(sim->window("main")->url->href());
  reveal_main_window(*app);
  EXPECT_TRUE(sim->window("main")->visible);
  EXPECT_EQ(sim->window("main")->url->href(), href);
}

TEST_F(WindowEvents, ADestroyedSecondaryWindowIsReportedWithItsLastPath) {
  open_secondary("incoming-call", workspace("/calls/incoming/abc"));
  record_open_window(*app, "incoming-call", "/calls/incoming/abc");
  sim->user_closes("incoming-call");
  EXPECT_EQ(sim->window("incoming-call"), nullptr);
  ASSERT_EQ(sim->events_for("main").size(), 1u);
  // The page receives exactly this JSON as the payload.
  EXPECT_NE(sim->window("main")->delivered.back().find(
                R"("payload":{"label":"incoming-call","path":"/calls/incoming/abc"})"),
            std::string::npos)
      << sim->window("main")->delivered.back();
  EXPECT_FALSE(remove_open_window(*app, "incoming-call"));
}

TEST_F(WindowEvents, AWindowWithoutAnEntryIsReportedWithANullPath) {
  open_secondary("timer-1234567", workspace("/time-popup/1234567"));  // thirteen characters
  sim->user_closes("timer-1234567");
  EXPECT_EQ(closed(), (std::vector<Json>{{{"label", "timer-1234567"}, {"path", nullptr}}}));
}

TEST_F(WindowEvents, EachCloseOfAReopenedLabelIsReportedOnce) {
  for (const char* path : {"/calls/1", "/calls/direct/2"}) {
    open_secondary("call-1", workspace(path));
    record_open_window(*app, "call-1", path);
    sim->user_closes("call-1");
  }
  EXPECT_EQ(closed(), (std::vector<Json>{{{"label", "call-1"}, {"path", "/calls/1"}},
                                         {{"label", "call-1"}, {"path", "/calls/direct/2"}}}));
}

TEST_F(WindowEvents, OtherWindowsAndOtherEventsChangeNothing) {
  open_secondary("other", workspace("/x"));
  record_open_window(*app, "other", "/x");
  sim->user_closes("other");
  EXPECT_EQ(sim->window("other"), nullptr);
  EXPECT_TRUE(closed().empty());
  EXPECT_EQ(remove_open_window(*app, "other"), "/x");

  sim->clear_ops();
  platform::Window main = *app->get_window("main");
  for (auto kind : {platform::WindowEventKind::Resized, platform::WindowEventKind::Moved,
                    platform::WindowEventKind::Focused, platform::WindowEventKind::ScaleFactorChanged,
                    platform::WindowEventKind::ThemeChanged, platform::WindowEventKind::Destroyed}) {
    bool prevented = false;
    handle_window_event(main, platform::WindowEvent(kind, &prevented));
    EXPECT_FALSE(prevented);
  }
  EXPECT_TRUE(sim->ops().empty());
}

TEST_F(WindowEvents, WithoutAListenerTheEntryIsStillRemoved) {
  auto fresh = std::make_shared<platform::sim::SimBackend>();
  sim.swap(fresh);
  app.reset();
  start();
  open_secondary("timer-9", workspace("/time-popup/9"));
  record_open_window(*app, "timer-9", "/time-popup/9");
  sim->user_closes("timer-9");
  EXPECT_TRUE(sim->events_for("main").empty());
  EXPECT_FALSE(remove_open_window(*app, "timer-9"));
}

// --- The registry -------------------------------------------------------------------------------------

TEST_F(WindowEvents, RecordingALabelTwiceKeepsTheSecondPath) {
  record_open_window(*app, "call-1", "/calls/1");
  record_open_window(*app, "call-1", "/calls/1/again");
  EXPECT_EQ(remove_open_window(*app, "call-1"), "/calls/1/again");
  EXPECT_EQ(remove_open_window(*app, "call-1"), std::nullopt);
}

TEST_F(WindowEvents, RemovingAnUnknownLabelLeavesTheOthers) {
  record_open_window(*app, "call-1", "/calls/1");
  EXPECT_EQ(remove_open_window(*app, "call-2"), std::nullopt);
  EXPECT_EQ(registry()->paths.size(), 1u);
}

TEST_F(WindowEvents, TheRegistryIsSafeFromManyThreads) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([this, t] {
      for (int i = 0; i < 500; ++i) {
        const std::string label = "call-" + std::to_string(t) + "-" + std::to_string(i);
        record_open_window(*app, label, "/calls/" + std::to_string(i));
        if (i % 2) {
          EXPECT_TRUE(remove_open_window(*app, label));
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(registry()->paths.size(), 1000u);
}

}  // namespace
}  // namespace corvanta::shell
