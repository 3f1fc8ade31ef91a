/*
 * Exercises the incoming-call window command through the simulated platform: which session ids it
 * accepts, the window it builds or reuses, the attention it asks of the main window, the path it
 * records for the label, and where the window is placed. Each fixture test calls the command as a
 * page of the given window, or calls show_incoming_call directly when no such page can answer. It
 * then reads the outcome, the simulator's op log, the built window spec and the recorded path. The
 * position table checks the corner arithmetic alone, without an app.
 */
#include "src/windows/incoming_call.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/shell/windows/windows_fixture.h"

namespace corvanta::shell {
namespace {

using testing::Json;
using testing::Op;
using testing::workspace;

// Fixture helpers: show sends the id under the sessionId key from the given window label, and
// attention keeps only the window.attention ops.
class IncomingCall : public testing::WindowsTest {
 protected:
  Json show(const Json& session_id, const std::string& from = "main") {
    return call(from, "show_incoming_call", {{"sessionId", session_id}});
  }
  std::vector<Op> attention() const { return sim->ops("window.attention"); }
};

// The accepted ids sit at the edges of the rule: one character, a lone dash and exactly 64
// characters. Each one both records and loads /calls/incoming/ plus the id on the workspace host.
TEST_F(IncomingCall, CallIdsOfOneToSixtyFourLettersDigitsAndDashesAreAccepted) {
  for (const std::string& id : {std::string("a"), std::string("abc-DEF-123"), std::string(64, 'Z'),
                                std::string("-"), std::string("0123456789")}) {
    EXPECT_EQ(outcome(show(id)), resolved(nullptr)) << id;
    EXPECT_EQ(recorded("incoming-call"), "/calls/incoming/" + id);
    EXPECT_EQ(sim->window("incoming-call")->url->href(), workspace("/calls/incoming/" + id));
  }
}

// The refused ids are the empty string, 65 characters, non-ASCII bytes, and separators or escapes
// that could change the path. None of them may reach the simulator, create the window or record a
// path.
TEST_F(IncomingCall, AnyOtherCallIdIsRefusedAndChangesNothing) {
  for (const std::string& id :
       {std::string(), std::string(65, 'a'), std::string("a_b"), std::string("a.b"), std::string("a/b"),
        std::string("a b"), std::string("caf\xC3\xA9"), std::string("a?b"), std::string("a#b"),
        std::string("a%20b"), std::string("a\\b"), std::string("../x")}) {
    EXPECT_EQ(outcome(show(id)), rejected("invalid call")) << id;
  }
  EXPECT_TRUE(sim->ops("window.").empty());
  EXPECT_EQ(sim->window("incoming-call"), nullptr);
  EXPECT_EQ(recorded_count(), 0u);
}

// The key is matched case-sensitively and must hold a string; both refusals come from argument
// parsing, before any window op.
TEST_F(IncomingCall, TheKeyIsReadExactly) {
  EXPECT_EQ(outcome(call("main", "show_incoming_call", {{"sessionid", "a"}})),
            rejected("invalid args `sessionId` for command `show_incoming_call`: command show_incoming_call "
                     "missing required key sessionId"));
  EXPECT_EQ(outcome(show(42)), rejected("invalid args `sessionId` for command `show_incoming_call`: invalid "
                                        "type: integer `42`, expected a string"));
  EXPECT_TRUE(sim->ops("window.").empty());
}

TEST_F(IncomingCall, ANewWindowIsSmallFramelessOnTopAndTakesNoFocus) {
  EXPECT_EQ(outcome(show("abc-DEF-123")), resolved(nullptr));
  const auto& s = spec("incoming-call");
  EXPECT_EQ(s.url->href(), workspace("/calls/incoming/abc-DEF-123"));
  EXPECT_EQ(s.title, "Incoming call");
  EXPECT_EQ(s.width, 360);
  EXPECT_EQ(s.height, 176);
  // 1920 - 384 across and 1080 - 248 down, which leaves 24 pixels right of and 72 below a 360 by
  // 176 window.
  EXPECT_EQ(s.x, 1536);  // the default simulated monitor: 1920 x 1080 at scale 1
  EXPECT_EQ(s.y, 832);
  EXPECT_TRUE(s.skip_taskbar);
  EXPECT_FALSE(s.resizable);
  EXPECT_FALSE(s.decorations);
  EXPECT_TRUE(s.always_on_top);
  EXPECT_FALSE(s.focus);
  EXPECT_FALSE(s.center);
  EXPECT_TRUE(s.visible);
  EXPECT_FALSE(s.min_width || s.min_height || s.max_width || s.max_height);
  const auto& options = sim->window("incoming-call")->options;
  // The navigation and new-window hooks carry the link policy checked below; no page-load hook is
  // installed.
  EXPECT_TRUE(options.on_navigation && options.on_new_window);
  EXPECT_FALSE(options.on_page_load);

  // The call window must not take focus from main; main is asked for critical attention instead.
  EXPECT_FALSE(sim->window("incoming-call")->focused);
  EXPECT_TRUE(sim->window("main")->focused);
  EXPECT_EQ(attention(), (std::vector<Op>{{"window.attention", "main", "critical"}}));
  EXPECT_EQ(recorded("incoming-call"), "/calls/incoming/abc-DEF-123");
}

TEST_F(IncomingCall, TheWindowCarriesTheLinkPolicy) {
  ASSERT_EQ(outcome(show("a")), resolved(nullptr));
  // An outside address is refused inside the window and added to the opened-URL list instead. A
  // workspace new-window request leaves the call window on its own page.
  EXPECT_FALSE(sim->page_navigates("incoming-call", "https://example.org/x"));
  EXPECT_EQ(sim->opened_urls(), std::vector<std::string>{"https://example.org/x"});
  sim->page_requests_window("incoming-call", workspace("/projects/7"));
  EXPECT_EQ(sim->window("incoming-call")->url->href(), workspace("/calls/incoming/a"));
}

TEST_F(IncomingCall, ASecondCallReusesTheWindowWhereItIs) {
  ASSERT_EQ(outcome(show("first")), resolved(nullptr));
  sim->clear_ops();
  ASSERT_EQ(outcome(show("second")), resolved(nullptr));
  // A reused window is only navigated and shown, with no focus op, and then main is asked for
  // attention again.
  EXPECT_EQ(sim->ops("window."),
            (std::vector<Op>{{"window.navigate", "incoming-call", workspace("/calls/incoming/second")},
                             {"window.show", "incoming-call", ""},
                             {"window.attention", "main", "critical"}}));
  EXPECT_EQ(recorded("incoming-call"), "/calls/incoming/second");
  EXPECT_FALSE(sim->window("incoming-call")->focused);

  // Closing it reports the second call.
  sim->user_closes("incoming-call");
  EXPECT_EQ(closed(), (std::vector<Json>{{{"label", "incoming-call"}, {"path", "/calls/incoming/second"}}}));
  // Closing also drops the recorded path for the label.
  EXPECT_EQ(recorded("incoming-call"), std::nullopt);
}

// Once the window exists, failing navigate, show or attention ops still resolve the call and
// update the record. The count of 2 is one attention from the first call plus the failed one from
// the second.
TEST_F(IncomingCall, FailuresOnTheOpenWindowAreIgnored) {
  ASSERT_EQ(outcome(show("first")), resolved(nullptr));
  sim->fail("window.navigate");
  sim->fail("window.show");
  sim->fail("window.attention");
  EXPECT_EQ(outcome(show("second")), resolved(nullptr));
  EXPECT_EQ(recorded("incoming-call"), "/calls/incoming/second");
  EXPECT_EQ(attention().size(), 2u);
}

// A main window closed by the user is only hidden, so it still gets critical attention. Once it is
// destroyed, show_incoming_call succeeds without any attention op.
TEST_F(IncomingCall, AttentionIsAskedOnAHiddenMainWindowAndNotWithoutOne) {
  sim->user_closes("main");
  ASSERT_EQ(outcome(show("a")), resolved(nullptr));
  EXPECT_EQ(sim->window("main")->attention, platform::AttentionType::Critical);
  EXPECT_FALSE(sim->window("main")->visible);

  ASSERT_TRUE(sim->destroy_window("main"));
  sim->clear_ops();
  // Now that "main" is gone. (Called directly: a call from the incoming-call window's own page would get no
  // answer, as the navigation replaces the document that made it.)
  EXPECT_TRUE(show_incoming_call(*app, "b"));
  EXPECT_TRUE(attention().empty());
  EXPECT_EQ(recorded("incoming-call"), "/calls/incoming/b");
}

TEST_F(IncomingCall, ARefusedBuildRecordsNothingAndAsksNoAttention) {
  // On the main thread the build creates the native window at once, so its refusal comes back here.
  sim->fail("window.create", "no display to open a window on");
  Status shown = show_incoming_call(*app, "a");
  ASSERT_FALSE(shown);
  EXPECT_EQ(shown.error(), "no display to open a window on");
  // A refused build leaves no record, no attention and no window handle, so nothing blocks the
  // retry below.
  EXPECT_EQ(recorded_count(), 0u);
  EXPECT_TRUE(attention().empty());
  EXPECT_FALSE(app->get_window("incoming-call"));
  // The next call tries again.
  sim->clear_failures();
  EXPECT_EQ(outcome(show("a")), resolved(nullptr));
  EXPECT_NE(sim->window("incoming-call"), nullptr);
}

TEST_F(IncomingCall, WithoutAMonitorThePlatformPlacesTheWindow) {
  sim->set_primary_monitor(std::nullopt);
  // With no primary monitor the position is nullopt, and the spec then sets neither x nor y.
  EXPECT_EQ(incoming_call_position(*app, 360, 176), std::nullopt);
  ASSERT_EQ(outcome(show("a")), resolved(nullptr));
  EXPECT_FALSE(spec("incoming-call").x || spec("incoming-call").y);
}

struct CornerCase {
  platform::Monitor monitor;
  LogicalPosition expected;
};

// Each expected point is the work area's bottom-right corner, or the bounds' corner when no area
// is given, in logical pixels, less 384 across and 248 down. For 2560 by 1440 at scale 1.5:
// 1706.67 - 384 = 1322.67 and 960 - 248 = 712. For the monitor at (-1280, -200): -1280 + 1280 -
// 384 = -384 and -200 + 1024 - 248 = 576.
TEST(IncomingCallPosition, BottomRightOfTheWorkAreaInLogicalPixels) {
  using Area = platform::MonitorArea;
  const CornerCase cases[] = {
      // No work area reported: the full bounds.
      {{0, 0, 1920, 1080, 1.0, std::nullopt}, {1536, 832}},
      {{0, 0, 2560, 1440, 1.5, std::nullopt}, {2560 / 1.5 - 384, 712}},  // 1322.666..., not rounded
      {{0, 0, 3840, 2160, 2.0, std::nullopt}, {1536, 832}},
      {{1920, 0, 1280, 1024, 1.0, std::nullopt},
       {1920 + 1280 - 384, 1024 - 248}},  // a primary monitor right of another
      {{-1280, -200, 1280, 1024, 1.0, std::nullopt}, {-384, 1024 - 200 - 248}},
      // A work area as large as the bounds changes nothing.
      {{0, 0, 1920, 1080, 1.0, Area{0, 0, 1920, 1080}}, {1536, 832}},
      // A panel along the bottom, the right or both: the corner moves in by its band.
      {{0, 0, 1920, 1080, 1.0, Area{0, 0, 1920, 1040}}, {1536, 792}},
      {{0, 0, 1920, 1080, 1.0, Area{0, 0, 1856, 1080}}, {1472, 832}},
      {{0, 0, 1920, 1080, 1.0, Area{0, 0, 1856, 1040}}, {1472, 792}},
      // A panel along the top or the left leaves the bottom-right corner where it was.
      {{0, 0, 1920, 1080, 1.0, Area{0, 28, 1920, 1052}}, {1536, 832}},
      {{0, 0, 1920, 1080, 1.0, Area{64, 0, 1856, 1080}}, {1536, 832}},
      // Physical pixels, like the bounds: a 96-pixel band at scale 2 is 48 logical pixels.
      {{0, 0, 3840, 2160, 2.0, Area{0, 0, 3840, 2064}}, {1536, 784}},
      {{0, 0, 2560, 1440, 1.5, Area{0, 0, 2560, 1380}}, {2560 / 1.5 - 384, 1380 / 1.5 - 248}},
      // On a monitor right of another, the work area is in the same desktop coordinates.
      {{1920, 0, 1280, 1024, 1.0, Area{1920, 0, 1280, 994}}, {1920 + 1280 - 384, 994 - 248}},
  };
  for (const auto& c : cases) {
    const auto p = corner_position(c.monitor, 360, 176);
    EXPECT_DOUBLE_EQ(p.x, c.expected.x) << c.monitor.width << "x" << c.monitor.height;
    EXPECT_DOUBLE_EQ(p.y, c.expected.y) << c.monitor.width << "x" << c.monitor.height;
  }
  // 1323 would mean x had been rounded; the exact fraction must come back.
  EXPECT_NE(corner_position({0, 0, 2560, 1440, 1.5, std::nullopt}, 360, 176).x, 1323.0);
}

TEST_F(IncomingCall, ThePositionComesFromThePrimaryMonitor) {
  // Same numbers as the table's 1.5-scale row, now reaching the spec through the primary monitor.
  sim->set_primary_monitor(platform::Monitor{0, 0, 2560, 1440, 1.5, std::nullopt});
  ASSERT_EQ(outcome(show("a")), resolved(nullptr));
  EXPECT_DOUBLE_EQ(*spec("incoming-call").x, 2560 / 1.5 - 384);
  EXPECT_DOUBLE_EQ(*spec("incoming-call").y, 712);
}

TEST_F(IncomingCall, APanelOnThePrimaryMonitorKeepsTheWindowClearOfIt) {
  // The 48-pixel bottom band lifts y to 1032 - 248 = 784, while x stays at 1536.
  sim->set_primary_monitor(platform::Monitor{0, 0, 1920, 1080, 1.0, platform::MonitorArea{0, 0, 1920, 1032}});
  ASSERT_EQ(outcome(show("a")), resolved(nullptr));
  EXPECT_DOUBLE_EQ(*spec("incoming-call").x, 1536);
  EXPECT_DOUBLE_EQ(*spec("incoming-call").y, 1032 - 248);
}

}  // namespace
}  // namespace corvanta::shell
