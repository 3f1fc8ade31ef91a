/*
 * Drives a PageDocument through scripted sequences of engine signals and checks which document it
 * treats as the caller. The signals are load start, commit, load end and address change. At each
 * message step the test asks from_committed whether a reported address belongs to the committed
 * document, and at the end it compares href(). A second test checks how url() parses the committed
 * address.
 */
#include "platform/page_document.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvanta::platform {
namespace {

// One engine signal, or a message from a document that reports `href` (`current` is the web view's
// address at that moment) with the answer the rule must give.
struct Step {
  // Each kind but Message maps to one PageDocument call in the test loop; Message is the only kind
  // that checks an answer.
  enum Kind { Start, Commit, End, Address, Message } kind;
  std::string href;
  bool loading = false;  // End, Address: another load pending; Message: unused
  // `current` and `from_committed` are set only by message(); the other helpers leave them at
  // their defaults.
  std::string current = {};
  bool from_committed = false;
};

struct DocumentCase {
  const char* name;
  std::vector<Step> steps;
  // The href() expected once every step has run; empty when no commit happened.
  std::string committed_after;
};

Step start() {
  return {Step::Start, ""};
}
Step commit(std::string href) {
  return {Step::Commit, std::move(href)};
}
Step end(std::string href, bool loading = false) {
  return {Step::End, std::move(href), loading};
}
Step address(std::string href, bool loading) {
  return {Step::Address, std::move(href), loading};
}
// The expected answer is kept in from_committed, and loading stays false because messages do not
// use it.
Step message(std::string reported, std::string current, bool expected) {
  return {Step::Message, std::move(reported), false, std::move(current), expected};
}

const std::string a = "https://app.test/a";
const std::string b = "https://app.test/b";

// Worked trace of the late-message case: commit(a), end(a), start(), commit(b). At that point a
// message reporting a is rejected and one reporting b is accepted, and href() ends as b. Compare
// the two pushState cases with the pending-load case: end(b) after address(b, true) moves to b,
// but end(b, true) leaves a.
const DocumentCase document_cases[] = {
    {"nothing committed yet", {start(), message(a, a, false)}, ""},
    {"the committed page", {start(), commit(a), end(a), message(a, a, true)}, a},
    // Another page is loading: until it commits, the page on screen is the caller.
    {"the old page while the next one loads", {commit(a), end(a), start(), message(a, a, true)}, a},
    {"the old page while an API load is pending",
     {commit(a), end(a), address(b, true), message(a, b, true)},
     a},
    {"a redirect", {commit(a), end(a), start(), message(a, "https://elsewhere.test/", true)}, a},
    {"a load that never commits", {commit(a), end(a), start(), end(a), message(a, a, true)}, a},
    // A replaced page's message that arrives after the next page committed is late.
    {"a late message from a replaced page",
     {commit(a), end(a), start(), commit(b), message(a, b, false), message(b, b, true)},
     b},
    {"the same address committed again", {commit(a), start(), commit(a), message(a, a, true)}, a},
    // The committed document moves its own address.
    {"a same-document navigation",
     {commit(a), end(a), address(a + "#x", false), message(a + "#x", a + "#x", true),
      message(a, a + "#x", false)},
     a + "#x"},
    {"pushState during a load", {start(), commit(a), address(b, true), message(b, b, true)}, b},
    {"pushState during a load, seen when it ends", {start(), commit(a), address(b, true), end(b)}, b},
    {"no move when a load ends with another pending", {commit(a), end(b, true), message(a, b, true)}, a},
    {"no move during a provisional load",
     {commit(a), end(a), start(), address(b, false), message(b, b, false), message(a, b, true)},
     a},
};

TEST(PageDocument, SaysWhichDocumentIsCalling) {
  for (const auto& c : document_cases) {
    PageDocument document;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      switch (step.kind) {
        case Step::Start:
          document.load_started();
          break;
        case Step::Commit:
          document.committed(step.href);
          break;
        case Step::End:
          document.load_ended(step.href, step.loading);
          break;
        case Step::Address:
          document.address_changed(step.href, step.loading);
          break;
        case Step::Message:
          // EXPECT rather than ASSERT, so the remaining steps and the final href check still run
          // after a wrong answer; the step index names the failing message.
          EXPECT_EQ(document.from_committed(step.href, step.current), step.from_committed)
              << c.name << ", step " << i;
          break;
      }
    }
    EXPECT_EQ(document.href(), c.committed_after) << c.name;
  }
}

TEST(PageDocument, ParsesTheCommittedAddress) {
  PageDocument document;
  // Before any commit there is no parsed address.
  EXPECT_FALSE(document.url());
  document.committed("");
  ASSERT_TRUE(document.url());
  // An empty committed address parses as about:blank.
  EXPECT_EQ(document.url()->href(), "about:blank");
  document.committed("https://app.test/p?q#f");
  ASSERT_TRUE(document.url());
  EXPECT_EQ(document.url()->href(), "https://app.test/p?q#f");
  // An unparsable commit clears the earlier parsed address instead of keeping it.
  document.committed("not a url");
  EXPECT_FALSE(document.url());
  // from_committed still matches an unparsable address by its text.
  EXPECT_TRUE(document.from_committed("not a url", "not a url"));
}

}  // namespace
}  // namespace corvanta::platform
