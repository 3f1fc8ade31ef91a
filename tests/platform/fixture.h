#pragma once
// A small application on the simulated backend, with an access policy the test controls.

#include <memory>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "platform/app.h"
#include "platform/sim/sim_backend.h"
#include "platform/web/glob.h"

namespace corvanta::platform::testing {

// Admits every key except the refused ones, from any window whose page is on https://app.test.
class TestPolicy : public AccessPolicy {
 public:
  std::set<std::string, std::less<>> refused;
  Status admit(std::string_view key, const CallSite& site) const override {
    if (refused.count(key) || site.page_url.host() != "app.test" || site.page_url.scheme() != "https")
      return make_error("Command " + std::string(key) + " not allowed by ACL");
    return {};
  }
  std::optional<ScopeValues> global_scope(std::string_view component) const override {
    if (component != "opener") return std::nullopt;
    ScopeValues scope;
    for (const char* pattern : {"mailto:*", "tel:*", "http://*", "https://*"})
      scope.allow.push_back(Json{{"url", pattern}});
    return scope;
  }
};

inline web::Url url(std::string_view text) {
  auto parsed = web::parse_url(text);
  if (!parsed) throw std::invalid_argument(std::string(text));
  return *parsed;
}

inline AppContext test_context(std::shared_ptr<TestPolicy> policy) {
  AppContext context;
  context.settings.product_name = "Corvanta";
  context.settings.version = "1.0.0";
  context.settings.identifier = "com.corvanta.test";
  context.settings.plugins["deep-link"] = Json{{"desktop", {{"schemes", {"corvanta"}}}}};
  context.access = std::move(policy);
  return context;
}

struct SimApp {
  std::shared_ptr<sim::SimBackend> sim = std::make_shared<sim::SimBackend>();
  std::shared_ptr<TestPolicy> policy = std::make_shared<TestPolicy>();
  std::optional<App> app;

  // Builds with the services a shell uses and the given command handler; runs the loop's start.
  void start(CommandHandler handler = {}, Builder builder = Builder()) {
    builder.notifications().opener(OpenerOptions{true}).deep_link();
    if (handler) builder.invoke_handler(std::move(handler));
    auto built = builder.build(test_context(policy), sim);
    ASSERT_TRUE(built.ok()) << built.error();
    app.emplace(built.value());
    auto code = run(*app);
    ASSERT_TRUE(code.ok()) << code.error();
  }

  Window open(const std::string& label, std::string_view address = "https://app.test/") {
    auto window = WindowBuilder(*app, label, url(address)).build();
    EXPECT_TRUE(window.ok()) << window.error();
    return window.value();
  }
};

}  // namespace corvanta::platform::testing
