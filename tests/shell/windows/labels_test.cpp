/*
 * Pins which window labels the shell treats as its own. is_secondary_window_label matches exactly
 * incoming-call, or any label that starts with call- or timer-, case-sensitively. The built-in
 * access list admits a command from a label only when that label is main or such a secondary
 * label.
 */
#include "src/windows/labels.h"

#include <gtest/gtest.h>

#include <string>

#include "config/build_settings.h"
#include "tests/shell/shell_fixture.h"

namespace corvanta::shell {
namespace {

TEST(SecondaryWindowLabel, IsTestedByExactNameOrPrefix) {
  // Only the prefix is checked, so call-x/../y still counts.
  for (const char* label : {"incoming-call", "call-", "call-abc", "timer-", "timer-0123456", "call-x/../y"}) {
    EXPECT_TRUE(is_secondary_window_label(label)) << label;
  }
  for (const char* label : {"main", "", "Incoming-Call", "incoming-call2", "incoming-cal", "call", "Call-1",
                            "timer", "TIMER-1", " call-1", "xcall-1", "main-call-1"}) {
    EXPECT_FALSE(is_secondary_window_label(label)) << label;
  }
}

// Each label is tried as the calling window on a workspace page, so the label alone decides
// whether show_main_window is admitted. Empty, differently cased and near-miss names must all be
// refused.
TEST(WindowLabels, TheAccessListAdmitsExactlyTheShellsWindows) {
  const auto context = testing::built_in_context();
  ASSERT_TRUE(context.access);
  const auto page = web::parse_url("https://" + std::string(config::workspace_authority) + "/projects");
  ASSERT_TRUE(page);
  for (const char* label : {"main", "incoming-call", "call-", "call-abc", "timer-", "timer-0123456", "",
                            "Main", "main2", "Incoming-Call", "incoming-call2", "call", "Call-1", "timer",
                            " call-1", "xcall-1", "main-call-1", "tray"}) {
    const std::string_view name(label);
    const bool shells = name == main_window_label || is_secondary_window_label(name);
    const auto admitted = context.access->admit("show_main_window", platform::CallSite{name, name, *page});
    EXPECT_EQ(admitted.ok(), shells) << '"' << label << '"';
  }
}

}  // namespace
}  // namespace corvanta::shell
