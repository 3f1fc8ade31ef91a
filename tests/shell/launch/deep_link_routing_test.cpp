/*
 * Tests deep-link handling: route_deep_link turns a parsed link into a DeepLinkAction,
 * handle_deep_link carries it out on the main window, query_value reads query parameters, and
 * links also arrive through deep_link_event or as a launch argument. The DeepLinks fixture starts
 * the shell, can seed and read the pending sign-in verifier under its mutex, and effect_of turns
 * an expected action into the exact window ops handle_deep_link must record, so each row of the
 * shared table is checked for both its decision and its effects. The Launches tests pin the order
 * of setup calls, which launch arguments count as a link, and scheme registration.
 */
#include "src/launch/deep_link_routing.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/web/form_urlencoded.h"
#include "src/sign_in/pending_sign_in.h"
#include "src/windows/main_window.h"
#include "tests/shell/launch/deep_link_table.h"
#include "tests/shell/launch/launch_fixture.h"
#include "tests/shell/shell_fixture.h"

namespace corvanta::shell {
namespace {

using testing::Json;
using testing::Op;

using testing::revealed;

class DeepLinks : public testing::ShellTest {
 protected:
  void SetUp() override {
    start();
    sim->clear_ops();
  }

  // Takes the PendingSignIn mutex around the write, the same lock stored() takes to read the
  // verifier back.
  void store(std::string verifier) {
    auto pending = app->state<PendingSignIn>();
    std::lock_guard lock(pending->mutex);
    pending->verifier = std::move(verifier);
  }
  std::optional<std::string> stored() {
    auto pending = app->state<PendingSignIn>();
    std::lock_guard lock(pending->mutex);
    return pending->verifier;
  }

  // The window operations a link of the given action makes, pending verifier "v".
  static std::vector<Op> effect_of(const DeepLinkAction& action) {
    // Built in the same order handle_deep_link is expected to act: any navigate first, then the
    // reveal ops.
    std::vector<Op> out;
    auto add_reveal = [&] {
      for (const auto& name : revealed) out.push_back({name, "main", ""});
    };
    // Nothing records no ops; Reveal records only the reveal; Navigate navigates when
    // workspace_url accepts the value and then reveals; Complete navigates to /auth/desktop with
    // the code and verifier form-encoded, for example code "abc" giving the base href plus
    // "?code=abc&verifier=v", then reveals.
    switch (action.kind) {
      case DeepLinkAction::Kind::Nothing:
        break;
      case DeepLinkAction::Kind::Reveal:
        add_reveal();
        break;
      case DeepLinkAction::Kind::Navigate:
        // A value workspace_url refuses leaves only the reveal ops.
        if (auto url = workspace_url(action.value))
          out.push_back({"window.navigate", "main", std::string(url->href())});
        add_reveal();
        break;
      case DeepLinkAction::Kind::Complete: {
        auto base = workspace_url("/auth/desktop");
        out.push_back({"window.navigate", "main",
                       std::string(base->href()) + "?" +
                           web::form_urlencode({{"code", action.value}, {"verifier", "v"}})});
        add_reveal();
        break;
      }
    }
    return out;
  }
};

// --- The routing table ----------------------------------------------------------------------------------

class Routing : public DeepLinks, public ::testing::WithParamInterface<testing::DeepLinkCase> {};

TEST_P(Routing, DecidesByTheTableAndActsOnIt) {
  const auto& c = GetParam();
  auto url = web::parse_url(c.link);
  ASSERT_TRUE(url) << c.link;
  const DeepLinkAction expected{c.kind, std::string(c.value)};
  EXPECT_EQ(route_deep_link(*url), expected);

  // Seeding "v" lets Complete rows consume a verifier that matches the one effect_of encodes.
  store("v");
  handle_deep_link(*app, *url);
  // The whole op list is compared, so any extra or reordered op fails the row.
  EXPECT_EQ(sim->ops(), effect_of(expected));
  // Only the callback takes the pending verifier; no link opens anything outside the shell.
  EXPECT_EQ(stored().has_value(), c.kind != DeepLinkAction::Kind::Complete);
  EXPECT_TRUE(sim->opened_urls().empty());
}

// The rows come from the shared deep-link table, which also supplies each row's gtest name.
INSTANTIATE_TEST_SUITE_P(Table, Routing, ::testing::ValuesIn(testing::deep_link_cases));

TEST_F(DeepLinks, AnOpenLinkLoadsOnlyInAppPaths) {
  // Absolute URLs, protocol-relative paths, a backslash after the slash, an empty path and a path
  // with no leading slash are all expected to reveal the window without navigating.
  for (const char* link :
       {"corvanta://open?path=https://evil.example/", "corvanta://open?path=//evil.example/x",
        "corvanta://open?path=/%5Cevil.example", "corvanta://open?path=", "corvanta://open?path=projects"}) {
    sim->clear_ops();
    handle_deep_link(*app, *web::parse_url(link));
    EXPECT_EQ(window_ops("main"), revealed) << link;
  }
  sim->clear_ops();
  // The path value is percent-decoded before use, so this link navigates to /projects?tab=1 on the
  // workspace.
  handle_deep_link(*app, *web::parse_url("corvanta://open?path=%2Fprojects%3Ftab%3D1"));
  EXPECT_EQ(
      sim->ops("window.navigate"),
      (std::vector<Op>{{"window.navigate", "main", std::string(workspace_url("/projects?tab=1")->href())}}));
}

// Expected: no query or an empty query gives no value; a key without "=" gives ""; the value runs
// to the end past any later "="; the first of repeated keys wins; "+" decodes to a space in keys
// and values, so "c+ode" is not "code"; a broken percent escape stays literal; a valid escape
// decodes to raw bytes.
TEST(QueryValue, ReadsTheQueryAsAForm) {
  struct Case {
    const char* link;
    const char* key;
    std::optional<std::string> value;
  };
  for (const auto& c :
       {Case{"corvanta://x", "code", std::nullopt}, Case{"corvanta://x?", "code", std::nullopt},
        Case{"corvanta://x?code", "code", ""}, Case{"corvanta://x?code=", "code", ""},
        Case{"corvanta://x?code=a=b", "code", "a=b"}, Case{"corvanta://x?a=1&code=2", "code", "2"},
        Case{"corvanta://x?code=1&code=2", "code", "1"}, Case{"corvanta://x?c+ode=1", "code", std::nullopt},
        Case{"corvanta://x?code=%2", "code", "%2"},
        Case{"corvanta://x?code=%e2%82%ac", "code", "\xE2\x82\xAC"},
        Case{"corvanta://x?path=/a+b", "path", "/a b"},
        Case{"corvanta://x?path=/a+b", "code", std::nullopt}}) {
    EXPECT_EQ(query_value(*web::parse_url(c.link), c.key), c.value) << c.link << " " << c.key;
  }
}

// --- Delivered links ------------------------------------------------------------------------------------

struct PayloadCase {
  // Used as the gtest parameter name and by PrintTo.
  const char* name;
  Json payload;
  std::vector<std::string> navigated;  // paths, in order; empty with `revealed` false: nothing at all
  bool revealed;
};

void PrintTo(const PayloadCase& c, std::ostream* os) {
  *os << c.name;
}

class Delivery : public DeepLinks, public ::testing::WithParamInterface<PayloadCase> {};

TEST_P(Delivery, RoutesAWellFormedListInOrderAndDropsAnythingElseWhole) {
  // The event payload goes straight through the app's emit, as a delivered link would.
  app->emit(deep_link_event, GetParam().payload);
  std::vector<std::string> navigated;
  // Only the path of each navigate URL is compared, so the workspace host need not be repeated in
  // the cases.
  for (const auto& op : sim->ops("window.navigate"))
    navigated.push_back(std::string(web::parse_url(op.detail)->path()));
  EXPECT_EQ(navigated, GetParam().navigated);
  // window.show stands in for the reveal.
  EXPECT_EQ(!sim->ops("window.show").empty(), GetParam().revealed);
}

// Only an array whose every element is a string that parses as a URL is routed, in order; one bad
// element, a non-array payload, or JSON text holding an array drops the whole delivery. A link of
// another scheme is not revealed, while an unknown corvanta link only reveals.
INSTANTIATE_TEST_SUITE_P(
    Payloads, Delivery,
    ::testing::Values(
        PayloadCase{"one", Json::array({"corvanta://open?path=/a"}), {"/a"}, true},
        PayloadCase{"two_in_order",
                    Json::array({"corvanta://open?path=/a", "corvanta://open?path=/b"}),
                    {"/a", "/b"},
                    true},
        PayloadCase{"reveal_only", Json::array({"corvanta://elsewhere"}), {}, true},
        PayloadCase{"other_scheme", Json::array({"https://workspace.corvanta.com/a"}), {}, false},
        PayloadCase{"empty_list", Json::array(), {}, false},
        PayloadCase{"one_invalid_url", Json::array({"corvanta://open?path=/a", "not a url"}), {}, false},
        PayloadCase{"one_not_text", Json::array({"corvanta://open?path=/a", 5}), {}, false},
        PayloadCase{"null_element", Json::array({nullptr}), {}, false},
        PayloadCase{"nested_list", Json::array({Json::array({"corvanta://open?path=/a"})}), {}, false},
        PayloadCase{"bare_text", Json("corvanta://open?path=/a"), {}, false},
        PayloadCase{"text_of_a_list", Json(R"(["corvanta://open?path=/a"])"), {}, false},
        PayloadCase{"object", Json{{"0", "corvanta://open?path=/a"}}, {}, false},
        PayloadCase{"null", Json(nullptr), {}, false}),
    [](const auto& test) { return std::string(test.param.name); });

// --- Setup and launches ---------------------------------------------------------------------------------

using testing::Launches;

TEST_F(Launches, AFirstLaunchLinkIsRoutedDuringSetupAfterTheMainWindowExists) {
  // The launch arguments hold the program name and exactly one link.
  start_with({"corvanta-desktop", "corvanta://open?path=/projects"});
  auto ops = sim->ops();
  std::vector<std::string> names;
  // The tray's menu, autostart and image calls have tests of their own.
  for (const auto& op : ops) {
    // Filters to the window, scheme and single-instance ops whose order this test pins.
    if (op.name.starts_with("window") || op.name.starts_with("scheme.") ||
        op.name.starts_with("single_instance."))
      names.push_back(op.name);
  }
  // The single-instance lock is taken before the window is created, the saved window state is
  // restored and the scheme registered before the link is routed, and routing navigates and then
  // reveals.
  EXPECT_EQ(names, (std::vector<std::string>{"single_instance.acquire", "window.create",
                                             "window_state.restore", "scheme.register", "window.navigate",
                                             "window.unminimize", "window.show", "window.focus"}));
  EXPECT_EQ(sim->ops("window.navigate"), (std::vector<Op>{{"window.navigate", "main", projects()}}));
  EXPECT_EQ(sim->window("main")->url->href(), projects());
  EXPECT_TRUE(sim->window("main")->visible);
  EXPECT_TRUE(sim->window("main")->focused);
}

TEST_F(Launches, AFirstLaunchCallbackOnlyRevealsForNothingIsPending) {
  // A callback link at first launch has no stored verifier to complete, so it is expected only to
  // reveal.
  start_with({"corvanta-desktop", "corvanta://auth/callback?code=abc"});
  EXPECT_TRUE(sim->ops("window.navigate").empty());
  EXPECT_EQ(window_ops("main"),
            (std::vector<std::string>{"window.create", "window.unminimize", "window.show", "window.focus"}));
}

TEST_F(Launches, AFirstLaunchWithoutOneLinkArgumentRoutesNothing) {
  // A link is routed only when it is the sole argument after the program name and uses the
  // corvanta scheme; extra arguments, flags or an https URL leave only the window creation.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"corvanta-desktop"},
           {"corvanta-desktop", "corvanta://open?path=/projects", "more"},
           {"corvanta-desktop", "--flag"},
           {"corvanta-desktop", "https://workspace.corvanta.com/projects"}}) {
    // A fresh backend for each launch keeps the ops of one run out of the next.
    sim = std::make_shared<platform::sim::SimBackend>();
    start_with(args);
    EXPECT_EQ(window_ops("main"), std::vector<std::string>{"window.create"}) << args.size();
  }
}

TEST_F(Launches, AFailedSchemeRegistrationIsIgnored) {
  // Makes scheme registration fail; the launch is expected to go on and still route its link.
  sim->fail("scheme.register", "read-only data folder");
  start_with({"corvanta-desktop", "corvanta://open?path=/projects"});
  EXPECT_TRUE(sim->registered_schemes().empty());
  EXPECT_EQ(sim->ops("window.navigate"), (std::vector<Op>{{"window.navigate", "main", projects()}}));
  // The listener is in place all the same.
  sim->clear_ops();
  // A second launch's link reaches the same handler, showing the listener was set up despite the
  // failed registration.
  sim->second_launch({"corvanta-desktop", "corvanta://open?path=/projects"}, "/");
  sim->drain();
  EXPECT_EQ(sim->ops("window.navigate"), (std::vector<Op>{{"window.navigate", "main", projects()}}));
}

TEST_F(Launches, TheSchemeIsRegisteredAtEveryStart) {
  start_with({"corvanta-desktop"});
  EXPECT_EQ(sim->registered_schemes(), std::vector<std::string>{"corvanta"});
  // The register op records the scheme name and an identifier string as its detail.
  EXPECT_EQ(sim->ops("scheme."),
            (std::vector<Op>{{"scheme.register", "corvanta", "com.corvanta.workspace"}}));
}

}  // namespace
}  // namespace corvanta::shell
