#pragma once
// A shell started on the simulated backend with the built-in configuration.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/context_builder.h"
#include "platform/app.h"
#include "platform/sim/sim_backend.h"
#include "src/app/startup.h"
#include "src/navigation/link_policy.h"

namespace corvanta::shell::testing {

using platform::Json;
using platform::sim::Op;

inline platform::AppContext built_in_context() {
  auto context = config::build_context_on_config_thread(config::make_empty_asset_table());
  if (!context) throw std::runtime_error(context.error());
  return std::move(context).value();
}

class ShellTest : public ::testing::Test {
 protected:
  // Builds the application as start-up does and runs the loop's first turn (the setup hook).
  void start(platform::AppContext context) {
    auto built = build_app(std::move(context), sim);
    ASSERT_TRUE(built) << built.error();
    app.emplace(std::move(built).value());
    auto code = platform::run(*app);
    ASSERT_TRUE(code) << code.error();
  }
  void start() { start(built_in_context()); }

  // The page in the window subscribes to an event, so deliveries to it are seen.
  void listen(const std::string& label, const std::string& event) {
    const auto id = sim->invoke(label, "plugin:event|listen", {{"event", event}, {"handler", 1}});
    sim->drain();
    auto reply = sim->reply_for(label, id);
    ASSERT_TRUE(reply && reply->at("ok").get<bool>()) << (reply ? reply->dump() : "no reply");
  }

  // Calls a command from the page of `label` and returns its reply message.
  Json call(const std::string& label, const std::string& command, const Json& args = Json::object()) {
    const auto id = sim->invoke(label, command, args);
    sim->drain();
    sim->run_tasks();
    EXPECT_EQ(sim->reply_count(label, id), 1u) << command;
    return sim->reply_for(label, id).value_or(Json());
  }

  static Json resolved(const Json& value) { return {{"ok", true}, {"value", value}}; }
  static Json rejected(const Json& value) { return {{"ok", false}, {"value", value}}; }
  static Json outcome(const Json& reply) { return {{"ok", reply.at("ok")}, {"value", reply.at("value")}}; }

  // Events with the given name delivered to the page of `label`, as {event, payload} objects.
  std::vector<Json> events(const std::string& label, const std::string& name) const {
    std::vector<Json> out;
    for (const auto& message : sim->events_for(label)) {
      if (message.at("event") == name) out.push_back(message.at("payload"));
    }
    return out;
  }

  // Window operations recorded for one window, by name ("window.show", ...).
  std::vector<std::string> window_ops(const std::string& label) const {
    std::vector<std::string> out;
    for (const auto& op : sim->ops("window.")) {
      if (op.target == label) out.push_back(op.name);
    }
    return out;
  }

  // A secondary window as the later window commands build it.
  void open_secondary(const std::string& label, const std::string& url) {
    auto parsed = web::parse_url(url);
    ASSERT_TRUE(parsed);
    platform::WindowBuilder builder(*app, label, *parsed);
    attach_navigation_policy(builder);
    auto built = builder.build();
    ASSERT_TRUE(built) << built.error();
    sim->drain();
  }

  std::shared_ptr<platform::sim::SimBackend> sim = std::make_shared<platform::sim::SimBackend>();
  std::optional<platform::App> app;
};

}  // namespace corvanta::shell::testing
