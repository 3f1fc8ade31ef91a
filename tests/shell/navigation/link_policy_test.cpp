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

TEST(ClassifyNavigation, AWorkspaceOfAnotherPortIsItsOwnOrigin) {
  const auto hosts = make_policy_hosts("localhost", 8443, "site.test");
  for (const auto& [address, decision] : {
           std::pair{"https://localhost:8443/workspace", NavigationDecision::Allow},
           std::pair{"blob:https://localhost:8443/0d6c5c9e", NavigationDecision::Allow},
           std::pair{"https://localhost/workspace", NavigationDecision::External},
           std::pair{"https://localhost:9444/workspace", NavigationDecision::External},
           std::pair{"blob:https://localhost:9444/0d6c5c9e", NavigationDecision::Block},
           std::pair{"blob:https://localhost/0d6c5c9e", NavigationDecision::Block},
       }) {
    auto url = web::parse_url(address);
    ASSERT_TRUE(url) << address;
    EXPECT_STREQ(name_of(classify_navigation(*url, hosts)), name_of(decision)) << address;
  }
  // An IPv6 literal workspace, as the parser writes it.
  const auto v6 = make_policy_hosts("[::1]", 8443, "site.test");
  EXPECT_EQ(classify_navigation(*web::parse_url("https://[0::1]:8443/x"), v6), NavigationDecision::Allow);
  EXPECT_EQ(classify_navigation(*web::parse_url("https://[::1]:9444/x"), v6), NavigationDecision::External);
  // A host text that is not a whole host makes nothing the workspace.
  for (const auto* bad : {"Localhost", "localhost:9444", "user@localhost", "localhost/x", ""}) {
    const auto broken = make_policy_hosts(bad, 8443, "site.test");
    EXPECT_FALSE(broken.workspace) << bad;
    EXPECT_EQ(classify_navigation(*web::parse_url("https://localhost:8443/"), broken),
              NavigationDecision::External)
        << bad;
  }
}

TEST(ClassifyNavigation, UsesTheHostsOfTheBuild) {
  const std::string workspace = "https://" + std::string(config::workspace_authority) + "/projects";
  const auto other_port = std::to_string(config::workspace_port == 9444 ? 9445 : 9444);
  const std::string other = "https://" + std::string(config::workspace_host) + ":" + other_port + "/projects";
  const std::string site = "https://" + std::string(config::site_host) + "/login";
  const std::string www = "https://www." + std::string(config::site_host) + "/fr/register";
  for (const auto& [address, decision] :
       {std::pair{workspace, NavigationDecision::Allow}, std::pair{other, NavigationDecision::External},
        std::pair{site, NavigationDecision::SignIn}, std::pair{www, NavigationDecision::SignIn}}) {
    auto url = web::parse_url(address);
    ASSERT_TRUE(url) << address;
    EXPECT_EQ(classify_navigation(*url), decision) << address;
  }
}

}  // namespace
}  // namespace corvanta::shell
