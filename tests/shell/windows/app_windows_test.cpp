/*
 * Tests how the shell opens, tracks and closes its own app windows. app_window_label is a pure
 * route from a kind and path to a label and window kind, and the open_app_window command uses it
 * to create the window or focus one already open. Each open window has a path record, set from the
 * path sent, kept current by record_app_window_path on finished page loads, and reported together
 * with the label when the window closes. Commands are driven through the simulated backend from a
 * page, and the fixture's recorded, recorded_count and closed helpers read that record and the
 * close reports.
 */
#include "src/windows/app_windows.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/shell/windows/windows_fixture.h"

namespace corvanta::shell {
namespace {

using testing::Json;
using testing::workspace;

// The order used to bring an existing window forward; all three steps run even when earlier ones
// fail.
const std::vector<std::string> focused_ops = {"window.unminimize", "window.show", "window.focus"};

class AppWindows : public testing::WindowsTest {
 protected:
  // Calls the command from the main window's page and returns the raw reply, which tests unpack
  // with outcome().
  Json open(const std::string& kind, const std::string& path) {
    return call("main", "open_app_window", {{"kind", kind}, {"path", path}});
  }
};

// --- The route table: (kind, path) -> label, or the message that quotes the path as sent ---------------

struct RouteCase {
  const char* kind;
  std::string path;
  // Empty means the route is refused; a label means the window by that name is created.
  std::optional<std::string> label;  // nothing: "{path} can't open in its own window"
};

void PrintTo(const RouteCase& c, std::ostream* os) {
  *os << c.kind << " " << c.path;
}

// Routes accepted here: "call" with "/calls/<id>" or "/calls/direct/<id>", giving "call-<id>", and
// "timer" with "/time-popup/<id>", giving "timer-<id>". Accepted ids use only ASCII letters,
// digits and '-', up to 64 of them. Empty or 65-character ids, slashes, queries, fragments,
// spaces, percent escapes, underscores, dots and non-ASCII bytes are refused, as are other
// prefixes and kinds.
const RouteCase route_cases[] = {
    // accepted
    {"call", "/calls/42", "call-42"},
    {"call", "/calls/direct/42", "call-42"},
    {"call", "/calls/direct", "call-direct"},  // no final slash: the id is "direct"
    {"call", "/calls/AbC-9", "call-AbC-9"},
    {"call", "/calls/" + std::string(64, 'x'), "call-" + std::string(64, 'x')},
    {"call", "/calls/direct/" + std::string(64, '7'), "call-" + std::string(64, '7')},
    {"timer", "/time-popup/7", "timer-7"},
    {"timer", "/time-popup/-", "timer--"},
    // empty, long and bad ids
    {"call", "/calls/", std::nullopt},
    {"call", "/calls/direct/", std::nullopt},  // no fall-back to "/calls/" with the id "direct/"
    {"call", "/calls/" + std::string(65, 'x'), std::nullopt},
    {"call", "/calls/direct/a/b", std::nullopt},
    {"call", "/calls/42/", std::nullopt},
    {"call", "/calls/42?x=1", std::nullopt},
    {"call", "/calls/42#a", std::nullopt},
    {"call", "/calls/a b", std::nullopt},
    {"call", "/calls/caf\xC3\xA9", std::nullopt},
    {"call", "/calls/a_b", std::nullopt},
    {"call", "/calls/a%20b", std::nullopt},
    {"call", "/calls/..", std::nullopt},
    {"timer", "/time-popup/", std::nullopt},
    {"timer", "/time-popup/7/", std::nullopt},
    // wrong prefixes
    {"call", "calls/42", std::nullopt},
    {"call", "//calls/42", std::nullopt},
    {"call", "/Calls/42", std::nullopt},
    {"call", "/calls42", std::nullopt},
    {"call", "/x/calls/42", std::nullopt},
    {"call", "", std::nullopt},
    {"timer", "/calls/42", std::nullopt},
    {"call", "/time-popup/7", std::nullopt},
    // kinds other than exactly "call" and "timer"
    {"Call", "/calls/42", std::nullopt},
    {"TIMER", "/time-popup/7", std::nullopt},
    {"", "/calls/42", std::nullopt},
    {"call ", "/calls/42", std::nullopt},
    {"incoming", "/calls/incoming/1", std::nullopt},
};

class OpenAppWindowRoute : public AppWindows, public ::testing::WithParamInterface<RouteCase> {};

// An accepted row creates the labelled window and records the path exactly as sent. A refused row
// quotes the path in the message and causes no window op and no record.
TEST_P(OpenAppWindowRoute, AnswersTheLabelOrQuotesThePath) {
  const auto& c = GetParam();
  const Json reply = open(c.kind, c.path);
  if (c.label) {
    EXPECT_EQ(outcome(reply), resolved(*c.label));
    EXPECT_NE(sim->window(*c.label), nullptr);
    EXPECT_EQ(recorded(*c.label), c.path);
  } else {
    EXPECT_EQ(outcome(reply), rejected(c.path + " can't open in its own window"));
    EXPECT_TRUE(sim->ops("window.").empty());
    EXPECT_EQ(recorded_count(), 0u);
  }
  // The pure route agrees with the command.
  auto route = app_window_label(c.kind, c.path);
  // app_window_label returns an optional pair of label and kind; only the label is compared with
  // the row.
  EXPECT_EQ(route ? std::optional(route->first) : std::nullopt, c.label);
}

// Rows are named by index, because their paths hold characters that test names cannot carry.
INSTANTIATE_TEST_SUITE_P(AppWindows, OpenAppWindowRoute, ::testing::ValuesIn(route_cases),
                         [](const auto& test) { return "row" + std::to_string(test.index); });

TEST(AppWindowLabel, TellsTheKind) {
  EXPECT_EQ(app_window_label("call", "/calls/1")->second, AppWindowKind::Call);
  EXPECT_EQ(app_window_label("timer", "/time-popup/1")->second, AppWindowKind::Timer);
}

TEST_F(AppWindows, AMessageQuotesThePathExactlyAsSent) {
  // The path is quoted unchanged, with its spaces, quotes and a trailing newline left as they are,
  // not escaped.
  EXPECT_EQ(outcome(open("call", "/calls/a b")), rejected("/calls/a b can't open in its own window"));
  EXPECT_EQ(outcome(open("call", "/calls/\"x\"\n")), rejected("/calls/\"x\"\n can't open in its own window"));
}

// --- The two kinds of window -----------------------------------------------------------------------------

TEST_F(AppWindows, ACallWindow) {
  ASSERT_EQ(outcome(open("call", "/calls/direct/42")), resolved("call-42"));
  // A call window is 1100 by 760, no smaller than 640 by 480, resizable, not on top, and centred
  // with no explicit position.
  const auto& s = spec("call-42");
  EXPECT_EQ(s.url->href(), workspace("/calls/direct/42"));
  EXPECT_EQ(s.title, "Corvanta call");
  EXPECT_EQ(s.width, 1100);
  EXPECT_EQ(s.height, 760);
  EXPECT_EQ(s.min_width, 640);
  EXPECT_EQ(s.min_height, 480);
  EXPECT_TRUE(s.resizable);
  EXPECT_FALSE(s.always_on_top);
  EXPECT_TRUE(s.center);
  EXPECT_FALSE(s.x || s.y);
  // Platform defaults.
  EXPECT_TRUE(s.visible && s.decorations && s.focus && s.closable && s.minimizable && s.maximizable);
  EXPECT_FALSE(s.skip_taskbar || s.maximized || s.fullscreen);
  const auto& options = sim->window("call-42")->options;
  // Call windows get navigation, new-window and page-load hooks; the page-load hook is what keeps
  // the path record current.
  EXPECT_TRUE(options.on_navigation && options.on_new_window && options.on_page_load);
  EXPECT_EQ(recorded("call-42"), "/calls/direct/42");
}

TEST_F(AppWindows, ATimerWindow) {
  // A timer window is 420 by 620, cannot be resized, has no minimum size and stays on top.
  ASSERT_EQ(outcome(open("timer", "/time-popup/7")), resolved("timer-7"));
  const auto& s = spec("timer-7");
  EXPECT_EQ(s.url->href(), workspace("/time-popup/7"));
  EXPECT_EQ(s.title, "Corvanta timer");
  EXPECT_EQ(s.width, 420);
  EXPECT_EQ(s.height, 620);
  EXPECT_FALSE(s.min_width || s.min_height);
  EXPECT_FALSE(s.resizable);
  EXPECT_TRUE(s.always_on_top);
  EXPECT_TRUE(s.center);
  EXPECT_TRUE(s.visible && s.decorations && s.focus);
  EXPECT_FALSE(s.skip_taskbar);
}

TEST_F(AppWindows, TheWindowCarriesTheLinkPolicy) {
  ASSERT_EQ(outcome(open("call", "/calls/42")), resolved("call-42"));
  // A link outside the workspace is refused in the page and handed to the system's URL opener; a
  // workspace URL navigates in place.
  EXPECT_FALSE(sim->page_navigates("call-42", "mailto:team@example.com"));
  EXPECT_EQ(sim->opened_urls(), std::vector<std::string>{"mailto:team@example.com"});
  EXPECT_TRUE(sim->page_navigates("call-42", workspace("/calls/42/notes")));
}

TEST_F(AppWindows, ASecondRequestForAnOpenWindowOnlyFocusesIt) {
  ASSERT_EQ(outcome(open("call", "/calls/42")), resolved("call-42"));
  sim->user_minimizes("call-42");
  sim->clear_ops();
  // Another path mapping to the same label, "call-42", only unminimizes, shows and focuses the
  // open window. Nothing is created or navigated, and its URL and record keep the first path.
  EXPECT_EQ(outcome(open("call", "/calls/direct/42")), resolved("call-42"));
  EXPECT_EQ(window_ops("call-42"), focused_ops);
  EXPECT_TRUE(sim->ops("window.create").empty());
  EXPECT_TRUE(sim->ops("window.navigate").empty());
  EXPECT_EQ(sim->window("call-42")->url->href(), workspace("/calls/42"));
  EXPECT_EQ(recorded("call-42"), "/calls/42");
  EXPECT_FALSE(sim->window("call-42")->minimized);
}

TEST_F(AppWindows, FocusStepsAllRunWhenOneFails) {
  ASSERT_EQ(outcome(open("timer", "/time-popup/7")), resolved("timer-7"));
  // Both steps fail, yet all three still run in order and the command still answers with the
  // label.
  sim->fail("window.unminimize");
  sim->fail("window.show");
  sim->clear_ops();
  EXPECT_EQ(outcome(open("timer", "/time-popup/7")), resolved("timer-7"));
  EXPECT_EQ(window_ops("timer-7"), focused_ops);
}

TEST_F(AppWindows, ARefusedBuildRemovesTheEntry) {
  // Another request for the same label wrote the entry meanwhile: the refusal still removes it.
  record_open_window(*app, "call-9", "/calls/direct/9");
  // On the main thread the native window is made at once, so its refusal comes back here.
  sim->fail("window.create", "no display to open a window on");
  // Called directly on the main thread, where the window is built at once, so the backend's error
  // text is returned unchanged.
  auto label = open_app_window(*app, "call", "/calls/9");
  ASSERT_FALSE(label);
  EXPECT_EQ(label.error(), "no display to open a window on");
  EXPECT_EQ(recorded("call-9"), std::nullopt);
  EXPECT_FALSE(app->get_window("call-9"));
}

TEST_F(AppWindows, TheArgumentsAreReadBeforeAnything) {
  // Arguments are checked before routing: a missing kind or a null path is refused with the
  // deserializer's message, and no window operation happens.
  EXPECT_EQ(outcome(call("main", "open_app_window", {{"path", "/calls/1"}})),
            rejected("invalid args `kind` for command `open_app_window`: command open_app_window missing "
                     "required key kind"));
  EXPECT_EQ(outcome(call("main", "open_app_window", {{"kind", "call"}, {"path", nullptr}})),
            rejected("invalid args `path` for command `open_app_window`: invalid type: null, expected a "
                     "string"));
  EXPECT_TRUE(sim->ops("window.").empty());
}

TEST_F(AppWindows, TheAnswerComesFromATaskBeforeTheWindowExists) {
  // The command answers from a queued task. Before run_tasks there is no reply, the reply comes
  // when the task runs, and the window appears on the next drain.
  const auto id = sim->invoke("main", "open_app_window", {{"kind", "call"}, {"path", "/calls/5"}});
  sim->drain();
  EXPECT_FALSE(sim->reply_for("main", id));
  EXPECT_EQ(sim->pending_tasks(), 1u);
  sim->run_tasks();
  EXPECT_EQ(outcome(*sim->reply_for("main", id)), resolved("call-5"));
  sim->drain();
  EXPECT_NE(sim->window("call-5"), nullptr);
}

// --- The recorded path ------------------------------------------------------------------------------------

struct LoadCase {
  const char* name;
  std::string url;
  platform::PageLoadStage stage;
  // Empty means the load must be ignored, leaving the path the window was opened with.
  std::optional<std::string> recorded;  // nothing: the path opened with stays
};

void PrintTo(const LoadCase& c, std::ostream* os) {
  *os << c.name;
}

class PageLoad : public AppWindows, public ::testing::WithParamInterface<LoadCase> {};

// Only Finished loads on the workspace origin over https update the record, keeping the path
// without query or fragment and with percent escapes intact. Started loads, other hosts, hosts
// that merely begin with the workspace authority, plain http, about, data and blob URLs leave the
// record alone.
TEST_P(PageLoad, OnlyFinishedWorkspaceLoadsAreRecorded) {
  ASSERT_EQ(outcome(open("call", "/calls/42")), resolved("call-42"));
  auto url = web::parse_url(GetParam().url);
  ASSERT_TRUE(url) << GetParam().url;
  auto window = app->get_window("call-42");
  ASSERT_TRUE(window);
  record_app_window_path(*window, *url, GetParam().stage);
  // Ignored loads must leave the path the window was opened with, "/calls/42".
  EXPECT_EQ(recorded("call-42"), GetParam().recorded.value_or("/calls/42"));
}

using Stage = platform::PageLoadStage;
INSTANTIATE_TEST_SUITE_P(
    AppWindows, PageLoad,
    ::testing::Values(
        LoadCase{"path_only", workspace("/calls/42/summary?x=1#top"), Stage::Finished, "/calls/42/summary"},
        LoadCase{"root", workspace("/"), Stage::Finished, "/"},
        LoadCase{"encoding_kept", workspace("/calls/a%20b/%C3%A9"), Stage::Finished, "/calls/a%20b/%C3%A9"},
        LoadCase{"started", workspace("/calls/43"), Stage::Started, std::nullopt},
        LoadCase{"other_host", "https://example.com/calls/1", Stage::Finished, std::nullopt},
        LoadCase{"host_as_prefix", "https://" + std::string(config::workspace_authority) + ".example.com/x",
                 Stage::Finished, std::nullopt},
        LoadCase{"http", "http://" + std::string(config::workspace_authority) + "/x", Stage::Finished,
                 std::nullopt},
        LoadCase{"about", "about:blank", Stage::Finished, std::nullopt},
        LoadCase{"data", "data:text/html,x", Stage::Finished, std::nullopt},
        LoadCase{"blob", "blob:" + workspace("/u"), Stage::Finished, std::nullopt}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(AppWindows, TheHookKeepsThePathCurrentAndTheCloseReportsIt) {
  ASSERT_EQ(outcome(open("timer", "/time-popup/7")), resolved("timer-7"));
  // A finished navigation records the path without its query and fragment.
  ASSERT_TRUE(sim->page_navigates("timer-7", workspace("/time-popup/7/done?t=3#end")));
  EXPECT_EQ(recorded("timer-7"), "/time-popup/7/done");
  // The main window has no such hook.
  EXPECT_FALSE(sim->window("main")->options.on_page_load);

  // Closing reports the label with the last recorded path and removes the entry, leaving the
  // record empty.
  sim->user_closes("timer-7");
  EXPECT_EQ(closed(), (std::vector<Json>{{{"label", "timer-7"}, {"path", "/time-popup/7/done"}}}));
  EXPECT_EQ(recorded_count(), 0u);
}

// --- close_current_window -------------------------------------------------------------------------------

TEST_F(AppWindows, CloseCurrentWindowFromMainClosesNothing) {
  // Called from main, the command answers null and closes nothing: no window op and no close
  // report.
  EXPECT_EQ(outcome(call("main", "close_current_window")), resolved(nullptr));
  sim->drain();
  EXPECT_NE(sim->window("main"), nullptr);
  EXPECT_TRUE(sim->ops("window.").empty());
  EXPECT_TRUE(closed().empty());
}

TEST_F(AppWindows, CloseCurrentWindowClosesTheCallersWindowAfterTheAnswer) {
  ASSERT_EQ(outcome(open("call", "/calls/42")), resolved("call-42"));
  ASSERT_TRUE(sim->page_navigates("call-42", workspace("/calls/42/chat")));
  sim->clear_ops();
  // The window closes only after drain, run_tasks and drain again, because the close is queued
  // behind the reply.
  const auto id = sim->invoke("call-42", "close_current_window", Json::object());
  sim->drain();
  sim->run_tasks();
  sim->drain();
  EXPECT_EQ(sim->window("call-42"), nullptr);
  // The page received its answer before the window went: the close waited behind it in the queue.
  std::vector<std::string> seen;
  // Keeps only this window's ops, noting the reply to this request id and the window's destruction
  // in the order they were logged.
  for (const auto& op : sim->ops()) {
    if (op.target != "call-42") continue;
    if (op.name == "page.deliver") {
      const Json message = Json::parse(op.detail);
      // Delivered messages are JSON; only the reply with this request's id counts, and it must
      // succeed with a null value.
      if (message.at("kind") == "reply" && message.at("id") == id)
        seen.push_back(message.at("ok").get<bool>() && message.at("value").is_null() ? "answered" : "failed");
    } else if (op.name == "window.destroy") {
      seen.push_back("destroyed");
    }
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"answered", "destroyed"}));
  EXPECT_EQ(closed(), (std::vector<Json>{{{"label", "call-42"}, {"path", "/calls/42/chat"}}}));
}

TEST_F(AppWindows, CloseCurrentWindowAlsoClosesTheIncomingCallWindow) {
  // The incoming-call window, opened by show_incoming_call rather than open_app_window, also has a
  // path record. close_current_window closes it and reports "/calls/incoming/x" for session "x".
  ASSERT_EQ(outcome(call("main", "show_incoming_call", {{"sessionId", "x"}})), resolved(nullptr));
  sim->invoke("incoming-call", "close_current_window", Json::object());
  sim->drain();
  sim->run_tasks();
  sim->drain();
  EXPECT_EQ(sim->window("incoming-call"), nullptr);
  EXPECT_EQ(closed(), (std::vector<Json>{{{"label", "incoming-call"}, {"path", "/calls/incoming/x"}}}));
}

}  // namespace
}  // namespace corvanta::shell
