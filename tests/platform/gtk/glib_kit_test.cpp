// The GLib boundary kit: the callback guard, typed signal connections and the owners' out-parameters.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/gtk/callback_guard.h"
#include "platform/gtk/glib_ptr.h"
#include "platform/gtk/signal.h"

namespace corvanta::platform::gtk::testing {
namespace {

// Records the warnings GLib is asked to log while it lives.
class WarningLog {
 public:
  // Passing nullptr as the domain installs the handler for messages logged under the default
  // domain at warning level only. The returned id is kept so that the destructor removes exactly
  // this handler and no other. Because `this` is handed to GLib as user data, a WarningLog must
  // stay at one address for as long as it lives.
  WarningLog() { m_handler = g_log_set_handler(nullptr, G_LOG_LEVEL_WARNING, &WarningLog::record, this); }
  ~WarningLog() { g_log_remove_handler(nullptr, m_handler); }
  const std::vector<std::string>& lines() const { return m_lines; }

 private:
  // Static because GLib takes a plain function pointer. The object comes back through the
  // user-data argument, and the domain and level arguments are ignored.
  static void record(const gchar*, GLogLevelFlags, const gchar* message, gpointer self) {
    static_cast<WarningLog*>(self)->m_lines.emplace_back(message);
  }
  guint m_handler = 0;
  std::vector<std::string> m_lines;
};

TEST(CallbackGuard, PassesTheAnswerOfABodyThatSucceedsAndLogsNothing) {
  WarningLog log;
  EXPECT_EQ(guarded("test: ok", FALSE, [] { return TRUE; }), TRUE);
  EXPECT_TRUE(log.lines().empty());
}

TEST(CallbackGuard, AThrowingBodyGivesTheFallbackAndIsLoggedWithWhereItHappened) {
  struct Case {
    const char* where;
    void (*body)();
    std::string logged;
  };
  // Each case pairs a kind of throw with the single line the guard must log. A std::exception adds
  // its what() after "where: ". Any other thrown value, such as the int here, becomes "unknown
  // exception".
  for (const auto& c : {
           Case{"window: delete-event", [] { throw std::runtime_error("hook broke"); },
                "window: delete-event: hook broke"},
           Case{"tray: menu item", [] { throw 42; }, "tray: menu item: unknown exception"},
       }) {
    WarningLog log;
    // The fallback TRUE differs from the body's own FALSE, so an answer of TRUE proves that the
    // guard replaced the body's result.
    const gboolean answer = guarded(c.where, TRUE, [&]() -> gboolean {
      c.body();
      return FALSE;
    });
    EXPECT_EQ(answer, TRUE) << c.where;
    EXPECT_EQ(log.lines(), std::vector<std::string>{c.logged}) << c.where;
  }
}

TEST(CallbackGuard, AThrowingBodyWithoutAnAnswerStopsAtTheGuard) {
  WarningLog log;
  // This form takes no fallback and returns nothing, yet the throw must still end at the guard and
  // be logged once.
  guarded("posted task", [] { throw std::runtime_error("lost"); });
  EXPECT_EQ(log.lines(), std::vector<std::string>{"posted task: lost"});
}

struct Counter {
  int notified = 0;
};

void on_notify(GObject*, GParamSpec*, Counter* counter) noexcept {
  ++counter->notified;
}

TEST(TypedSignals, TheHandlerGetsTheDataItWasConnectedWith) {
  GObjectPtr<GSimpleAction> action(g_simple_action_new("test", nullptr));
  Counter counter;
  // connect_signal takes the handler already typed with Counter*, so on_notify needs no cast from
  // gpointer. A new simple action starts enabled, so disabling it changes the property and fires
  // the notify signal exactly once.
  connect_signal(G_OBJECT(action.get()), "notify::enabled", on_notify, &counter);
  g_simple_action_set_enabled(action.get(), FALSE);
  EXPECT_EQ(counter.notified, 1);
}

TEST(GlibOwners, AnOutParameterHandsItsValueToTheOwnerAtTheEndOfTheStatement) {
  GErrorPtr error;
  // out(error) yields a GError** whose result reaches the owner when the temporary is destroyed at
  // the end of the full expression. That is why error is only checked on later lines. The
  // malformed XML makes the parse return null.
  GPtr<GDBusNodeInfo> node(g_dbus_node_info_new_for_xml("<node><broken", out(error)));
  EXPECT_FALSE(node);
  ASSERT_TRUE(error);
  EXPECT_FALSE(message_of(error).empty());
  GCharPtr scheme, host;
  // Only scheme and host are captured; every other part is skipped by passing nullptr.
  const bool split = g_uri_split("https://Example.com/a", G_URI_FLAGS_ENCODED, out(scheme), nullptr,
                                 out(host), nullptr, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(split);
  EXPECT_STREQ(scheme.get(), "https");
  EXPECT_STREQ(host.get(), "Example.com");
}

}  // namespace
}  // namespace corvanta::platform::gtk::testing
