// Windows, web views and the bridge of the GTK backend, against pages served on loopback.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <stdexcept>
#include <thread>

#include "platform/gtk/gtk_backend.h"
#include "tests/platform/gtk/support.h"

namespace corvanta::platform::gtk::testing {
namespace {

using namespace std::chrono_literals;

// Stands in for the core's page API: hands every delivered message back, marked.
constexpr std::string_view echo_script = R"JS(
Object.defineProperty(window, '__corvanta_receive', {
  value: function (m) { window.__corvanta_post('echo:' + m); },
  writable: false, configurable: false });
)JS";

// Each test gets a fresh context, recording host, backend and loopback page server. Members are
// destroyed in reverse order, so the server goes first and the backend goes before the host and
// context it was attached to.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The settings are filled in before attach, so the context is complete when the backend
    // receives it.
    context.settings.identifier = "org.corvanta.test.window";
    context.settings.product_name = "Corvanta Test";
    backend.attach(&host, context);
  }
  void TearDown() override {
    // Both labels the tests use are destroyed and the status is ignored, because most tests open
    // only one of them or have already closed it.
    for (auto label : {"main", "other"})
      if (backend.find_window(label)) (void)backend.destroy_window(label);
    // This gives the main loop time to run the work queued by the destruction before the fixture's
    // members go.
    spin_for(50ms);
  }

  // Every window opened here carries echo_script, so whatever deliver_to_page sends comes back as
  // a message prefixed "echo:". Callers use the Status both as a bool and through error().
  Status open(const std::string& path, const std::string& label = "main") {
    WindowOptions options;
    options.spec.label = label;
    options.spec.url = web::parse_url(server.origin() + path);
    PageScripts scripts;
    scripts.sources.push_back(echo_script);
    return backend.create_window(options, scripts);
  }
  // The user's own input in the top document: a key press delivered to the web view as the toolkit
  // delivers one, which the page sees as a trusted event (script from the embedder is not the user's input).
  void press_key() {
    GtkWidget* view = GTK_WIDGET(backend.find_window("main")->view);
    GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
    // gdk_event_free releases the event's window reference, so one is taken here to keep the
    // widget's GdkWindow balanced.
    event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(view)));
    event->key.time = GDK_CURRENT_TIME;
    event->key.keyval = GDK_KEY_Shift_L;
    // The event is given the default seat's keyboard as its device, like a key press the toolkit
    // would deliver itself.
    gdk_event_set_device(event,
                         gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
    gtk_widget_event(view, event);
    gdk_event_free(event);
    // This lets the engine process the key before the caller's script runs.
    spin_for(200ms);
  }
  // Matches the exact text against every recorded message, in any order.
  bool has_message(const std::string& text) {
    return std::any_of(host.messages.begin(), host.messages.end(),
                       [&](auto& m) { return m.message == text; });
  }
  // Needs the same URL at the Finished stage, so an earlier stage recorded for that URL does not
  // count.
  bool finished(const std::string& url) {
    return std::any_of(host.loads.begin(), host.loads.end(),
                       [&](auto& l) { return l.url == url && l.stage == PageLoadStage::Finished; });
  }

  AppContext context;
  RecordingHost host;
  GtkBackend backend;
  PageServer server;
};

// The page posts once on its own, then receives a reply. Matching "echo:" followed by the exact
// tricky text proves the reply reached the page as a string, unchanged.
TEST_F(WindowTest, PageMessageCarriesTheCommittedAddressAndRepliesArriveAsData) {
  server.add("/top", "<script>window.__corvanta_post('hello')</script>");
  ASSERT_TRUE(open("/top"));
  ASSERT_TRUE(spin_until([&] { return has_message("hello"); }));
  // "hello" is the only message the page sends before the reply, so front() is that message.
  const auto& first = host.messages.front();
  EXPECT_EQ(first.label, "main");
  EXPECT_EQ(first.origin, server.origin() + "/top");
  // window_url is checked only after the load finished, when the committed address is certain.
  ASSERT_TRUE(spin_until([&] { return finished(server.origin() + "/top"); }));
  EXPECT_EQ(backend.window_url("main")->href(), server.origin() + "/top");

  // Text that would break out of any script it were pasted into.
  const std::string tricky = R"({"kind":"event","payload":"</script>\"');alert(1)//\\ ${x} `\u2028"})";
  ASSERT_TRUE(backend.deliver_to_page("main", tricky));
  ASSERT_TRUE(spin_until([&] { return has_message("echo:" + tricky); }));
}

// The expected string means three things. The engine's window.webkit object is not visible to the
// page, the bridge function is, and deleting it fails because the property is not configurable.
TEST_F(WindowTest, ThePageSeesTheDesktopsTransportAndNotTheEngine) {
  server.add("/top",
             "<script>window.__corvanta_post(typeof window.webkit + ',' + typeof __corvanta_post + ','"
             " + (delete window.__corvanta_post))</script>");
  ASSERT_TRUE(open("/top"));
  ASSERT_TRUE(spin_until([&] { return has_message("undefined,function,false"); }));
}

TEST_F(WindowTest, FrameOfAnotherOriginCannotReachTheBridge) {
  // A second server gives the frame an origin different from the top page's.
  PageServer other;
  other.add("/frame", R"(<script>
    const out = {};
    try { window.__corvanta_post('forged'); out.handler = 'reached'; }
    catch (e) { out.handler = 'refused'; }
    try { parent.document.dispatchEvent(new CustomEvent('corvanta-bridge-post', {detail: 'forged'}));
          out.event = 'reached'; } catch (e) { out.event = 'refused'; }
    parent.postMessage(JSON.stringify(out), '*');
  </script>)");
  // The top page forwards whatever the frame posts, prefixed "frame:". The frame's report arrives
  // as a bridge message from the top document.
  server.add("/framed",
             "<script>addEventListener('message', e => "
             "window.__corvanta_post('frame:' + e.data));</script>"
             "<iframe src='" +
                 other.origin() + "/frame'></iframe>");
  ASSERT_TRUE(open("/framed"));
  // "refused" for the handler means calling __corvanta_post threw in the frame. "refused" for the
  // event means reaching the parent's document threw.
  ASSERT_TRUE(spin_until([&] { return has_message(R"(frame:{"handler":"refused","event":"refused"})"); }));
  // Extra time lets any message the frame managed to send arrive before the checks.
  spin_for(200ms);
  for (const auto& m : host.messages) {
    EXPECT_NE(m.message, "forged");
    // Every message, the forwarded report included, is attributed to the top document's address.
    EXPECT_EQ(m.origin, server.origin() + "/framed");
  }
  // The frame's own load is no top-level navigation.
  for (const auto& [label, url] : host.navigations)
    EXPECT_EQ(url.find(other.origin()), std::string::npos) << url;
}

TEST_F(WindowTest, AddressChangedByTheDocumentItselfIsTheCallsOrigin) {
  // A router moving the address while the page (and its image) still loads, then calling at once.
  server.add("/app",
             "<img src='/slow.png'><script>history.replaceState(null, '', '/app/inbox?x=1');"
             "window.__corvanta_post('routed')</script>");
  // The image keeps the load going, so the address changes while the page has not finished
  // loading.
  ASSERT_TRUE(open("/app"));
  ASSERT_TRUE(spin_until([&] { return has_message("routed"); }));
  // The origin is the address after replaceState, query included, not the address that was loaded.
  EXPECT_EQ(host.messages.back().origin, server.origin() + "/app/inbox?x=1");
}

TEST_F(WindowTest, MessageFromAReplacedPageIsNotGivenTheNewAddress) {
  // The page posts while it unloads; the next page has a different address by then.
  server.add("/old",
             "<script>addEventListener('pagehide', () => "
             "window.__corvanta_post('late'));</script>");
  server.add("/new", "<script>window.__corvanta_post('new')</script>");
  // The old page finishes loading first, so its pagehide handler is in place when the navigation
  // starts.
  ASSERT_TRUE(open("/old"));
  ASSERT_TRUE(spin_until([&] { return finished(server.origin() + "/old"); }));
  ASSERT_TRUE(backend.navigate_window("main", *web::parse_url(server.origin() + "/new")));
  ASSERT_TRUE(spin_until([&] { return has_message("new"); }));
  // "late" may or may not be recorded. If it is, it must not carry the new page's address, and
  // "new" must carry exactly that address.
  for (const auto& m : host.messages) {
    if (m.message == "late") {
      EXPECT_NE(m.origin, std::optional<std::string>(server.origin() + "/new"));
    }
    if (m.message == "new") {
      EXPECT_EQ(m.origin, server.origin() + "/new");
    }
  }
}

// The parameter is true when the hook throws and false when it answers false.
class RefusedNavigation : public WindowTest, public ::testing::WithParamInterface<bool> {};

// The hook refuses by answering false, or by throwing: either way the page stays.
TEST_P(RefusedNavigation, KeepsThePage) {
  const bool throws = GetParam();
  host.allow_navigation = [throws](const web::Url& url) {
    // Every path except /refused is allowed, so the start page loads normally.
    if (url.path() != "/refused") return true;
    if (throws) throw std::runtime_error("hook failed");
    return false;
  };
  server.add("/start", "<p>start</p>");
  server.add("/refused", "<script>window.__corvanta_post('arrived')</script>");
  ASSERT_TRUE(open("/start"));
  ASSERT_TRUE(spin_until([&] { return finished(server.origin() + "/start"); }));
  // Commits are counted before the refused navigation, so a commit caused by it would show up as a
  // difference.
  const auto commits = host.commits.size();
  ASSERT_TRUE(backend.navigate_window("main", *web::parse_url(server.origin() + "/refused")));
  // The test first waits for the hook to have been asked about /refused. After that, 500 ms leaves
  // room for any load that would follow.
  ASSERT_TRUE(spin_until([&] {
    return std::any_of(host.navigations.begin(), host.navigations.end(),
                       [&](auto& n) { return n.second == server.origin() + "/refused"; });
  }));
  spin_for(500ms);
  EXPECT_FALSE(has_message("arrived"));
  EXPECT_EQ(backend.window_url("main")->href(), server.origin() + "/start");
  for (const auto& load : host.loads) EXPECT_NE(load.url, server.origin() + "/refused");
  // No new document: the page that stayed still calls as itself.
  EXPECT_EQ(host.commits.size(), commits);
  // Length -1 means a nul-terminated script. No world and no callback are passed, so this is
  // fire-and-forget and its result is seen only as a bridge message.
  webkit_web_view_evaluate_javascript(backend.find_window("main")->view, "__corvanta_post('still here')", -1,
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(spin_until([&] { return has_message("still here"); }));
  // The message still carries /start, so the refusal left the old document's address in place.
  EXPECT_EQ(host.messages.back().origin, server.origin() + "/start");
}
INSTANTIATE_TEST_SUITE_P(Hook, RefusedNavigation, ::testing::Values(false, true),
                         [](const auto& test) { return test.param ? "Throwing" : "AnsweringFalse"; });

TEST_F(WindowTest, SchemesTheEngineDoesNotLoadAskTheHookFirst) {
  // Only http addresses are allowed, so both links are asked about and both are refused.
  host.allow_navigation = [](const web::Url& url) { return url.scheme() == "http"; };
  server.add("/links", "<a id=m href='mailto:team@example.com'>m</a><a id=f href='corvanta://open'>c</a>");
  ASSERT_TRUE(open("/links"));
  ASSERT_TRUE(spin_until([&] { return finished(server.origin() + "/links"); }));
  // After the user's own input, script from the embedder runs as the user's gesture, as a click does.
  press_key();
  webkit_web_view_evaluate_javascript(backend.find_window("main")->view, "m.click()", -1, nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
  // The first click is given time to reach the hook before the second key press and click.
  spin_for(300ms);
  press_key();
  webkit_web_view_evaluate_javascript(backend.find_window("main")->view, "f.click()", -1, nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
  // Checks whether the hook was asked about exactly this address.
  auto asked = [&](const std::string& url) {
    return std::any_of(host.navigations.begin(), host.navigations.end(),
                       [&](auto& n) { return n.second == url; });
  };
  ASSERT_TRUE(spin_until([&] { return asked("mailto:team@example.com") && asked("corvanta://open"); }));
  // Both refusals leave the page where it was.
  EXPECT_EQ(backend.window_url("main")->href(), server.origin() + "/links");
}

TEST_F(WindowTest, SchemesTheEngineDoesNotLoadReachNoHookWithoutAGesture) {
  // The navigation starts from onload with no user input, so it has no gesture.
  server.add("/links", "<script>onload = () => { location.href = 'mailto:team@example.com'; }</script>");
  ASSERT_TRUE(open("/links"));
  ASSERT_TRUE(spin_until([&] { return finished(server.origin() + "/links"); }));
  spin_for(500ms);
  // The hook must never be asked about mailto: here.
  for (const auto& [label, url] : host.navigations) EXPECT_EQ(url.find("mailto:"), std::string::npos) << url;
  EXPECT_EQ(backend.window_url("main")->href(), server.origin() + "/links");
}

// Navigations a page starts to another site: the hook is asked with the address being loaded, and a
// refused one never reaches that site's server.
struct PageNavigation {
  // Used as the instance name.
  const char* name;
  const char* html;  // @AWAY@: the other site's address
};

// Each instance loads one page that leaves for the other host's /away in its own way.
class OffHostNavigation : public WindowTest, public ::testing::WithParamInterface<PageNavigation> {};

TEST_P(OffHostNavigation, IsJudgedByItsOwnAddressBeforeItLeaves) {
  // /away is served by this same server under another host name, so its request log would record
  // any request that reached it.
  const std::string away = server.other_host_origin() + "/away";
  std::string html = GetParam().html;
  // 6 is the length of "@AWAY@". Only the first occurrence is replaced, and each template has
  // exactly one. If the placeholder were absent, find would give npos and replace would throw.
  html.replace(html.find("@AWAY@"), 6, away);
  // Refuses /away on any host and allows everything else, including /start when it loads again.
  host.allow_navigation = [](const web::Url& url) { return url.path() != "/away"; };
  server.add("/start", html);
  server.add("/away", "<script>__corvanta_post('arrived')</script>");
  ASSERT_TRUE(open("/start"));
  ASSERT_TRUE(spin_until([&] {
    return std::any_of(host.navigations.begin(), host.navigations.end(),
                       [&](auto& n) { return n.second.rfind(away, 0) == 0; });
  }));
  // The engine may leave an empty page behind a refused navigation to another site: the page the user was
  // on comes back.
  EXPECT_TRUE(spin_until([&] { return backend.window_url("main")->href() == server.origin() + "/start"; }));
  spin_for(500ms);
  EXPECT_FALSE(has_message("arrived"));
  // Checked again after the wait, so a late change of address would be caught.
  EXPECT_TRUE(spin_until([&] { return backend.window_url("main")->href() == server.origin() + "/start"; }));
  // No request for /away may reach the server, so the refusal came before the request left.
  for (const auto& path : server.requested()) EXPECT_EQ(path.rfind("/away", 0), std::string::npos) << path;
}

// Each page leaves once: loaded again, it stays.
#define ONCE(action) \
  "<script>onload = () => { if (!sessionStorage.left) { sessionStorage.left = 1; " action " } }</script>"
// Each instance is named after its name field, for example OffHostNavigation/Kinds/FormPost.
INSTANTIATE_TEST_SUITE_P(
    Kinds, OffHostNavigation,
    ::testing::Values(
        PageNavigation{"Link", "<a id=a href='@AWAY@'>x</a>" ONCE("a.click();")},
        PageNavigation{"Script", ONCE("location.href = '@AWAY@';")},
        PageNavigation{
            "FormPost",
            "<form id=f method=post action='@AWAY@'><input name=secret value=s></form>" ONCE("f.submit();")},
        PageNavigation{"MetaRefresh",
                       ONCE("const m = document.createElement('meta'); m.httpEquiv = 'refresh';"
                            "m.content = '0;url=@AWAY@'; document.head.append(m);")}),
    [](const auto& test) { return std::string(test.param.name); });
#undef ONCE

TEST_F(WindowTest, OffHostAddressTheHookAllowsIsLoadedOnce) {
  const std::string away = server.other_host_origin() + "/away";
  // No hook is set here. The arrival of "arrived" shows the navigation was let through.
  server.add("/start", "<script>onload = () => { location.href = '" + away + "'; }</script>");
  server.add("/away", "<script>__corvanta_post('arrived')</script>");
  ASSERT_TRUE(open("/start"));
  ASSERT_TRUE(spin_until([&] { return has_message("arrived"); }));
  EXPECT_EQ(backend.window_url("main")->href(), away);
  auto requested = server.requested();
  // Exactly one request, so allowing the address did not make the engine load it twice.
  EXPECT_EQ(std::count(requested.begin(), requested.end(), "/away"), 1);
}

TEST_F(WindowTest, FramesNavigatingToOtherSchemesReachNoHook) {
  server.add(
      "/frame",
      "<script>for (let i = 0; i < 5; i++) { const f = document.createElement('iframe');"
      "f.src = 'tel:+155501' + i; document.body.appendChild(f); }"
      "setTimeout(() => { location.href = 'mailto:a@example.com?attach=/etc/passwd'; }, 200);</script>");
  server.add("/page", "<iframe src='/frame'></iframe><a id=t href='tel:+1555999'>t</a>");
  ASSERT_TRUE(open("/page"));
  ASSERT_TRUE(spin_until([&] { return finished(server.origin() + "/page"); }));
  // 800 ms covers the frame's 200 ms timer and all its frame loads.
  spin_for(800ms);
  // The top document's own link, clicked on the user's input there, is the one that reaches the hook.
  press_key();
  webkit_web_view_evaluate_javascript(backend.find_window("main")->view, "t.click()", -1, nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
  // The top document's own tel: link is expected to reach the hook.
  ASSERT_TRUE(spin_until([&] {
    return std::any_of(host.navigations.begin(), host.navigations.end(),
                       [&](auto& n) { return n.second == "tel:+1555999"; });
  }));
  spin_for(500ms);
  // Neither the frames' tel: addresses nor the frame's mailto: may appear among the recorded
  // navigations.
  for (const auto& [label, url] : host.navigations) {
    EXPECT_EQ(url.find("tel:+155501"), std::string::npos) << url;
    EXPECT_EQ(url.find("mailto:"), std::string::npos) << url;
  }
}

TEST_F(WindowTest, NewWindowRequestReachesTheHookAndOpensNothing) {
  // Script from the embedder runs as a user's gesture, so the engine's popup blocker lets the click through.
  server.add("/opener", "<a id=a target=_blank href='/elsewhere'>x</a>");
  ASSERT_TRUE(open("/opener"));
  ASSERT_TRUE(spin_until([&] { return finished(server.origin() + "/opener"); }));
  // Counts GTK toplevel windows. The list is freed but its windows are not.
  auto count_toplevels = [] {
    GList* toplevels = gtk_window_list_toplevels();
    auto n = g_list_length(toplevels);
    g_list_free(toplevels);
    return n;
  };
  const auto before = count_toplevels();
  webkit_web_view_evaluate_javascript(backend.find_window("main")->view, "a.click()", -1, nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
  // Each entry in new_windows pairs the asking window's label with the requested address.
  ASSERT_TRUE(spin_until([&] { return !host.new_windows.empty(); }));
  EXPECT_EQ(host.new_windows.front(), std::make_pair(std::string("main"), server.origin() + "/elsewhere"));
  EXPECT_TRUE(host.new_window_from_top.front()) << "the top document's own request";
  spin_for(300ms);
  // The number of toplevels is unchanged, so the request opened no window.
  EXPECT_EQ(count_toplevels(), before);
}

TEST_F(WindowTest, CloseRequestCanBePreventedOtherwiseTheWindowIsDestroyed) {
  server.add("/page", "<p>page</p>");
  ASSERT_TRUE(open("/page"));
  // While prevent_close is set, a close request is recorded and the window stays open.
  host.prevent_close = true;
  gtk_window_close(GTK_WINDOW(backend.find_window("main")->window.get()));
  // Exactly one close request is recorded for the one gtk_window_close call.
  ASSERT_TRUE(spin_until([&] { return host.close_requests.size() == 1; }));
  spin_for(100ms);
  EXPECT_NE(backend.find_window("main"), nullptr);
  EXPECT_TRUE(host.destroyed.empty());

  host.prevent_close = false;
  // With the flag cleared, the same request destroys the window. After that the label is gone and
  // operations on it fail.
  gtk_window_close(GTK_WINDOW(backend.find_window("main")->window.get()));
  ASSERT_TRUE(spin_until([&] { return host.destroyed.size() == 1; }));
  EXPECT_EQ(host.destroyed.front(), "main");
  EXPECT_EQ(backend.find_window("main"), nullptr);
  EXPECT_FALSE(backend.show_window("main"));
}

// A window opened and closed many times a day (call windows) must leave nothing of itself behind: the
// engine keeps a page and its network state for as long as its web view lives.
TEST_F(WindowTest, AClosedWindowsViewAndWindowAreFreed) {
  server.add("/page", "<script>window.__corvanta_post('loaded')</script>");
  ASSERT_TRUE(open("/page", "other"));
  ASSERT_TRUE(spin_until([&] { return has_message("loaded"); }));
  // A round trip through the bridge makes the page and its script state live before the window is
  // destroyed.
  ASSERT_TRUE(backend.deliver_to_page("other", "a reply"));
  ASSERT_TRUE(spin_until([&] { return has_message("echo:a reply"); }));
  bool view_freed = false, window_freed = false;
  auto* record = backend.find_window("other");
  // Weak references are told at dispose, which destroying a widget runs whatever holds it; an object's data
  // goes only when it is finalized.
  const auto freed = [](gpointer flag) { *static_cast<bool*>(flag) = true; };
  // The destroy notify runs when the data is dropped, which happens when the object is finalized.
  // Each flag therefore turns true only once that object is really freed.
  g_object_set_data_full(G_OBJECT(record->view), "test-freed", &view_freed, freed);
  g_object_set_data_full(G_OBJECT(record->window.get()), "test-freed", &window_freed, freed);

  ASSERT_TRUE(backend.destroy_window("other"));
  // Finalization can wait on the engine, so this check allows up to 5 s.
  EXPECT_TRUE(spin_until([&] { return view_freed && window_freed; }, 5s))
      << "view freed: " << view_freed << ", window freed: " << window_freed;
}

TEST_F(WindowTest, LabelsAreUniqueAndOperationsOnMissingWindowsFail) {
  server.add("/page", "<p>page</p>");
  ASSERT_TRUE(open("/page"));
  // A second window with a label already in use is refused, and the error names the label.
  auto again = open("/page");
  ASSERT_FALSE(again);
  EXPECT_NE(again.error().find("main"), std::string::npos);
  // Every operation on an unknown label fails and none of them throws.
  for (auto status :
       {backend.hide_window("nope"), backend.focus_window("nope"), backend.deliver_to_page("nope", "{}"),
        backend.request_attention("nope", AttentionType::Critical)})
    EXPECT_FALSE(status);
  EXPECT_FALSE(backend.window_url("nope").has_value());
}

TEST_F(WindowTest, AttentionSetsTheUrgencyHintAndNoneClearsIt) {
  server.add("/page", "<p>page</p>");
  ASSERT_TRUE(open("/page"));
  auto* window = GTK_WINDOW(backend.find_window("main")->window.get());
  // Any attention type sets the urgency hint, and std::nullopt clears it.
  ASSERT_TRUE(backend.request_attention("main", AttentionType::Informational));
  EXPECT_TRUE(gtk_window_get_urgency_hint(window));
  ASSERT_TRUE(backend.request_attention("main", std::nullopt));
  EXPECT_FALSE(gtk_window_get_urgency_hint(window));
}

TEST_F(WindowTest, AFixedSizeWindowKeepsItsSmallSize) {
  server.add("/small", "<p>small</p>");
  WindowOptions options;
  options.spec.label = "main";
  options.spec.url = web::parse_url(server.origin() + "/small");
  options.spec.width = 360;
  options.spec.height = 176;
  options.spec.resizable = false;
  options.spec.decorations = false;
  // An empty PageScripts is passed, so this page gets no echo script.
  ASSERT_TRUE(backend.create_window(options, {}));
  auto* window = GTK_WINDOW(backend.find_window("main")->window.get());
  // The size is read only once the window is mapped, plus 300 ms for the window manager to settle
  // it.
  ASSERT_TRUE(spin_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(window)); }));
  spin_for(300ms);
  int width = 0, height = 0;
  gtk_window_get_size(window, &width, &height);
  EXPECT_EQ(width, 360);
  EXPECT_EQ(height, 176);
}

// Four threads post 100 tasks each, 400 in all. Every task records t * 1000 + i, for example 2037
// for thread 2's task 37, and reports if it ran off the main thread.
TEST(MainQueue, PostedWorkRunsOnTheMainThreadInOrder) {
  GtkBackend backend;
  std::vector<int> order;
  std::atomic<bool> off_main{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(backend.post([&, t, i] {
          if (!backend.is_main_thread()) off_main = true;
          order.push_back(t * 1000 + i);
        }));
    });
  for (auto& th : threads) th.join();
  // spin_until runs the main loop until all 400 tasks have run.
  ASSERT_TRUE(spin_until([&] { return order.size() == 400; }));
  EXPECT_FALSE(off_main);
  // Order is checked within each thread: v / 1000 recovers the thread and v % 1000 its index.
  // Tasks from different threads may interleave in any way.
  for (int t = 0; t < 4; ++t) {
    int last = -1;
    for (int v : order)
      if (v / 1000 == t) {
        EXPECT_GT(v % 1000, last);
        last = v % 1000;
      }
  }
}

// Work still queued when the loop ends is dropped; what it holds may ask for more work as it goes.
TEST(MainQueue, DroppedWorkMayPostAsItIsReleased) {
  // The destructor tries to post, and records true when the backend refuses the work.
  struct PostsWhenReleased {
    PostsWhenReleased(GtkBackend* b, bool* r) : backend(b), refused(r) {}
    ~PostsWhenReleased() {
      *refused = !backend->post([] {});
    }
    GtkBackend* backend;
    bool* refused;
  };
  GtkBackend backend;
  bool refused = false;
  // The first task asks the loop to end, then queues a task holding the releaser. That task never
  // runs and is dropped when the loop ends.
  ASSERT_TRUE(backend.post([&] {
    backend.exit(0);
    // Queued after the quit: never runs, released when the loop ends.
    (void)backend.post([held = std::make_shared<PostsWhenReleased>(&backend, &refused)] {});
  }));
  ASSERT_TRUE(backend.run_loop());
  // The post made while the dropped task was being released was refused, not run.
  EXPECT_TRUE(refused);
}

TEST(Lifetime, NothingOfABackendOutlivesIt) {
  // GTK's tooltip window belongs to the display (made once the pointer rests on a web view), not to a
  // backend.
  auto count_toplevels = [] {
    GList* toplevels = gtk_window_list_toplevels();
    int n = 0;
    for (GList* item = toplevels; item; item = item->next)
      if (std::string_view(G_OBJECT_TYPE_NAME(item->data)) != "GtkTooltipWindow") ++n;
    g_list_free(toplevels);
    return n;
  };
  const auto before = count_toplevels();
  RecordingHost host;
  bool late_task_ran = false;
  {
    GtkBackend backend;
    AppContext context;
    backend.attach(&host, context);
    WindowOptions options;
    options.spec.label = "left-open";
    ASSERT_TRUE(backend.create_window(options, {}));
    spin_for(50ms);
    ASSERT_TRUE(backend.post([&] { late_task_ran = true; }));
  }
  // The window went with its backend, and nothing it had scheduled runs against freed memory.
  EXPECT_EQ(count_toplevels(), before);
  spin_for(200ms);
  // After the loop runs, the task queued before destruction has not run.
  EXPECT_FALSE(late_task_ran);
  // The host is not told of windows destroyed together with their backend.
  EXPECT_TRUE(host.destroyed.empty());
}

TEST(MainQueue, LoopRunsUntilExitAndRefusesWorkAfterwards) {
  GtkBackend backend;
  RecordingHost host;
  AppContext context;
  backend.attach(&host, context);
  bool ran_after_ready = false;
  // The task is queued before the loop runs. It records whether the host had already been told it
  // was ready when the task ran.
  ASSERT_TRUE(backend.post([&] { ran_after_ready = host.ready; }));
  // exit is called from another thread and before run_loop. The loop still runs the queued task
  // and then returns the code.
  std::thread([&] { backend.exit(7); }).join();
  auto code = backend.run_loop();
  ASSERT_TRUE(code);
  EXPECT_EQ(*code, 7);
  EXPECT_TRUE(host.ready);
  EXPECT_TRUE(ran_after_ready);
  // Once the loop has ended, further work is refused.
  EXPECT_FALSE(backend.post([] {}));
}

}  // namespace
}  // namespace corvanta::platform::gtk::testing

namespace corvanta::platform::gtk::testing {
namespace {

TEST(ContextMenu, ItemsThatOpenOrSaveAroundThePolicyAreRemoved) {
  // Fourteen stock items are added, and the result must keep five of them in their original order.
  auto* menu = webkit_context_menu_new();
  for (auto action :
       {WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK, WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
        WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK, WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD,
        WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW,
        WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK, WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD,
        WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW,
        WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW,
        WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK, WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK,
        WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW, WEBKIT_CONTEXT_MENU_ACTION_COPY,
        WEBKIT_CONTEXT_MENU_ACTION_PASTE})
    webkit_context_menu_append(menu, webkit_context_menu_item_new_from_stock_action(action));
  remove_items_around_policy(menu);
  std::vector<WebKitContextMenuAction> left;
  for (GList* item = webkit_context_menu_get_items(menu); item; item = item->next)
    left.push_back(
        webkit_context_menu_item_get_stock_action(static_cast<WebKitContextMenuItem*>(item->data)));
  // Opening in a new window and saving to disk are removed. Opening a link in place and the copy
  // and paste items stay.
  EXPECT_EQ(left, (std::vector<WebKitContextMenuAction>{
                      WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK, WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD,
                      WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD, WEBKIT_CONTEXT_MENU_ACTION_COPY,
                      WEBKIT_CONTEXT_MENU_ACTION_PASTE}));
  g_object_unref(menu);
}

TEST(MailAddress, AttachmentsAreDropped) {
  // Parameter names are matched without regard to case or percent-encoding, and "attachment" is
  // dropped too while "attachments" is kept. The scheme is matched without regard to case, and the
  // fragment is kept. A non-mailto address is returned unchanged.
  const std::pair<const char*, const char*> cases[] = {
      {"mailto:a@example.com", "mailto:a@example.com"},
      {"mailto:a@example.com?subject=Hi", "mailto:a@example.com?subject=Hi"},
      {"mailto:a@example.com?attach=/etc/passwd", "mailto:a@example.com"},
      {"mailto:a@example.com?subject=Hi&attach=/etc/passwd&body=x", "mailto:a@example.com?subject=Hi&body=x"},
      {"mailto:a@example.com?ATTACHMENT=%2Fetc%2Fshadow&cc=b@example.com",
       "mailto:a@example.com?cc=b@example.com"},
      {"mailto:a@example.com?%61ttach=/etc/passwd", "mailto:a@example.com"},
      {"MAILTO:a@example.com?Attach=x#frag", "MAILTO:a@example.com#frag"},
      {"mailto:a@example.com?attachments=keep", "mailto:a@example.com?attachments=keep"},
      {"https://example.com/?attach=/etc/passwd", "https://example.com/?attach=/etc/passwd"},
  };
  for (const auto& [in, expected] : cases) EXPECT_EQ(without_mail_attachments(in), expected) << in;
}

TEST(DownloadNames, NeverHiddenNeverAPath) {
  // Only the last path component is kept, after / or \. Leading dots are stripped so the name is
  // never hidden, and a trailing dot is dropped. A result with nothing usable left, or bytes that
  // are not UTF-8, becomes "download".
  const std::pair<const char*, const char*> cases[] = {
      {"report.txt", "report.txt"}, {"../../.bashrc", "bashrc"}, {"/etc/passwd", "passwd"},
      {"a\\b.txt", "b.txt"},        {"..", "download"},          {"", "download"},
      {"  . ", "download"},         {"name.", "name"},           {"\xff\xfe.txt", "download"},
  };
  for (const auto& [in, expected] : cases) EXPECT_EQ(safe_file_name(in), expected) << in;
}

TEST(DownloadNames, ControlCharactersAreReplaced) {
  // Each control byte, including NUL, CR, ESC and DEL, becomes one underscore. Other bytes stay,
  // including multibyte UTF-8.
  const std::pair<std::string, std::string> cases[] = {
      {"x\ny.txt", "x_y.txt"},
      {"tab\there\r.pdf", "tab_here_.pdf"},
      {std::string("nul\0byte.bin", 12), "nul_byte.bin"},
      {"bell\x07\x1b[31m.txt", "bell__[31m.txt"},
      {"del\x7f.txt", "del_.txt"},
      {"\n.bashrc", "_.bashrc"},
      {"caf\xc3\xa9 menu.txt", "caf\xc3\xa9 menu.txt"},
  };
  for (const auto& [in, expected] : cases) EXPECT_EQ(safe_file_name(in), expected) << in;
}

TEST(DownloadNames, LongNamesFitAndKeepTheirExtension) {
  const std::string stem(300, 'a');
  // Names are capped at 255 bytes with the extension kept. 300 'a' plus ".pdf" becomes 251 'a'
  // plus ".pdf", which is 255 bytes.
  EXPECT_EQ(safe_file_name(stem + ".pdf"), std::string(251, 'a') + ".pdf");
  EXPECT_EQ(safe_file_name(stem), std::string(255, 'a'));
  EXPECT_EQ(safe_file_name(std::string(255, 'b')), std::string(255, 'b'));
  // An extension too long to be one is shortened with the rest.
  EXPECT_EQ(safe_file_name("a." + std::string(300, 'x')), "a." + std::string(253, 'x'));
  // Never half a character: "é" is two bytes.
  std::string accents;
  for (int i = 0; i < 200; ++i) accents += "\xc3\xa9";
  const auto cut = safe_file_name(accents + ".txt");
  // 200 two-byte characters make 400 bytes. 251 bytes of stem would split a character, so 250
  // bytes (125 characters) are kept plus ".txt", which is 254 bytes.
  EXPECT_EQ(cut, accents.substr(0, 250) + ".txt");
  EXPECT_TRUE(g_utf8_validate(cut.data(), static_cast<gssize>(cut.size()), nullptr));
  for (const auto& name : {safe_file_name(stem + ".pdf"), cut}) EXPECT_LE(name.size(), max_file_name);
}

TEST(DownloadNames, AFreeNameIsNumbered) {
  char folder[] = "/tmp/corvanta-names-XXXXXX";
  // g_mkdtemp replaces the XXXXXX in place and creates a new empty directory.
  ASSERT_TRUE(g_mkdtemp(folder));
  const std::string dir = folder;
  // A name that is free is returned as it is.
  EXPECT_EQ(free_file_name(dir, "report.txt"), "report.txt");
  for (auto name : {"report.txt", "report (1).txt", "archive", ".profile"})
    ASSERT_TRUE(g_file_set_contents((dir + "/" + name).c_str(), "x", 1, nullptr));
  // "report.txt" and "report (1).txt" both exist, so the next number is taken.
  EXPECT_EQ(free_file_name(dir, "report.txt"), "report (2).txt");
  EXPECT_EQ(free_file_name(dir, "archive"), "archive (1)");
  // With no extension, or only a leading dot, the number goes after the whole name.
  EXPECT_EQ(free_file_name(dir, ".profile"), ".profile (1)");
  // A name of the longest length makes room for its number and keeps its extension; the file system takes it.
  // (Made in place: g_file_set_contents writes through a longer temporary name.)
  auto make = [&](const std::string& name) {
    // "x" makes fopen fail if the file already exists, so a successful make also proves the name
    // was free.
    std::FILE* file = std::fopen((dir + "/" + name).c_str(), "wx");
    return file && std::fclose(file) == 0;
  };
  const auto longest = std::string(251, 'n') + ".pdf";
  ASSERT_TRUE(make(longest));
  const auto numbered = free_file_name(dir, longest);
  // 251 'n' plus ".pdf" is 255 bytes. Four 'n' give way to " (1)", so 247 + 4 + 4 = 255.
  EXPECT_EQ(numbered, std::string(247, 'n') + " (1).pdf");
  EXPECT_TRUE(make(numbered));
  (void)std::system(("rm -rf '" + dir + "'").c_str());
}

TEST(DownloadRequester, OnlyTheTopDocumentItself) {
  struct Case {
    const char* top;
    const char* referrer;
    bool top_asked;
  };
  // The referrer must be the top document's address without its fragment. Host case is ignored. A
  // different path, port, host or query, an absent referrer, an empty one, or one that does not
  // parse means the top document did not ask.
  const Case cases[] = {
      {"https://localhost:8443/workspace", "https://localhost:8443/workspace", true},
      {"https://localhost:8443/workspace?tab=files#files", "https://localhost:8443/workspace?tab=files",
       true},
      {"https://localhost:8443/workspace", "https://LOCALHOST:8443/workspace", true},
      // A frame of the workspace origin on another page, a frame of another origin (its origin only), and
      // another port of the host.
      {"https://localhost:8443/workspace", "https://localhost:8443/frame", false},
      {"https://localhost:8443/workspace", "https://other.test:8444/", false},
      {"https://localhost:8443/workspace", "https://localhost:9444/workspace", false},
      {"https://localhost:8443/workspace", "https://localhost:8443/", false},
      {"https://localhost:8443/workspace", "https://localhost:8443/workspace?x", false},
      // No Referer, or one that is no address.
      {"https://localhost:8443/workspace", nullptr, false},
      {"https://localhost:8443/workspace", "", false},
      {"https://localhost:8443/workspace", "no address", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(requested_by_top_document(*web::parse_url(c.top), c.referrer), c.top_asked)
        << c.top << " <- " << (c.referrer ? c.referrer : "(none)");
}

}  // namespace
}  // namespace corvanta::platform::gtk::testing
