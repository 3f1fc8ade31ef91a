#include <gtest/gtest.h>

#include <string>

#include "config/build_settings.h"
#include "src/navigation/link_policy.h"
#include "tests/shell/shell_fixture.h"

namespace corvanta::shell {
namespace {

using testing::Json;

// The hooks run on the build's own hosts.
std::string workspace(const std::string& rest) {
  return "https://" + std::string(config::workspace_authority) + rest;
}
std::string site(const std::string& rest) {
  return "https://" + std::string(config::site_host) + rest;
}

class NavigationHooks : public testing::ShellTest {
 protected:
  void SetUp() override {
    start();
    listen("main", "desktop://navigate");
    sim->clear_ops();
  }
  std::string committed() const { return std::string(sim->window("main")->url->href()); }
};

TEST_F(NavigationHooks, WorkspacePagesLoadInTheWindow) {
  for (const auto& address : {workspace("/projects/7?tab=files"), workspace("/login"),
                              std::string("about:blank"), std::string("data:text/plain,hi")}) {
    EXPECT_TRUE(sim->page_navigates("main", address)) << address;
    EXPECT_EQ(committed(), address);
  }
  EXPECT_TRUE(sim->opened_urls().empty());
  EXPECT_TRUE(sim->ops("window.").empty());
}

TEST_F(NavigationHooks, OtherAddressesOpenInTheDefaultHandlerAndTheWindowStays) {
  const std::string before = committed();
  const std::string http_workspace = "http://" + std::string(config::workspace_host) + "/workspace";
  for (const auto& address : {http_workspace, std::string("https://example.com/a?b#c"), site("/pricing"),
                              std::string("mailto:someone@example.com"), std::string("tel:+15551234567")}) {
    EXPECT_FALSE(sim->page_navigates("main", address)) << address;
  }
  EXPECT_EQ(committed(), before);
  EXPECT_EQ(sim->opened_urls(),
            (std::vector<std::string>{http_workspace, "https://example.com/a?b#c", site("/pricing"),
                                      "mailto:someone@example.com", "tel:+15551234567"}));
}

TEST_F(NavigationHooks, AWorkspaceLinkRedirectedToAnotherSiteLeavesThePageListening) {
  ASSERT_TRUE(sim->page_starts_load("main", workspace("/go/partner")));
  EXPECT_FALSE(sim->page_load_redirects("main", "https://partner.example.com/welcome"));
  EXPECT_EQ(sim->opened_urls(), std::vector<std::string>{"https://partner.example.com/welcome"});
  EXPECT_EQ(outcome(call("main", "show_main_window", {{"path", "/messages"}})), resolved(nullptr));
  EXPECT_EQ(events("main", "desktop://navigate"), std::vector<Json>{"/messages"});
}

TEST_F(NavigationHooks, OtherSchemesAreRefusedAndNothingHappens) {
  const std::string before = committed();
  for (const char* address : {"corvanta://open?path=/projects", "file:///etc/passwd", "ftp://example.com/x",
                              "javascript:alert(1)"}) {
    EXPECT_FALSE(sim->page_navigates("main", address)) << address;
  }
  EXPECT_EQ(committed(), before);
  EXPECT_TRUE(sim->opened_urls().empty());
  EXPECT_TRUE(sim->ops("window.").empty());
}

TEST_F(NavigationHooks, AnAccountPageLoadsTheInAppSignInPageInstead) {
  EXPECT_FALSE(sim->page_navigates("main", site("/reset-password")));
  // The redirect ran before the hook answered: nothing is left posted.
  EXPECT_EQ(sim->pending_posts(), 0u);
  EXPECT_EQ(window_ops("main"), (std::vector<std::string>{"window.navigate", "window.unminimize",
                                                          "window.show", "window.focus"}));
  EXPECT_EQ(sim->ops("window.navigate").at(0).detail, workspace("/desktop/sign-in"));
  EXPECT_TRUE(sim->opened_urls().empty());
}

TEST_F(NavigationHooks, ASignInFromASecondaryWindowMovesTheMainWindow) {
  open_secondary("timer-1", workspace("/time-popup/1"));
  sim->clear_ops();
  EXPECT_FALSE(sim->page_navigates("timer-1", "https://www." + std::string(config::site_host) + "/fr/login"));
  EXPECT_EQ(std::string(sim->window("timer-1")->url->href()), workspace("/time-popup/1"));
  ASSERT_EQ(sim->ops("window.navigate").size(), 1u);
  EXPECT_EQ(sim->ops("window.navigate").at(0).target, "main");
}

TEST_F(NavigationHooks, TheRedirectOffTheMainThreadIsPosted) {
  std::thread([this] { schedule_sign_in_redirect(*app); }).join();
  EXPECT_TRUE(sim->ops("window.").empty());
  sim->drain();
  EXPECT_EQ(sim->ops("window.navigate").at(0).detail, workspace("/desktop/sign-in"));
}

TEST_F(NavigationHooks, AFailedOpenIsDropped) {
  sim->fail("opener.open");
  EXPECT_FALSE(sim->page_navigates("main", "https://example.com/"));
  EXPECT_TRUE(sim->ops("window.").empty());
}

// --- New windows: never opened ----------------------------------------------------------------------------

TEST_F(NavigationHooks, AWorkspacePageAskedForInANewWindowIsSentToTheMainWindow) {
  sim->page_requests_window("main", workspace("/projects/7?tab=files#top"));
  EXPECT_EQ(window_ops("main"),
            (std::vector<std::string>{"window.unminimize", "window.show", "window.focus"}));
  EXPECT_EQ(events("main", "desktop://navigate"), std::vector<Json>{"/projects/7?tab=files"});
  EXPECT_TRUE(sim->ops("window.create").empty());
}

TEST_F(NavigationHooks, AFramesRequestForAWorkspacePageRoutesNothing) {
  platform::WindowFeatures from_frame;
  from_frame.from_top_document = false;
  sim->page_requests_window("main", workspace("/projects/7"), from_frame);
  EXPECT_TRUE(sim->ops("window.").empty());
  EXPECT_TRUE(events("main", "desktop://navigate").empty());
  // Other addresses still go where the address says.
  sim->page_requests_window("main", "https://example.com/docs", from_frame);
  EXPECT_EQ(sim->opened_urls(), std::vector<std::string>{"https://example.com/docs"});
}

TEST_F(NavigationHooks, AnEmptyQueryKeepsItsQuestionMark) {
  sim->page_requests_window("main", workspace("/projects?"));
  sim->page_requests_window("main", workspace("/projects#only-fragment"));
  EXPECT_EQ(events("main", "desktop://navigate"), (std::vector<Json>{"/projects?", "/projects"}));
}

TEST_F(NavigationHooks, AWorkspacePageThatIsNoInAppPathOnlyRevealsTheWindow) {
  sim->page_requests_window("main", workspace("//evil.example/x"));
  sim->page_requests_window("main", workspace("/x?q=\\"));
  EXPECT_EQ(window_ops("main").size(), 6u);
  EXPECT_TRUE(events("main", "desktop://navigate").empty());
}

TEST_F(NavigationHooks, NewWindowsForOtherAddresses) {
  sim->page_requests_window("main", "about:blank");
  sim->page_requests_window("main", "corvanta://open?path=/x");
  sim->page_requests_window("main", "file:///etc/passwd");
  EXPECT_TRUE(sim->ops().empty());

  sim->page_requests_window("main", "mailto:someone@example.com");
  sim->page_requests_window("main", "https://example.com/docs");
  EXPECT_EQ(sim->opened_urls(),
            (std::vector<std::string>{"mailto:someone@example.com", "https://example.com/docs"}));
  EXPECT_TRUE(sim->ops("window.").empty());

  sim->page_requests_window("main", site("/fr/login"));
  EXPECT_EQ(sim->ops("window.navigate").at(0).detail, workspace("/desktop/sign-in"));
  EXPECT_TRUE(sim->ops("window.create").empty());
  EXPECT_TRUE(events("main", "desktop://navigate").empty());
}

}  // namespace
}  // namespace corvanta::shell
