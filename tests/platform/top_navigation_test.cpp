/*
 * Drives TopNavigation through scripted runs of engine events and user inputs and checks the
 * answer to each one. Each case is a list of Step values built by small helper functions.
 * AnswersEachEvent replays every case in order against a fresh TopNavigation and a fixed clock
 * that only Wait steps move. It records each address the hook refuses, so the whole list of
 * hand-outs can be compared at the end. The hook shares state with the object under test: for the
 * sign-in address it calls shell_load on that same object before it answers. A second test checks
 * that the committed document stays the same after a refused navigation and a failed load.
 */
#include "platform/top_navigation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvanta::platform {
namespace {

using Clock = TopNavigation::Clock;
using Verdict = TopNavigation::Verdict;

// One engine event or user input, with the answer the rule must give. The hook allows the workspace
// (https://app.test) and refuses the rest, which it hands out; the sign-in page moves the window itself.
struct Step {
  // Kind picks which TopNavigation method the runner calls and which of the fields below it reads;
  // fields a kind does not use keep their defaults.
  enum Kind {
    Nav,
    Response,
    Guard,
    PageNav,
    Start,
    Commit,
    Finish,
    Fail,
    ShellLoad,
    Gesture,
    GestureLeft,
    Wait,
    Print,
    Fullscreen,
  } kind;
  std::string uri = {};
  NavigationRequest request = {};
  // The expected answer for Nav and Response steps only; the runner ignores it for the other
  // kinds.
  Verdict verdict = Verdict::Proceed;
  // Guard: the address loaded again; Commit: the page brought back (empty for none).
  std::string follow = {};
  bool flag = false;  // Response: main resource; Finish: shown; Print, Fullscreen: allowed
  int seconds = 0;    // Wait
};

// Every https address on app.test passes the test hook; the frame, elsewhere, sign-in and tel
// addresses are refused, so each call the hook gets with one of them ends up in asked.
const std::string page = "https://app.test/workspace";
const std::string other_page = "https://app.test/projects";
const std::string elsewhere = "https://elsewhere.test/page";
const std::string frame_origin = "https://frame.test/";
// The test hook matches this exact href and calls shell_load before refusing it, so cases that use
// it check that nothing more is loaded afterwards.
const std::string sign_in = "https://site.test/login";
const std::string allowed_elsewhere = "https://app.test:9444/";  // allowed by the hook, not a home
const std::string tel = "tel:+15550100";

// Fields go in the order of NavigationRequest: address, kind, gesture, the Referer (nullopt for
// none) and home, which only the workspace-link case sets.
NavigationRequest request(std::string uri, NavigationKind kind, bool gesture, std::optional<std::string> from,
                          bool home = false) {
  return {std::move(uri), kind, gesture, std::move(from), home};
}
Step nav(NavigationRequest r, Verdict v) {
  return {.kind = Step::Nav, .request = std::move(r), .verdict = v};
}
// The page's own script or refresh: no gesture, the page's origin as Referer.
Step script_nav(std::string uri, bool gesture = false) {
  return nav(request(std::move(uri), NavigationKind::Other, gesture, "https://app.test/"), Verdict::Proceed);
}
Step response(std::string uri, bool main, Verdict v) {
  return {.kind = Step::Response, .uri = std::move(uri), .verdict = v, .flag = main};
}
// again is the address guard_report is expected to hand back for loading again; when it is left
// empty, the report must return nothing.
Step guard(std::string uri, std::string again = {}) {
  return {.kind = Step::Guard, .uri = std::move(uri), .follow = std::move(again)};
}
// The top document's own navigation, stopped in the page (`user`: a link or form the user followed).
Step page_nav(std::string uri, bool user = false, std::string again = {}) {
  return {.kind = Step::PageNav, .uri = std::move(uri), .follow = std::move(again), .flag = user};
}
Step start() {
  return {.kind = Step::Start};
}
Step commit(std::string href, std::string restore = {}) {
  return {.kind = Step::Commit, .uri = std::move(href), .follow = std::move(restore)};
}
// shown is the value finished is expected to return; the runner always passes false as its second
// argument.
Step finish(std::string href, bool shown) {
  return {.kind = Step::Finish, .uri = std::move(href), .flag = shown};
}
Step fail() {
  return {.kind = Step::Fail};
}
Step shell_load() {
  return {.kind = Step::ShellLoad};
}
Step gesture() {
  return {.kind = Step::Gesture};
}
Step gesture_left() {
  return {.kind = Step::GestureLeft};
}
// Only moves the test clock. The cases use six seconds to put a gesture far enough in the past
// that it no longer counts.
Step wait(int seconds) {
  return {.kind = Step::Wait, .seconds = seconds};
}
Step print(bool allowed) {
  return {.kind = Step::Print, .flag = allowed};
}
Step fullscreen(bool allowed) {
  return {.kind = Step::Fullscreen, .flag = allowed};
}
// The page on screen, loaded as the shell loads it.
std::vector<Step> on_page(const std::string& href = page) {
  return {shell_load(), start(), response(href, true, Verdict::Proceed), commit(href), finish(href, true)};
}

// One scripted run, named so that a failing step can be found in the test output.
struct NavigationCase {
  const char* name;
  std::vector<Step> steps;
  std::vector<std::string> asked;  // the addresses the hook refused (and handed out), in order
  // Passed to the TopNavigation constructor; only the "without the guard the response decides"
  // case sets it to false.
  bool guarded = true;
};

// Takes the left side by value, so chains like on_page() + std::vector{...} append into the
// temporary and return it.
std::vector<Step> operator+(std::vector<Step> a, const std::vector<Step>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The hook records an address each time it is called with it, so asked also counts calls. In "the
// page trying again", the three guard reports call the hook only once. With a gesture on each
// script navigation, every click calls it again. After gesture_left, the two tel navigations in
// "ten tel frames" produce no hand-out at all.
const NavigationCase navigation_cases[] = {
    // --- the page moves itself to another site -------------------------------------------------------------
    // Without the process swap the guard stops the request in the page's own process: the page stays.
    {"a script navigation at load goes out once",
     on_page() + std::vector{script_nav(elsewhere), guard(elsewhere)},
     {elsewhere}},
    {"a meta refresh goes out once",
     on_page() + on_page(other_page) + std::vector{script_nav(elsewhere), guard(elsewhere)},
     {elsewhere}},
    {"the page trying again is not handed out again",
     on_page() + std::vector{script_nav(elsewhere), guard(elsewhere), script_nav(elsewhere), guard(elsewhere),
                             guard(elsewhere)},
     {elsewhere}},
    {"a click handler's navigation goes out on every click",
     on_page() + std::vector{script_nav(elsewhere, true), guard(elsewhere), script_nav(elsewhere, true),
                             guard(elsewhere)},
     {elsewhere, elsewhere}},
    {"another page of the workspace starts anew",
     on_page() + std::vector{script_nav(elsewhere), guard(elsewhere)} + on_page(other_page) +
         std::vector{script_nav(elsewhere), guard(elsewhere)},
     {elsewhere, elsewhere}},
    // Stopped in the page itself, before the engine starts anything.
    {"the page's own navigation stopped in the page goes out once",
     on_page() + std::vector{page_nav(elsewhere), page_nav(elsewhere)},
     {elsewhere}},
    {"a link the user follows twice goes out twice",
     on_page() + std::vector{page_nav(elsewhere, true), page_nav(elsewhere, true)},
     {elsewhere, elsewhere}},
    {"a click handler's navigation on each click goes out each time",
     on_page() +
         std::vector{gesture(), page_nav(elsewhere), gesture(), page_nav(elsewhere), page_nav(elsewhere)},
     {elsewhere, elsewhere}},
    {"the page's navigation to another workspace origin is loaded, once",
     on_page() +
         std::vector{page_nav(allowed_elsewhere, false, allowed_elsewhere), page_nav(allowed_elsewhere)},
     {}},
    {"a page's navigation to the sign-in page moves the window, nothing more",
     on_page() + std::vector{page_nav(sign_in)},
     {sign_in}},
    // Where the engine empties the page behind a refusal: the page comes back once, and its asking again
    // neither goes out again nor brings it back again (no loop).
    {"an emptied page comes back once",
     on_page() + std::vector{script_nav(elsewhere), guard(elsewhere), start(), commit("about:blank", page),
                             start(), commit(page), finish(page, true), script_nav(elsewhere),
                             guard(elsewhere), start(), commit("about:blank"), finish("about:blank", true)},
     {elsewhere}},
    {"an empty page of the page's own is left alone",
     on_page() + std::vector{script_nav("about:blank"), start(), commit("about:blank")},
     {}},
    // --- links and forms of the top document ---------------------------------------------------------------
    {"a link to another site is refused before it starts",
     on_page() + std::vector{nav(request(elsewhere, NavigationKind::Link, true, page), Verdict::Refuse)},
     {elsewhere}},
    {"a form to another site is refused before it starts",
     on_page() + std::vector{nav(request(elsewhere, NavigationKind::Form, false, "https://app.test/"),
                                 Verdict::Refuse)},
     {elsewhere}},
    {"a link of a frame of another origin goes to the guard",
     on_page() +
         std::vector{nav(request(elsewhere, NavigationKind::Link, true, frame_origin), Verdict::Proceed)},
     {}},
    {"a link without a Referer goes to the guard",
     on_page() +
         std::vector{nav(request(elsewhere, NavigationKind::Link, true, std::nullopt), Verdict::Proceed)},
     {}},
    {"a link to the workspace goes ahead unasked",
     on_page() +
         std::vector{nav(request(other_page, NavigationKind::Link, true, page, true), Verdict::Proceed)},
     {}},
    {"a frame's own load goes ahead to the guard",
     on_page() +
         std::vector{nav(request(frame_origin, NavigationKind::Other, false, page), Verdict::Proceed)},
     {}},
    // --- the response, the guard's reports and the shell's own loads
    // -----------------------------------------
    {"without the guard the response decides",
     on_page() + std::vector{nav(request(elsewhere, NavigationKind::Link, true, page), Verdict::Proceed),
                             start(), response(elsewhere, true, Verdict::Refuse), finish(page, false)},
     {elsewhere},
     false},
    {"a frame's response is not judged",
     on_page() + std::vector{response(elsewhere, false, Verdict::Proceed)},
     {}},
    {"a failed load shows no page", on_page() + std::vector{start(), fail(), finish(other_page, false)}, {}},
    {"an address the hook allows is loaded again once",
     on_page() + std::vector{guard(allowed_elsewhere, allowed_elsewhere), guard(allowed_elsewhere)},
     {}},
    {"an address loaded again after its commit comes back again",
     on_page() + std::vector{guard(allowed_elsewhere, allowed_elsewhere), start(), commit(allowed_elsewhere),
                             guard(allowed_elsewhere, allowed_elsewhere)},
     {}},
    {"the hook moving the window itself loads nothing more",
     on_page() + std::vector{guard(sign_in)},
     {sign_in}},
    // --- mailto and tel: the top document's own navigation on the user's input, once for each
    // ---------------
    {"a tel link of the top document on a click",
     on_page() +
         std::vector{gesture(), nav(request(tel, NavigationKind::Link, true, std::nullopt), Verdict::Refuse)},
     {tel}},
    {"one click, one hand-out",
     on_page() + std::vector{gesture(),
                             nav(request(tel, NavigationKind::Other, true, std::nullopt), Verdict::Refuse),
                             nav(request(tel, NavigationKind::Other, true, std::nullopt), Verdict::Refuse)},
     {tel}},
    {"ten tel frames after a click inside a frame",
     on_page() + std::vector{gesture(), gesture_left(),
                             nav(request(tel, NavigationKind::Other, true, std::nullopt), Verdict::Refuse),
                             nav(request(tel, NavigationKind::Other, true, std::nullopt), Verdict::Refuse)},
     {}},
    {"a click inside a frame with no input in the top document",
     on_page() + std::vector{nav(request("mailto:a@b.test", NavigationKind::Link, true, std::nullopt),
                                 Verdict::Refuse)},
     {}},
    {"no gesture on the navigation",
     on_page() + std::vector{gesture(),
                             nav(request(tel, NavigationKind::Other, false, std::nullopt), Verdict::Refuse)},
     {}},
    {"an input long past",
     on_page() + std::vector{gesture(), wait(6),
                             nav(request(tel, NavigationKind::Other, true, std::nullopt), Verdict::Refuse)},
     {}},
    {"a redirect to mailto after the user's input",
     on_page() + std::vector{gesture(), guard("mailto:a@b.test")},
     {"mailto:a@b.test"}},
    {"a redirect to mailto without it", on_page() + std::vector{guard("mailto:a@b.test")}, {}},
    {"an address that does not parse",
     on_page() + std::vector{nav(request("not a url", NavigationKind::Link, true, page), Verdict::Refuse)},
     {}},
    // --- print and full screen
    // -------------------------------------------------------------------------------
    {"print without the user's input", on_page() + std::vector{print(false)}, {}},
    {"print on a click, once", on_page() + std::vector{gesture(), print(true), print(false)}, {}},
    {"print from a frame the user clicked",
     on_page() + std::vector{gesture(), gesture_left(), print(false)},
     {}},
    {"print long after the input", on_page() + std::vector{gesture(), wait(6), print(false)}, {}},
    {"full screen without the user's input", on_page() + std::vector{fullscreen(false)}, {}},
    {"full screen on a click in the top document",
     on_page() + std::vector{gesture(), fullscreen(true), fullscreen(true)},
     {}},
    {"full screen from a frame the user clicked",
     on_page() + std::vector{gesture(), gesture_left(), fullscreen(false)},
     {}},
};

// Each case gets its own TopNavigation, clock, asked list and hook, so no state carries over from
// one case to the next.
TEST(TopNavigation, AnswersEachEvent) {
  for (const auto& c : navigation_cases) {
    TopNavigation navigation(c.guarded);
    // A fixed starting time that only Wait steps advance, so gesture windows never depend on the
    // real clock.
    auto now = Clock::time_point() + std::chrono::hours(1);
    std::vector<std::string> asked;
    // Captures navigation by reference, so the shell_load call below re-enters the object while
    // one of its own methods is still running.
    const TopNavigation::Hook hook = [&](const web::Url& url) {
      if (url.href() == sign_in) navigation.shell_load();
      // Only the scheme and host are checked, so the app.test:9444 address is allowed as well.
      const bool allowed = url.scheme() == "https" && url.host() == "app.test";
      if (!allowed) asked.emplace_back(url.href());
      return allowed;
    };
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      // Labels every expectation with the case name and the index of the step, so a failure points
      // at one event.
      const auto where = std::string(c.name) + ", step " + std::to_string(i);
      switch (step.kind) {
        case Step::Nav:
          EXPECT_EQ(navigation.navigation(step.request, hook, now), step.verdict) << where;
          break;
        case Step::Response:
          EXPECT_EQ(navigation.response(step.uri, step.flag, hook), step.verdict) << where;
          break;
        case Step::Guard:
          // guard_report returns an optional address; value_or("") turns none into the empty
          // string that Step uses for "no follow-up".
          EXPECT_EQ(navigation.guard_report(step.uri, hook, now).value_or(""), step.follow) << where;
          break;
        case Step::PageNav:
          EXPECT_EQ(navigation.page_navigation(step.uri, step.flag, hook, now).value_or(""), step.follow)
              << where;
          break;
        case Step::Start:
          navigation.load_started();
          break;
        case Step::Commit: {
          auto restore = navigation.committed(step.uri);
          // committed returns an optional value whose href is the page to bring back; none
          // compares as an empty string.
          EXPECT_EQ(restore ? restore->href : "", step.follow) << where;
          break;
        }
        case Step::Finish:
          EXPECT_EQ(navigation.finished(step.uri, false), step.flag) << where;
          break;
        case Step::Fail:
          navigation.failed();
          break;
        case Step::ShellLoad:
          navigation.shell_load();
          break;
        case Step::Gesture:
          navigation.top_gesture(now);
          break;
        case Step::GestureLeft:
          navigation.top_gesture_left();
          break;
        case Step::Wait:
          // Time only moves forward here, and only on Wait steps.
          now += std::chrono::seconds(step.seconds);
          break;
        case Step::Print:
          EXPECT_EQ(navigation.allow_print(now), step.flag) << where;
          break;
        case Step::Fullscreen:
          EXPECT_EQ(navigation.allow_fullscreen(now), step.flag) << where;
          break;
      }
    }
    // Compared after the last step, so both the order and the number of hand-outs must match the
    // case.
    EXPECT_EQ(asked, c.asked) << c.name;
  }
}

// The page the user was on stays the committed document through a refusal: a page message from it is
// still its own.
TEST(TopNavigation, KeepsThePageThroughARefusal) {
  TopNavigation navigation;
  // Allows any scheme on app.test and records nothing; this test looks only at the document, not
  // at hand-outs.
  const TopNavigation::Hook hook = [](const web::Url& url) { return url.host() == "app.test"; };
  navigation.shell_load();
  navigation.load_started();
  navigation.committed(page);
  navigation.finished(page, false);
  const auto now = Clock::now();
  // A page script with no gesture heads for another site after the page has committed and finished
  // loading.
  navigation.navigation(request(elsewhere, NavigationKind::Other, false, "https://app.test/"), hook, now);
  navigation.guard_report(elsewhere, hook, now);
  navigation.load_started();
  navigation.failed();
  // The failed load after the refusal must not report the refused address as shown.
  EXPECT_FALSE(navigation.finished(elsewhere, false));
  EXPECT_EQ(navigation.document().href(), page);
  // from_committed, asked with the kept page and the refused address, still answers true, so
  // messages from the page stay its own.
  EXPECT_TRUE(navigation.document().from_committed(page, elsewhere));
}

}  // namespace
}  // namespace corvanta::platform
