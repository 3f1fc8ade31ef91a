// A later launch of the program: its link is routed, and the main window comes forward in any case.

#include "src/launch/second_instance.h"

#include <gtest/gtest.h>

#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "src/launch/deep_link_routing.h"
#include "src/sign_in/pending_sign_in.h"
#include "tests/shell/launch/launch_fixture.h"

namespace corvanta::shell {
namespace {

using testing::Launches;
using testing::revealed;

struct SecondLaunchCase {
  const char* name;
  std::vector<std::string> args;
  std::vector<std::string> window_ops;
};

void PrintTo(const SecondLaunchCase& c, std::ostream* os) {
  *os << c.name;
}

class SecondLaunch : public Launches, public ::testing::WithParamInterface<SecondLaunchCase> {};

TEST_P(SecondLaunch, RoutesItsLinkBeforeItsOwnReveal) {
  start_with({"corvanta-desktop"});
  sim->user_closes("main");
  sim->clear_ops();
  sim->second_launch(GetParam().args, "/somewhere");
  sim->drain();
  EXPECT_EQ(window_ops("main"), GetParam().window_ops);
  EXPECT_TRUE(sim->window("main")->visible);
}

const std::vector<std::string> routed_then_revealed = {"window.navigate", "window.unminimize", "window.show",
                                                       "window.focus",    "window.unminimize", "window.show",
                                                       "window.focus"};
const std::vector<std::string> revealed_twice = {"window.unminimize", "window.show", "window.focus",
                                                 "window.unminimize", "window.show", "window.focus"};

INSTANTIATE_TEST_SUITE_P(
    Launches, SecondLaunch,
    ::testing::Values(
        SecondLaunchCase{
            "open", {"corvanta-desktop", "corvanta://open?path=/projects"}, routed_then_revealed},
        SecondLaunchCase{
            "capital_scheme", {"corvanta-desktop", "CORVANTA://open?path=/projects"}, routed_then_revealed},
        SecondLaunchCase{
            "open_refused_path", {"corvanta-desktop", "corvanta://open?path=//evil.example"}, revealed_twice},
        SecondLaunchCase{"other_link", {"corvanta-desktop", "corvanta://somewhere"}, revealed_twice},
        SecondLaunchCase{"no_argument", {"corvanta-desktop"}, revealed},
        SecondLaunchCase{"nothing_at_all", {}, revealed},
        SecondLaunchCase{
            "two_arguments", {"corvanta-desktop", "corvanta://open?path=/projects", "x"}, revealed},
        SecondLaunchCase{"not_a_url", {"corvanta-desktop", "open?path=/projects"}, revealed},
        SecondLaunchCase{
            "other_scheme", {"corvanta-desktop", "https://workspace.corvanta.com/projects"}, revealed}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(Launches, ASecondLaunchCompletesThePendingSignInBeforeItsOwnReveal) {
  start_with({"corvanta-desktop"});
  {
    auto pending = app->state<PendingSignIn>();
    std::lock_guard lock(pending->mutex);
    pending->verifier = "v";
  }
  sim->clear_ops();
  sim->second_launch({"corvanta-desktop", "corvanta://auth/callback?code=a%20b%26c%3Dd"}, "/");
  sim->drain();
  EXPECT_EQ(window_ops("main"), routed_then_revealed);
  const auto navigated = sim->ops("window.navigate");
  ASSERT_EQ(navigated.size(), 1u);
  auto url = web::parse_url(navigated[0].detail);
  ASSERT_TRUE(url);
  EXPECT_EQ(url->path(), "/auth/desktop");
  EXPECT_EQ(query_value(*url, "code"), "a b&c=d");
  EXPECT_EQ(query_value(*url, "verifier"), "v");
  // A second callback for the same sign-in only brings the window forward.
  sim->clear_ops();
  sim->second_launch({"corvanta-desktop", "corvanta://auth/callback?code=again"}, "/");
  sim->drain();
  EXPECT_EQ(window_ops("main"), revealed_twice);
}

}  // namespace
}  // namespace corvanta::shell
