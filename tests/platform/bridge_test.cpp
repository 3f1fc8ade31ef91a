/*
 * Drives the command bridge between page and app through SimApp and its simulated backend. A page
 * message is parsed and checked against the policy, then handed to a CommandHandler, and its reply
 * goes back as JSON carrying "ok" and "value". The tests cover answering every call exactly once,
 * malformed and out-of-range input, base64 byte payloads, and caller identity taken from the
 * platform rather than the message. They also cover documents that change between a call and its
 * answer, the opener's URL scope, event listeners, and the thread replies are delivered on. Most
 * tests run queued tasks with run_tasks and flush deliveries with drain before reading replies.
 */
#include <functional>
#include <thread>

#include "tests/platform/fixture.h"

namespace corvanta::platform {
namespace {

using testing::SimApp;
using testing::url;

// A handler with one command that answers at once, one that answers from a worker task, and one that
// forgets to answer.
CommandHandler test_handler() {
  // Returning true claims the command and false leaves it unknown, which the bridge answers with
  // "not found". "forget" claims the command without ever resolving it.
  return [](App& app, PageCall& call) {
    if (call.name == "echo") {
      call.reply.resolve(std::get<Json>(call.args));
      return true;
    }
    if (call.name == "later") {
      // The call moves into the task, so the reply travels with the work and is resolved on the
      // worker.
      app.spawn([call = std::move(call)]() mutable { call.reply.resolve("done"); });
      return true;
    }
    if (call.name == "forget") return true;
    if (call.name == "throws") throw std::runtime_error("boom");
    if (call.name == "throws_later") {
      // The task takes the call and then throws. The case table shows this answered as "ended
      // without an answer", not as "failed".
      app.spawn([call = std::move(call)]() mutable { throw std::runtime_error("boom"); });
      return true;
    }
    // Thrown values that are not std::exception.
    if (call.name == "throws_other") throw 42;
    if (call.name == "throws_other_later") {
      app.spawn([call = std::move(call)]() mutable { throw 42; });
      return true;
    }
    return false;
  };
}

// message is sent exactly as written; ok and value are the expected fields of the single reply to
// id 7.
struct AnswerCase {
  std::string message;
  bool ok;
  Json value;
};

// Lets gtest show a failing parameter as its message text.
void PrintTo(const AnswerCase& c, std::ostream* os) {
  *os << c.message;
}

class BridgeAnswers : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(BridgeAnswers, EveryCallIsAnsweredExactlyOnce) {
  SimApp env;
  // Makes the policy refuse the command named "refused", so the ACL case has something to hit.
  env.policy->refused = {"refused"};
  env.start(test_handler());
  env.open("main");
  env.sim->page_message("main", GetParam().message);
  env.sim->run_tasks();
  env.sim->drain();
  auto reply = env.sim->reply_for("main", 7);
  ASSERT_TRUE(reply.has_value());
  // A count of exactly one catches a second answer, for example after a task that throws.
  EXPECT_EQ(env.sim->reply_count("main", 7), 1u);
  EXPECT_EQ((*reply)["ok"], GetParam().ok);
  EXPECT_EQ((*reply)["value"], GetParam().value);
}

// The bridge answers the plugin:app commands itself, even without args, using SimApp's own
// identity. Lone surrogate escapes become U+FFFD (EF BF BD) while a full pair becomes its emoji. A
// number too large for a double still gets an answer because the id can be read, whereas 1e-400
// merely underflows to 0.0 and the largest finite double passes through.
INSTANTIATE_TEST_SUITE_P(
    Calls, BridgeAnswers,
    ::testing::Values(
        AnswerCase{R"({"id":7,"cmd":"echo","args":{"a":[1,2]}})", true, Json{{"a", {1, 2}}}},
        AnswerCase{R"({"id":7,"cmd":"later","args":{}})", true, "done"},
        AnswerCase{R"({"id":7,"cmd":"forget","args":{}})", false, "the command ended without an answer"},
        AnswerCase{R"({"id":7,"cmd":"nope","args":{}})", false, "Command nope not found"},
        AnswerCase{R"({"id":7,"cmd":"throws","args":{}})", false, "the command failed: boom"},
        AnswerCase{R"({"id":7,"cmd":"throws_later","args":{}})", false,
                   "the command ended without an answer"},
        AnswerCase{R"({"id":7,"cmd":"throws_other","args":{}})", false, "the command failed: unknown error"},
        AnswerCase{R"({"id":7,"cmd":"throws_other_later","args":{}})", false,
                   "the command ended without an answer"},
        AnswerCase{R"({"id":7,"cmd":"refused","args":{}})", false, "Command refused not allowed by ACL"},
        AnswerCase{R"({"id":7,"cmd":"plugin:window|set_title","args":{}})", false,
                   "Command plugin:window|set_title is not supported"},
        AnswerCase{R"({"id":7,"cmd":"plugin:app|name"})", true, "Corvanta"},
        AnswerCase{R"({"id":7,"cmd":"plugin:app|version"})", true, "1.0.0"},
        AnswerCase{R"({"id":7,"cmd":"plugin:app|identifier"})", true, "com.corvanta.test"},
        AnswerCase{R"({"id":7,"args":{}})", false, "invalid call: no command name"},
        AnswerCase{R"({"id":7,"cmd":"echo","bytes":"***"})", false,
                   "invalid call: bytes payload is not base64"},
        // JSON.stringify writes a string cut inside an emoji with a lone surrogate escape.
        AnswerCase{R"({"id":7,"cmd":"echo","args":{"t":"cut \ud83d","u":"\ude00!","ok":"\ud83d\ude00"}})",
                   true, Json{{"t", "cut \xEF\xBF\xBD"}, {"u", "\xEF\xBF\xBD!"}, {"ok", "\xF0\x9F\x98\x80"}}},
        AnswerCase{R"({"id":7,"cmd":"no\ud800pe"})", false, "Command no\xEF\xBF\xBDpe not found"},
        // A number beyond a double makes the text unreadable as it stands; the call is still answered.
        AnswerCase{R"({"id":7,"cmd":"echo","args":{"count":1e400}})", false,
                   "invalid call: a number is out of range"},
        AnswerCase{R"({"id":7,"cmd":"echo","args":[-1E+400]})", false,
                   "invalid call: a number is out of range"},
        AnswerCase{R"({"args":{"n":1e400},"cmd":"echo","id":7})", false,
                   "invalid call: a number is out of range"},
        AnswerCase{R"({"id":7,"cmd":"refused","args":1e400})", false,
                   "invalid call: a number is out of range"},
        AnswerCase{R"({"id":7,"cmd":"echo","args":{"t":"cut \ud83d","n":1e400}})", false,
                   "invalid call: a number is out of range"},
        // Near misses: a number that only underflows, and the same digits as text.
        AnswerCase{R"({"id":7,"cmd":"echo","args":{"n":1e-400}})", true, Json{{"n", 0.0}}},
        AnswerCase{R"({"id":7,"cmd":"echo","args":{"s":"1e400"}})", true, Json{{"s", "1e400"}}},
        AnswerCase{R"({"id":7,"cmd":"echo","args":{"n":1.7976931348623157e308}})", true,
                   Json{{"n", 1.7976931348623157e308}}}));

// Messages that cannot be tied to a call id get no answer at all. These include empty, non-JSON,
// non-object, missing, negative, string or out-of-range ids, an invalid UTF-8 byte, and broken
// JSON.
TEST(Bridge, UnaddressableMessagesAreDropped) {
  SimApp env;
  env.start(test_handler());
  env.open("main");
  for (const char* message :
       {"", "not json", "[1,2]", R"({"cmd":"echo"})", R"({"id":-1,"cmd":"echo"})",
        R"({"id":"7","cmd":"echo"})", "{\"id\":7,\"cmd\":\"echo\",\"args\":{\"x\":\"\xff\"}}",
        R"({"id":1e400,"cmd":"echo"})", R"({"id":7,"cmd":"echo","args":1e400)",
        R"({"id":7,"cmd":echo 1e400})"})
    env.sim->page_message("main", message);
  env.sim->drain();
  // ops("page.deliver") lists every delivery made to a page, so an empty list means nothing was
  // sent.
  EXPECT_TRUE(env.sim->ops("page.deliver").empty());
}

TEST(Bridge, ByteArgumentsReachTheHandler) {
  SimApp env;
  RawBytes seen;
  env.start([&](App&, PageCall& call) {
    // A "bytes" field gives the handler RawBytes in place of JSON args.
    seen = std::get<RawBytes>(call.args);
    call.reply.resolve(nullptr);
    return true;
  });
  env.open("main");
  env.sim->page_message("main", R"({"id":1,"cmd":"upload","bytes":"AAEC/w=="})");
  EXPECT_EQ(seen, (RawBytes{0, 1, 2, 255}));
}

// Unpadded and fully padded forms are accepted, and "" gives no bytes. Partial or excess padding,
// the URL-safe alphabet, spaces, padding in the middle, and "AB==" (whose trailing bits are
// nonzero) are all rejected. So are a single character and the JSON escape \n, which adds a
// trailing newline.
TEST(Bridge, BytePayloadsAreStandardBase64WithOrWithoutPadding) {
  struct Case {
    const char* text;
    std::optional<RawBytes> bytes;
  };
  SimApp env;
  std::optional<RawBytes> seen;
  env.start([&](App&, PageCall& call) {
    seen = std::get<RawBytes>(call.args);
    call.reply.resolve(nullptr);
    return true;
  });
  env.open("main");
  std::uint64_t id = 0;
  for (const auto& c :
       {Case{"", RawBytes{}}, Case{"AAEC/w", RawBytes{0, 1, 2, 255}}, Case{"AAEC/w=", std::nullopt},
        Case{"+/+/", RawBytes{0xFB, 0xFF, 0xBF}}, Case{"AA==", RawBytes{0}}, Case{"-_-_", std::nullopt},
        Case{"AAEC /w==", std::nullopt}, Case{"AA==AA==", std::nullopt}, Case{"AB==", std::nullopt},
        Case{"A", std::nullopt}, Case{"AAEC/w==\\n", std::nullopt}, Case{"AA===", std::nullopt},
        Case{"=", std::nullopt}, Case{"AAEC/w==", RawBytes{0, 1, 2, 255}}}) {
    // Resetting means a rejected payload, which never reaches the handler, leaves nullopt.
    seen.reset();
    // Each message gets a new id, so reply_for reads this case's own reply.
    ++id;
    env.sim->page_message("main",
                          R"({"id":)" + std::to_string(id) + R"(,"cmd":"upload","bytes":")" + c.text + "\"}");
    EXPECT_EQ(seen, c.bytes) << c.text;
    auto reply = env.sim->reply_for("main", id);
    ASSERT_TRUE(reply) << c.text;
    EXPECT_EQ((*reply)["ok"], c.bytes.has_value()) << c.text;
    if (!c.bytes) {
      EXPECT_EQ((*reply)["value"], "invalid call: bytes payload is not base64") << c.text;
    }
  }
}

TEST(Bridge, CallerIdentityComesFromThePlatform) {
  SimApp env;
  std::string label, page;
  env.start([&](App&, PageCall& call) {
    // Both values are set by the backend, not by anything in the message.
    label = call.window_label;
    page = std::string(call.page_url.href());
    call.reply.resolve(nullptr);
    return true;
  });
  env.open("main", "https://app.test/workspace");
  // Nothing in the message names the window or the page.
  env.sim->page_message("main", R"({"id":1,"cmd":"who","args":{"window":"evil","url":"https://evil/"}})");
  EXPECT_EQ(label, "main");
  EXPECT_EQ(page, "https://app.test/workspace");
}

TEST(Bridge, UnvouchedSubFrameIsRefusedAndOtherOriginsAreChecked) {
  SimApp env;
  int ran = 0;
  env.start([&](App&, PageCall& call) {
    ++ran;
    call.reply.resolve(nullptr);
    return true;
  });
  env.open("main");
  // A nullopt origin stands for a sub-frame the platform cannot vouch for.
  env.sim->page_message_from("main", std::nullopt, R"({"id":1000,"cmd":"run"})");
  auto id = env.sim->invoke_from("main", "https://evil.test/", "run", Json::object());
  env.sim->drain();
  // Both calls are refused before the handler runs, with the same ACL message.
  EXPECT_EQ(ran, 0);
  EXPECT_EQ((*env.sim->reply_for("main", 1000))["value"], "Command run not allowed by ACL");
  auto refused = env.sim->reply_for("main", id);
  ASSERT_TRUE(refused);
  EXPECT_EQ((*refused)["value"], "Command run not allowed by ACL");
}

TEST(Bridge, ReplyToAPageThatHasGoneIsDropped) {
  SimApp env;
  env.start(test_handler());
  Window window = env.open("incoming-call");
  auto id = env.sim->invoke("incoming-call", "later", Json::object());
  // The window closes before the task answers.
  ASSERT_TRUE(window.close().ok());
  env.sim->drain();
  // Confirms the window is really gone before the task runs.
  ASSERT_EQ(env.sim->window("incoming-call"), nullptr);
  env.sim->run_tasks();
  env.sim->drain();
  // The late reply is dropped, not delivered anywhere.
  EXPECT_FALSE(env.sim->reply_for("incoming-call", id).has_value());
}

TEST(Bridge, AReplyNeverReachesTheNextDocumentOfItsWindow) {
  SimApp env;
  env.start(test_handler());
  env.open("main");
  // The old document's call is still running when the window loads a new document; that document's
  // call ids start again at 1, so an old answer would settle one of its own calls.
  env.sim->page_message("main", R"({"id":1,"cmd":"later","args":{}})");
  ASSERT_TRUE(env.sim->page_navigates("main", "https://app.test/next"));
  env.sim->run_tasks();
  env.sim->drain();
  // The old document's answer is dropped rather than settling the new page's id 1.
  EXPECT_EQ(env.sim->reply_count("main", 1), 0u);

  // The new document's own call still gets its one answer.
  env.sim->page_message("main", R"({"id":2,"cmd":"echo","args":{"n":2}})");
  auto reply = env.sim->reply_for("main", 2);
  ASSERT_TRUE(reply);
  EXPECT_EQ((*reply)["value"], (Json{{"n", 2}}));

  // Nor a new window that took the label of the one that made the call.
  Window timer = env.open("timer-1");
  env.sim->page_message("timer-1", R"({"id":1,"cmd":"later","args":{}})");
  ASSERT_TRUE(timer.close().ok());
  env.sim->drain();
  env.open("timer-1");
  env.sim->run_tasks();
  env.sim->drain();
  EXPECT_EQ(env.sim->reply_count("timer-1", 1), 0u);
}

// What happens in the window between a page's listen (and slow call) and the event (and answer).
struct DocumentChange {
  const char* name;
  // Runs after the listen and the slow call, and before the emit and the task. same_document says
  // whether the listener and the answer should survive it.
  std::function<void(sim::SimBackend&, App&)> between;
  bool same_document;
};

// An unfinished load, a redirect refused by on_navigation (which allows only app.test), and a load
// that never commits all keep the document. A committed load and a navigate requested through the
// app both replace it.
TEST(Bridge, ListenersAndAnswersBelongToTheDocumentThatMadeThem) {
  const DocumentChange changes[] = {
      {"nothing", [](sim::SimBackend&, App&) {}, true},
      {"a load still in progress",
       [](sim::SimBackend& sim, App&) { ASSERT_TRUE(sim.page_starts_load("main", "https://app.test/next")); },
       true},
      {"a load refused at a redirect to another host",
       [](sim::SimBackend& sim, App&) {
         ASSERT_TRUE(sim.page_starts_load("main", "https://app.test/out"));
         ASSERT_FALSE(sim.page_load_redirects("main", "https://elsewhere.test/"));
       },
       true},
      {"a load that ends without committing (204, a download, stopped)",
       [](sim::SimBackend& sim, App&) {
         ASSERT_TRUE(sim.page_starts_load("main", "https://app.test/file.zip"));
         sim.page_load_ends_uncommitted("main");
       },
       true},
      {"a load that commits",
       [](sim::SimBackend& sim, App&) {
         ASSERT_TRUE(sim.page_starts_load("main", "https://app.test/next"));
         sim.page_load_commits("main");
       },
       false},
      {"a load the platform asks for",
       [](sim::SimBackend&, App& app) {
         ASSERT_TRUE(app.get_window("main")->navigate(url("https://app.test/x")));
       },
       false},
  };
  for (const auto& change : changes) {
    SimApp env;
    env.start(test_handler());
    ASSERT_TRUE(WindowBuilder(*env.app, "main", url("https://app.test/"))
                    .on_navigation([](App&, const web::Url& u) { return u.host() == "app.test"; })
                    .build());
    env.sim->invoke("main", "plugin:event|listen", Json{{"event", "desktop://navigate"}, {"handler", 1}});
    env.sim->page_message("main", R"({"id":100,"cmd":"later","args":{}})");
    change.between(*env.sim, *env.app);
    EXPECT_TRUE(env.app->emit_to("main", "desktop://navigate", "/messages").ok()) << change.name;
    env.sim->run_tasks();
    env.sim->drain();
    EXPECT_EQ(env.sim->events_for("main").size(), change.same_document ? 1u : 0u) << change.name;
    EXPECT_EQ(env.sim->reply_count("main", 100), change.same_document ? 1u : 0u) << change.name;
    if (change.same_document) {
      // A surviving document also keeps its URL.
      EXPECT_EQ(env.sim->window("main")->url->href(), "https://app.test/") << change.name;
    }
  }
}

TEST(Bridge, AListenMadeWhileTheNextPageLoadsDoesNotCarryOver) {
  SimApp env;
  env.start(test_handler());
  env.open("main");
  ASSERT_TRUE(env.sim->page_starts_load("main", "https://app.test/next"));
  auto id =
      env.sim->invoke("main", "plugin:event|listen", Json{{"event", "desktop://navigate"}, {"handler", 1}});
  // The listen is accepted, but it belongs to the document being replaced, so no event reaches the
  // committed page.
  EXPECT_EQ((*env.sim->reply_for("main", id))["ok"], true);
  env.sim->page_load_commits("main");
  ASSERT_TRUE(env.app->emit_to("main", "desktop://navigate", "/messages").ok());
  EXPECT_TRUE(env.sim->events_for("main").empty());
}

TEST(Bridge, ALateMessageFromAReplacedPageIsNeitherRunNorAnswered) {
  SimApp env;
  int ran = 0;
  env.start([&](App&, PageCall& call) {
    ++ran;
    call.reply.resolve(nullptr);
    return true;
  });
  env.open("main", "https://app.test/old");
  ASSERT_TRUE(env.sim->page_navigates("main", "https://app.test/new"));
  // Its id would settle one of the new page's own calls.
  env.sim->page_message_as("main", "https://app.test/old", R"({"id":1,"cmd":"run","args":{}})");
  env.sim->drain();
  EXPECT_EQ(ran, 0);
  EXPECT_EQ(env.sim->reply_count("main", 1), 0u);
  env.sim->page_message_as("main", "https://app.test/new", R"({"id":1,"cmd":"run","args":{}})");
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(env.sim->reply_count("main", 1), 1u);
}

TEST(Bridge, ACallHeldByQueuedWorkIsAnsweredWhenTheLoopEndsFirst) {
  SimApp env;
  env.start([](App& app, PageCall& call) {
    (void)app.post_to_main_thread([call]() mutable { call.reply.resolve("late"); });
    return true;
  });
  env.open("main");
  auto id = env.sim->invoke("main", "queued", Json::object());
  // The loop ends with the work still queued: what it held goes away and the page hears so.
  env.app->exit(0);
  EXPECT_EQ(env.sim->reply_count("main", id), 1u);
  EXPECT_EQ((*env.sim->reply_for("main", id))["value"], "the command ended without an answer");
}

struct OpenerCase {
  std::string url;
  bool opened;
};

void PrintTo(const OpenerCase& c, std::ostream* os) {
  *os << '"' << c.url << '"';
}

class OpenerScope : public ::testing::TestWithParam<OpenerCase> {};

// Only mailto, tel, http and https URLs open. Uppercase FILE, a leading space and a bare "https:"
// are all refused, and a refusal names the URL.
TEST_P(OpenerScope, OnlyTheFourKindsOfAddressOpen) {
  SimApp env;
  env.start();
  env.open("main");
  auto id = env.sim->invoke("main", "plugin:opener|open_url", Json{{"url", GetParam().url}});
  env.sim->drain();
  auto reply = env.sim->reply_for("main", id);
  ASSERT_TRUE(reply);
  EXPECT_EQ((*reply)["ok"], GetParam().opened) << (*reply)["value"];
  EXPECT_EQ(env.sim->opened_urls().size(), GetParam().opened ? 1u : 0u);
  if (!GetParam().opened) {
    EXPECT_EQ((*reply)["value"], "Not allowed to open url " + GetParam().url);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, OpenerScope,
    ::testing::Values(OpenerCase{"https://example.com/a", true}, OpenerCase{"http://example.com/", true},
                      OpenerCase{"mailto:someone@example.com", true}, OpenerCase{"tel:+3312345678", true},
                      OpenerCase{"file:///etc/passwd", false}, OpenerCase{"FILE:///etc/passwd", false},
                      OpenerCase{" https://example.com/", false}, OpenerCase{"javascript:alert(1)", false},
                      OpenerCase{"corvanta://open?path=/x", false}, OpenerCase{"https:", false}));

TEST(Bridge, OpenerHandsTheDesktopTheParsedAddress) {
  SimApp env;
  env.start();
  env.open("main");
  env.sim->invoke("main", "plugin:opener|open_url", Json{{"url", "https://EXAMPLE.com/a b"}});
  // The URL is parsed and written back, so the host is lowercased and the space percent-encoded.
  EXPECT_EQ(env.sim->opened_urls(), std::vector<std::string>{"https://example.com/a%20b"});
}

TEST(Bridge, EventsReachOnlyTheListenersOfTheNamedWindow) {
  SimApp env;
  env.start();
  env.open("main");
  env.open("timer-1");
  env.sim->invoke("main", "plugin:event|listen", Json{{"event", "desktop://navigate"}, {"handler", 1}});
  env.sim->invoke("timer-1", "plugin:event|listen", Json{{"event", "desktop://navigate"}, {"handler", 1}});
  ASSERT_TRUE(env.app->emit_to("main", "desktop://navigate", "/messages").ok());
  // An event nobody listens for adds nothing to events_for.
  ASSERT_TRUE(env.app->emit_to("main", "desktop://other", 1).ok());  // nobody listens
  auto events = env.sim->events_for("main");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], (Json{{"kind", "event"}, {"event", "desktop://navigate"}, {"payload", "/messages"}}));
  EXPECT_TRUE(env.sim->events_for("timer-1").empty());

  // The payload travels as JSON, quotes and script-looking text included.
  Json payload{{"label", "call-1"}, {"path", "</script><script>alert(1)</script>\"'"}};
  env.sim->invoke("main", "plugin:event|listen", Json{{"event", "desktop://window-closed"}, {"handler", 2}});
  ASSERT_TRUE(env.app->emit_to("main", "desktop://window-closed", payload).ok());
  events = env.sim->events_for("main");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1]["payload"], payload);

  // After unlisten, and after a new page load, nothing arrives.
  env.sim->invoke("main", "plugin:event|unlisten", Json{{"event", "desktop://navigate"}, {"eventId", 1}});
  ASSERT_TRUE(env.app->emit_to("main", "desktop://navigate", "/x").ok());
  // A new page load clears the remaining listener, so the count stays at 2.
  env.sim->finish_load("main");
  ASSERT_TRUE(env.app->emit_to("main", "desktop://window-closed", payload).ok());
  EXPECT_EQ(env.sim->events_for("main").size(), 2u);
}

TEST(Bridge, EventNamesAreChecked) {
  SimApp env;
  env.start();
  env.open("main");
  // Names containing a space, and empty names, are refused both when emitting and when listening.
  EXPECT_FALSE(env.app->emit_to("main", "bad name", 1).ok());
  EXPECT_FALSE(env.app->emit_to("main", "", 1).ok());
  auto id = env.sim->invoke("main", "plugin:event|listen", Json{{"event", "a b"}, {"handler", 1}});
  EXPECT_EQ((*env.sim->reply_for("main", id))["ok"], false);
}

// Notes the thread of every delivery to a page.
class DeliveryThreads : public sim::SimBackend {
 public:
  // Records the calling thread before delegating; the mutex guards against deliveries made from
  // several threads.
  Status deliver_to_page(std::string_view label, std::string_view message) override {
    {
      std::lock_guard lock(mutex);
      threads.push_back(std::this_thread::get_id());
    }
    return SimBackend::deliver_to_page(label, message);
  }
  std::mutex mutex;
  std::vector<std::thread::id> threads;
};

TEST(Bridge, RepliesFromAWorkerArriveOnTheMainThread) {
  SimApp env;
  auto backend = std::make_shared<DeliveryThreads>();
  // The backend is replaced before start, so the app uses this subclass.
  env.sim = backend;
  env.start(test_handler());
  env.open("main");
  const auto id = env.sim->invoke("main", "later", Json::object());
  // The reply is given on the worker's thread; the backend hands it over on the main (test) thread.
  env.sim->run_tasks();
  auto reply = env.sim->reply_for("main", id);
  ASSERT_TRUE(reply);
  EXPECT_EQ((*reply)["value"], "done");
  std::lock_guard lock(backend->mutex);
  // Exactly one delivery, and it happened on the test's own thread.
  EXPECT_EQ(backend->threads, std::vector<std::thread::id>{std::this_thread::get_id()});
}

TEST(Bridge, PageScriptsGoIntoEveryWindow) {
  SimApp env;
  env.start();
  env.open("main");
  const auto& scripts = env.sim->scripts_of("main");
  // The checks below identify each script by a marker string it must contain.
  ASSERT_EQ(scripts.sources.size(), 3u);  // page API, link clicks, notifications
  EXPECT_NE(scripts.sources[0].find("__corvanta_receive"), std::string_view::npos);
  EXPECT_NE(scripts.sources[1].find("plugin:opener|open_url"), std::string_view::npos);
  EXPECT_NE(scripts.sources[2].find("plugin:notification|notify"), std::string_view::npos);
}

}  // namespace
}  // namespace corvanta::platform
