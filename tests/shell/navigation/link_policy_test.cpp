#include "src/navigation/link_policy.h"

#include <gtest/gtest.h>

#include <string>

#include "config/build_settings.h"
#include "tests/shell/navigation/navigation_table.h"

namespace corvanta::shell {
namespace {

const char* name_of(NavigationDecision d) {
  switch (d) {
    case NavigationDecision::Allow:
      return "Allow";
    case NavigationDecision::SignIn:
      return "SignIn";
    case NavigationDecision::External:
      return "External";
    case NavigationDecision::Block:
      return "Block";
  }
  return "?";
}

class ClassifyNavigation : public ::testing::TestWithParam<testing::NavigationCase> {};

TEST_P(ClassifyNavigation, DecidesByTheTable) {
  const auto& c = GetParam();
  auto url = web::parse_url(c.address);
  ASSERT_TRUE(url) << c.address;
  EXPECT_STREQ(name_of(classify_navigation(*url, testing::table_hosts)), name_of(c.decision))
      << c.address << " parsed as " << url->href();
}

INSTANTIATE_TEST_SUITE_P(Table, ClassifyNavigation, ::testing::ValuesIn(testing::navigation_cases));

TEST(ClassifyNavigation, UsesTheHostsOfTheBuild) {
  const std::string workspace = "https://" + std::string(config::workspace_host) + "/projects";
  const std::string site = "https://" + std::string(config::site_host) + "/login";
  const std::string www = "https://www." + std::string(config::site_host) + "/fr/register";
  for (const auto& [address, decision] :
       {std::pair{workspace, NavigationDecision::Allow}, std::pair{site, NavigationDecision::SignIn},
        std::pair{www, NavigationDecision::SignIn}}) {
    auto url = web::parse_url(address);
    ASSERT_TRUE(url) << address;
    EXPECT_EQ(classify_navigation(*url), decision) << address;
  }
}

}  // namespace
}  // namespace corvanta::shell
