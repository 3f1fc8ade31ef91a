/*
 * Tests the shell's command table and, on a simulated backend, how dispatched commands behave end
 * to end. Two tests check the static table: each row's name is granted by the access list, appears
 * once, has a handler and sits in sorted order, and each granted key without the "plugin:" prefix
 * has a row or is listed in not_yet_built. The Commands fixture starts the shell, listens on the
 * main window for navigate and window-closed events, and clears the recorded ops so each test sees
 * only what its own calls did. The remaining tests drive show_main_window, close_app_window and
 * close_incoming_call and check replies, window operations, emitted events and refusals.
 */
#include "src/commands/dispatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "config/build_settings.h"
#include "permissions/access_list.h"
#include "tests/shell/shell_fixture.h"

namespace corvanta::shell {
namespace {

using testing::Json;

// Builds an https URL on the configured workspace host, so the secondary windows opened here sit
// on the workspace, unlike the example.com page that APageOffTheWorkspaceCannotCall shows being
// refused.
std::string workspace(const std::string& rest) {
  return "https://" + std::string(config::workspace_authority) + rest;
}
// The window operations, in this order, that revealing the main window is expected to record.
const std::vector<std::string> revealed = {"window.unminimize", "window.show", "window.focus"};

// Shell commands the access list grants that have no row yet. A command's row lands with its feature and
// takes its name out of this list.
const std::set<std::string> not_yet_built = {};

// Checks three directions: rows against grants, grants against rows, and not_yet_built against
// grants.
TEST(CommandTable, AgreesWithTheAccessList) {
  const auto keys = config::granted_keys();
  const std::set<std::string> granted(keys.begin(), keys.end());
  std::set<std::string> rows;
  for (const auto& row : command_table()) {
    const std::string name(row.name);
    EXPECT_TRUE(granted.contains(name)) << name << " has a row but the access list does not grant it";
    // insert() reports false for a name already seen, which is how a duplicate row is caught.
    EXPECT_TRUE(rows.insert(name).second) << name << " has two rows";
    EXPECT_FALSE(not_yet_built.contains(name)) << name << " has a row: take it out of not_yet_built";
    EXPECT_NE(row.handler, nullptr) << name;
  }
  for (const auto& key : granted) {
    // Keys with the "plugin:" prefix are granted but are not required to have a shell row.
    if (key.starts_with("plugin:")) continue;
    EXPECT_TRUE(rows.contains(key) || not_yet_built.contains(key)) << key << " is granted but has no row";
  }
  // Keeps not_yet_built from holding names the access list no longer grants.
  for (const auto& name : not_yet_built) EXPECT_TRUE(granted.contains(name)) << name;
}

TEST(CommandTable, IsInNameOrder) {
  std::vector<std::string> names;
  for (const auto& row : command_table()) names.emplace_back(row.name);
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end())) << ::testing::PrintToString(names);
}

class Commands : public testing::ShellTest {
 protected:
  // Listeners must be in place before any command runs, or the events these tests read back would
  // not be recorded.
  void SetUp() override {
    start();
    listen("main", "desktop://navigate");
    listen("main", "desktop://window-closed");
    // Drops the ops made by start-up and listening so each test compares only its own.
    sim->clear_ops();
  }
};

struct ShowCase {
  const char* name;
  Json args;
  std::vector<Json> navigate_events;
};

void PrintTo(const ShowCase& c, std::ostream* os) {
  *os << c.name;
}

class ShowMainWindow : public Commands, public ::testing::WithParamInterface<ShowCase> {};

// Minimizing first gives the reveal something to undo; the reply is null in every case, including
// those whose path is not sent.
TEST_P(ShowMainWindow, RevealsAndSendsOnlyInAppPaths) {
  sim->user_minimizes("main");
  EXPECT_EQ(outcome(call("main", "show_main_window", GetParam().args)), resolved(nullptr));
  EXPECT_EQ(window_ops("main"), revealed);
  EXPECT_EQ(events("main", "desktop://navigate"), GetParam().navigate_events);
}

// Only a path starting with a single "/" and not followed by a backslash is sent, with query and
// fragment kept and extra keys ignored; "projects", "//evil.example", "/\evil.example" and an
// array payload still reveal the window but send no navigate event.
INSTANTIATE_TEST_SUITE_P(Commands, ShowMainWindow,
                         ::testing::Values(ShowCase{"no_args", Json::object(), {}},
                                           ShowCase{"null_path", {{"path", nullptr}}, {}},
                                           ShowCase{"path", {{"path", "/projects"}}, {"/projects"}},
                                           ShowCase{"extra_keys",
                                                    {{"path", "/a?b=c#d"}, {"app", "x"}, {"other", 1}},
                                                    {"/a?b=c#d"}},
                                           ShowCase{"no_slash", {{"path", "projects"}}, {}},
                                           ShowCase{"two_slashes", {{"path", "//evil.example"}}, {}},
                                           ShowCase{"backslash", {{"path", "/\\evil.example"}}, {}},
                                           ShowCase{"args_not_object", Json::array({"/projects"}), {}}),
                         [](const auto& test) { return std::string(test.param.name); });

// Unlike an unsafe path string, a path of the wrong type rejects the call outright, so the window
// is not revealed at all.
TEST_F(Commands, AnUnreadablePathRejectsBeforeTheBodyRuns) {
  EXPECT_EQ(outcome(call("main", "show_main_window", {{"path", 5}})),
            rejected("invalid args `path` for command `show_main_window`: invalid type: integer `5`, "
                     "expected a string"));
  EXPECT_EQ(
      outcome(call("main", "show_main_window", {{"path", {"/x"}}})),
      rejected(
          "invalid args `path` for command `show_main_window`: invalid type: sequence, expected a string"));
  EXPECT_TRUE(sim->ops("window.").empty());
  EXPECT_TRUE(events("main", "desktop://navigate").empty());
}

TEST_F(Commands, ABytesPayloadIsRejected) {
  // A raw page message with a bytes field and id 900, so the reply can be looked up by that id.
  sim->page_message("main", R"({"id": 900, "cmd": "show_main_window", "bytes": "AAE="})");
  const std::uint64_t id = 900;
  // The reply is looked up only after drain() has run the queued message.
  sim->drain();
  auto reply = sim->reply_for("main", id);
  ASSERT_TRUE(reply);
  // The error names `path`, the key show_main_window reads, and repeats the bytes-payload text
  // pinned in the argument tests.
  EXPECT_EQ(outcome(*reply),
            rejected("invalid args `path` for command `show_main_window`: command "
                     "show_main_window expected a value for key path but the IPC call used a "
                     "bytes payload"));
  EXPECT_TRUE(sim->ops("window.").empty());
}

TEST_F(Commands, CloseAppWindowClosesOnlySecondaryWindowsAfterTheAnswer) {
  open_secondary("timer-42", workspace("/time-popup/42"));
  // Drops the ops from opening the secondary window so only the close is observed.
  sim->clear_ops();

  const auto id = sim->invoke("main", "close_app_window", {{"label", "timer-42"}});
  // The call is answered while the window still stands; the close waits in the queue.
  ASSERT_TRUE(sim->reply_for("main", id));
  EXPECT_EQ(outcome(*sim->reply_for("main", id)), resolved(nullptr));
  // Right after the reply the window still exists and no destroy has been recorded; the close
  // happens only once drain() runs the queue.
  EXPECT_NE(sim->window("timer-42"), nullptr);
  EXPECT_TRUE(sim->ops("window.destroy").empty());
  sim->drain();
  EXPECT_EQ(sim->window("timer-42"), nullptr);
  // The closed window is reported to main with its label and a null path.
  EXPECT_EQ(events("main", "desktop://window-closed"),
            (std::vector<Json>{{{"label", "timer-42"}, {"path", nullptr}}}));
}

TEST_F(Commands, CloseAppWindowIgnoresEveryOtherLabel) {
  open_secondary("incoming-call", workspace("/calls/incoming/a"));
  sim->clear_ops();
  // Differently cased names, a bare prefix, unknown labels and "main" itself all resolve to null
  // without closing anything.
  for (const char* label : {"main", "Incoming-Call", "INCOMING-CALL", "call-", "timer-none", "other"}) {
    EXPECT_EQ(outcome(call("main", "close_app_window", {{"label", label}})), resolved(nullptr)) << label;
  }
  EXPECT_NE(sim->window("main"), nullptr);
  EXPECT_NE(sim->window("incoming-call"), nullptr);
  EXPECT_TRUE(sim->ops("window.").empty());
  // No close was queued for any of these labels.
  EXPECT_EQ(sim->pending_posts(), 0u);
}

TEST_F(Commands, CloseAppWindowWithoutALabelIsRejected) {
  EXPECT_EQ(outcome(call("main", "close_app_window", Json::object())),
            rejected("invalid args `label` for command `close_app_window`: command close_app_window missing "
                     "required key label"));
  EXPECT_EQ(
      outcome(call("main", "close_app_window", {{"label", nullptr}})),
      rejected("invalid args `label` for command `close_app_window`: invalid type: null, expected a string"));
}

TEST_F(Commands, CloseIncomingCallClosesItAfterTheAnswer) {
  // With no incoming-call window open the call still resolves to null; the label argument passed
  // later is not used to pick the window.
  EXPECT_EQ(outcome(call("main", "close_incoming_call")), resolved(nullptr));  // none open
  open_secondary("incoming-call", workspace("/calls/incoming/a"));
  const auto id = sim->invoke("main", "close_incoming_call", {{"label", "ignored"}});
  EXPECT_EQ(outcome(*sim->reply_for("main", id)), resolved(nullptr));
  EXPECT_NE(sim->window("incoming-call"), nullptr);
  sim->drain();
  EXPECT_EQ(sim->window("incoming-call"), nullptr);
  EXPECT_NE(sim->window("main"), nullptr);
}

TEST_F(Commands, ASecondaryWindowsPageCanCloseItself) {
  open_secondary("call-7", workspace("/calls/7"));
  // Invoked from the window being closed, so the reply must go out before the page goes away.
  const auto id = sim->invoke("call-7", "close_app_window", {{"label", "call-7"}});
  // Answered while the page still exists.
  ASSERT_TRUE(sim->reply_for("call-7", id));
  EXPECT_EQ(outcome(*sim->reply_for("call-7", id)), resolved(nullptr));
  sim->drain();
  EXPECT_EQ(sim->window("call-7"), nullptr);
}

TEST_F(Commands, NamesNotYetHandledAreNotFound) {
  // Admitted by the access list, not (yet) the shell's: the platform's own answer.
  for (const auto& name : not_yet_built) {
    EXPECT_EQ(outcome(call("main", name, {{"title", "t"}, {"body", "b"}})),
              rejected("Command " + name + " not found"))
        << name;
  }
}

TEST_F(Commands, NamesOutsideTheTableAreRefusedByTheAccessList) {
  // Names are matched exactly: a case change, a trailing space or an unknown name is refused by
  // the access list before any window op.
  for (const char* name : {"Show_Main_Window", "show_main_window ", "reveal"}) {
    EXPECT_EQ(outcome(call("main", name)), rejected("Command " + std::string(name) + " not allowed by ACL"))
        << name;
  }
  EXPECT_TRUE(sim->ops("window.").empty());
}

TEST_F(Commands, APageOffTheWorkspaceCannotCall) {
  // The call comes from a page whose URL is off the workspace, and the access list refuses it.
  const auto id = sim->invoke_from("main", "https://example.com/", "show_main_window", {{"path", "/x"}});
  sim->drain();
  auto reply = sim->reply_for("main", id);
  ASSERT_TRUE(reply);
  EXPECT_EQ(outcome(*reply), rejected("Command show_main_window not allowed by ACL"));
  EXPECT_TRUE(sim->ops("window.").empty());
}

}  // namespace
}  // namespace corvanta::shell
