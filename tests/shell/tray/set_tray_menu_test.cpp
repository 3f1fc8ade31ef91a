// The page command set_tray_menu, end to end through the bridge on the simulated backend.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/shell/tray/tray_fixture.h"

namespace corvanta::shell {
namespace {

using testing::Json;
using testing::lines;

const Json labels = {{"open", "Öffnen"},
                     {"goTo", "Gehe zu"},
                     {"recentProjects", "Zuletzt"},
                     {"status", "Status"},
                     {"startAtLogin", "Autostart"},
                     {"checkForUpdates", "Suchen"},
                     {"restartToUpdate", "Neu"},
                     {"quit", "Beenden"}};

const std::vector<std::string> page_menu = {R"(open "Öffnen")",
                                            "---",
                                            R"(go "Gehe zu" >)",
                                            R"(  page:/a "A")",
                                            R"(projects "Zuletzt" >)",
                                            R"(  project:p "P")",
                                            "---",
                                            R"([ ] autostart "Autostart")",
                                            R"(check-updates "Suchen")",
                                            R"(restart-update "Neu" disabled)",
                                            "---",
                                            R"(quit "Beenden")"};

class SetTrayMenu : public testing::TrayTest {
 protected:
  void SetUp() override { start(); }
};

TEST_F(SetTrayMenu, AnswersNullAndRebuildsTheMenu) {
  EXPECT_EQ(set_tray_menu({{"labels", labels},
                           {"pages", Json::parse(R"([{"id": "/a", "label": "A"}])")},
                           {"projects", Json::parse(R"([["p", "P"]])")}}),
            resolved(nullptr));
  EXPECT_EQ(tray_menu(), page_menu);
}

TEST_F(SetTrayMenu, ARejectionLeavesTheContentAndTheMenuAsTheyWere) {
  ASSERT_EQ(
      set_tray_menu(Json::array({labels, Json::parse(R"([["/a", "A"]])"), Json::parse(R"([["p", "P"]])")})),
      resolved(nullptr));
  sim->clear_ops();
  Json without_quit = labels;
  without_quit.erase("quit");
  EXPECT_EQ(set_tray_menu({{"labels", without_quit}}),
            rejected("invalid args `content` for command `set_tray_menu`: missing field `quit`"));
  EXPECT_EQ(
      outcome(call("main", "set_tray_menu", {{"contents", Json::object()}})),
      rejected("invalid args `content` for command `set_tray_menu`: command set_tray_menu missing required "
               "key content"));
  EXPECT_EQ(
      set_tray_menu(nullptr),
      rejected("invalid args `content` for command `set_tray_menu`: invalid type: null, expected struct "
               "TrayMenuContent"));
  EXPECT_TRUE(sim->ops("menu.").empty());
  EXPECT_TRUE(sim->ops("tray.").empty());
  // What was stored before is still what a rebuild shows.
  refresh_tray_menu(*app);
  EXPECT_EQ(tray_menu(), page_menu);
}

TEST_F(SetTrayMenu, ABytesPayloadIsRejected) {
  sim->page_message("main", R"({"id": 900, "cmd": "set_tray_menu", "bytes": "AAE="})");
  sim->drain();
  auto reply = sim->reply_for("main", 900);
  ASSERT_TRUE(reply);
  EXPECT_EQ(outcome(*reply),
            rejected("invalid args `content` for command `set_tray_menu`: command set_tray_menu "
                     "expected a value for key content but the IPC call used a bytes payload"));
  EXPECT_TRUE(sim->ops("tray.menu").empty());
}

TEST_F(SetTrayMenu, TheLastOfRepeatedKeysInThePagesTextIsRead) {
  sim->page_message("main",
                    R"({"id": 901, "cmd": "set_tray_menu", "args": {"content": {"labels": )" + labels.dump() +
                        R"(, "pages": [["/x", "X"]], "projects": [["p", "P"]], "pages": [["/a", "A"]]}}})");
  sim->drain();
  auto reply = sim->reply_for("main", 901);
  ASSERT_TRUE(reply);
  EXPECT_EQ(outcome(*reply), resolved(nullptr));
  EXPECT_EQ(tray_menu(), page_menu);
}

TEST_F(SetTrayMenu, ComesFromAnyOfTheShellsWindows) {
  open_secondary("call-9", "https://workspace.corvanta.com/calls/9");
  const auto id =
      sim->invoke("call-9", "set_tray_menu",
                  {{"content", Json::array({labels, Json::array(), Json::parse(R"([["p", "P"]])")})}});
  sim->drain();
  ASSERT_TRUE(sim->reply_for("call-9", id));
  EXPECT_EQ(outcome(*sim->reply_for("call-9", id)), resolved(nullptr));
  EXPECT_EQ(tray_menu(), lines({{R"(open "Öffnen")", "---", R"(go "Gehe zu" >)"},
                                {testing::default_go_lines.begin() + 1, testing::default_go_lines.end()},
                                {R"(projects "Zuletzt" >)", R"(  project:p "P")", "---",
                                 R"([ ] autostart "Autostart")", R"(check-updates "Suchen")",
                                 R"(restart-update "Neu" disabled)", "---", R"(quit "Beenden")"}}));
}

}  // namespace
}  // namespace corvanta::shell
