// The top-level navigation of each web view: the engine's policy decisions, load signals and the request
// guard's reports turned into calls of the window's `TopNavigation`, and its answers carried out; the
// new-window hook; print and full screen, which only the user's input in the top document allows.

#include <algorithm>

#include "platform/gtk/callback_guard.h"
#include "platform/gtk/gtk_backend.h"
#include "platform/gtk/signal.h"
#include "platform/gtk/start_marks.h"
#include "platform/gtk/web_process/protocol.h"

namespace corvanta::platform::gtk {

namespace {

using web_process::approval_header;
using web_process::top_level_message;

std::optional<web::Url> parse(const char* uri) {
  if (!uri || !*uri) return web::parse_url("about:blank");
  return web::parse_url(uri);
}

// Is the record still the live one for its label? Hooks run shell code that may change the window table.
bool alive(GtkBackend* backend, NativeWindow* record, const std::string& label) {
  return backend->find_window(label) == record;
}

// The shell's navigation hook for this window; a hook that fails has not allowed the address.
TopNavigation::Hook hook_of(NativeWindow* record) {
  return [record](const web::Url& url) {
    auto* backend = record->backend;
    return guarded("window: navigation hook", false,
                   [&] { return backend->host() && backend->host()->on_navigation(record->label, url); });
  };
}

// An address the hook allowed, loaded marked so that the web process lets it through once.
void load_approved(NativeWindow* record, const std::string& uri) {
  GObjectPtr<WebKitURIRequest> request(webkit_uri_request_new(uri.c_str()));
  if (auto* headers = webkit_uri_request_get_http_headers(request.get()))
    soup_message_headers_replace(headers, approval_header, record->backend->approval_token().c_str());
  webkit_web_view_load_request(record->view, request.get());
}

// The web process cancelled a top-level request before it left. An address the hook allows is loaded
// again, marked so that the web process lets it through once.
void on_top_level_request(NativeWindow* record, const char* uri) {
  auto* backend = record->backend;
  const std::string label = record->label;
  auto again = record->navigation.guard_report(uri, hook_of(record), TopNavigation::Clock::now());
  if (again && alive(backend, record, label)) load_approved(record, *again);
}

// The engine put an empty page in place of the one the user was on (its entry replaced): loaded again.
void restore_page(NativeWindow* record, const std::string& href) {
  webkit_web_view_load_uri(record->view, href.c_str());
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, NativeWindow* record) noexcept {
  guarded("window: load-changed", [&] {
    auto* backend = record->backend;
    const std::string label = record->label;
    auto& navigation = record->navigation;
    static bool started = false, committed = false, finished = false;
    switch (event) {
      case WEBKIT_LOAD_STARTED:
        mark_start_once(started, "first load: started");
        navigation.load_started();
        break;
      case WEBKIT_LOAD_REDIRECTED:
        break;
      case WEBKIT_LOAD_COMMITTED: {
        mark_start_once(committed, "first load: committed");
        // Only here does the page on screen change; a load refused, stopped, answered 204 or turned
        // into a download never gets this far.
        auto restore = navigation.committed(view_address(record->view));
        if (backend->host()) backend->host()->on_page_committed(label);
        if (restore && alive(backend, record, label)) restore_page(record, restore->href);
        break;
      }
      case WEBKIT_LOAD_FINISHED:
        mark_start_once(finished, "first load: finished");
        if (navigation.finished(view_address(record->view), webkit_web_view_is_loading(record->view)) &&
            backend->host())
          backend->host()->on_page_load(label, *navigation.document().url(), PageLoadStage::Finished);
        break;
    }
  });
}

void on_uri_changed(WebKitWebView* view, GParamSpec*, NativeWindow* record) noexcept {
  guarded("window: notify::uri", [&] {
    record->navigation.document().address_changed(view_address(view), webkit_web_view_is_loading(view));
  });
}

// The engine does not say which frame asked for a navigation; what it does set is the request's Referer,
// the asking document's address (only its origin when that differs from the target's), which page script
// cannot forge. Null when there is none (a policy that sends none).
const char* referrer_of(WebKitNavigationAction* action) {
  auto* headers = webkit_uri_request_get_http_headers(webkit_navigation_action_get_request(action));
  return headers ? soup_message_headers_get_one(headers, "Referer") : nullptr;
}

// Whether the window's top document asked for the new window; no Referer is not taken for it.
bool asked_by_top_document(NativeWindow* record, WebKitNavigationAction* action) {
  const char* referrer = referrer_of(action);
  const auto& document = record->navigation.document();
  if (!referrer || !document.url()) return false;
  auto top = document.href();
  if (auto hash = top.find('#'); hash != std::string::npos) top.resize(hash);
  return top == referrer;
}

void report_new_window(NativeWindow* record, WebKitNavigationAction* action) {
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  WindowFeatures features;
  features.from_top_document = asked_by_top_document(record, action);
  if (auto url = parse(uri); url && record->backend->host())
    record->backend->host()->on_new_window(record->label, *url, features);
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          NativeWindow* record) noexcept {
  // A decision that fails is refused.
  const auto decided =
      guarded("window: decide-policy", std::optional<gboolean>(), [&]() -> std::optional<gboolean> {
        auto* backend = record->backend;
        const std::string label = record->label;
        switch (type) {
          case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
            // Never a window for a page's request: the hook is told, then the request is refused.
            webkit_policy_decision_ignore(decision);
            report_new_window(record, webkit_navigation_policy_decision_get_navigation_action(
                                          WEBKIT_NAVIGATION_POLICY_DECISION(decision)));
            return TRUE;
          }
          case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
            // Decided before the engine starts anything. The request guard never sees a navigation to a
            // scheme the engine cannot load (mailto, tel): this decision is the only one it gets.
            auto* action = webkit_navigation_policy_decision_get_navigation_action(
                WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            auto* request = webkit_navigation_action_get_request(action);
            const char* uri = webkit_uri_request_get_uri(request);
            NavigationRequest asked;
            asked.uri = uri && *uri ? uri : "about:blank";
            switch (webkit_navigation_action_get_navigation_type(action)) {
              case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED:
                asked.kind = NavigationKind::Link;
                break;
              case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED:
              case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED:
                asked.kind = NavigationKind::Form;
                break;
              default:
                asked.kind = NavigationKind::Other;
            }
            asked.user_gesture = webkit_navigation_action_is_user_gesture(action);
            if (const char* referrer = referrer_of(action)) asked.referrer = referrer;
            auto url = web::parse_url(asked.uri);
            asked.home = url && backend->is_home(*url);
            const auto verdict =
                record->navigation.navigation(asked, hook_of(record), TopNavigation::Clock::now());
            if (verdict == TopNavigation::Verdict::Proceed) return FALSE;
            if (alive(backend, record, label)) webkit_policy_decision_ignore(decision);
            return TRUE;
          }
          case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
            // The main frame's document, before it commits: judged by its own address (redirects included).
            auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
            const bool main = webkit_response_policy_decision_is_main_frame_main_resource(response);
            const char* uri =
                webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
            const auto verdict = record->navigation.response(uri ? uri : "", main, hook_of(record));
            if (verdict == TopNavigation::Verdict::Proceed) {
              if (auto url = parse(uri); main && url && alive(backend, record, label) && backend->host())
                backend->host()->on_page_load(label, *url, PageLoadStage::Started);
              return FALSE;
            }
            if (alive(backend, record, label)) webkit_policy_decision_ignore(decision);
            return TRUE;
          }
          default:
            return FALSE;
        }
      });
  if (decided) return *decided;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// window.open() reaches the embedder here rather than as a policy decision.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, NativeWindow* record) noexcept {
  guarded("window: create", [&] { report_new_window(record, action); });
  return nullptr;
}

gboolean on_user_message(WebKitWebView*, WebKitUserMessage* message, NativeWindow* record) noexcept {
  return guarded("window: user-message-received", TRUE, [&]() -> gboolean {
    if (std::string_view(webkit_user_message_get_name(message)) != top_level_message) return FALSE;
    GVariant* parameters = webkit_user_message_get_parameters(message);
    if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(s)"))) return TRUE;
    const char* uri = nullptr;
    g_variant_get(parameters, "(&s)", &uri);
    on_top_level_request(record, uri);
    return TRUE;
  });
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error,
                        NativeWindow* record) noexcept {
  // A load that failed shows no page of its own; one that was stopped on purpose shows no error page.
  record->navigation.failed();
  return g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
         g_error_matches(error, WEBKIT_POLICY_ERROR,
                         WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE);
}

// A page's print() opens the print dialog only on the user's input in the top document.
gboolean on_print(WebKitWebView*, WebKitPrintOperation*, NativeWindow* record) noexcept {
  return guarded("window: print", TRUE,
                 [&]() -> gboolean { return !record->navigation.allow_print(TopNavigation::Clock::now()); });
}

// Only the top document, on the user's input there, takes the screen; a frame of another origin that the
// page let go full screen does not (the engine does not say who asked).
gboolean on_enter_fullscreen(WebKitWebView*, NativeWindow* record) noexcept {
  return guarded("window: enter-fullscreen", TRUE, [&]() -> gboolean {
    return !record->navigation.allow_fullscreen(TopNavigation::Clock::now());
  });
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                         gpointer) noexcept {
  guarded("window: context-menu", [&] { remove_items_around_policy(menu); });
  return FALSE;
}

}  // namespace

std::string view_address(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  return uri ? uri : "";
}

// The shell loads an address in the window itself.
void load_in_window(NativeWindow* record, const char* uri) {
  static bool marked = false;
  mark_start_once(marked, "first load: requested");
  record->navigation.shell_load();
  webkit_web_view_load_uri(record->view, uri);
}

// The top document's own navigation to another origin, stopped in the page before it started.
void page_navigation_stopped(NativeWindow* record, const std::string& uri, bool user_initiated) {
  auto* backend = record->backend;
  const std::string label = record->label;
  auto again =
      record->navigation.page_navigation(uri, user_initiated, hook_of(record), TopNavigation::Clock::now());
  if (again && alive(backend, record, label)) load_approved(record, *again);
}

// The engine's Navigation API lets the bridge's world stop the top document's own navigations before they
// start (WebKitGTK 2.50 has it, off by default). Without it, the request guard stops them in the web
// process, which leaves an empty page behind.
GObjectPtr<WebKitSettings> view_settings() {
  GObjectPtr<WebKitSettings> settings(webkit_settings_new());
  GPtr<WebKitFeatureList> features(webkit_settings_get_all_features());
  for (gsize i = 0; i < webkit_feature_list_get_length(features.get()); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features.get(), i);
    if (std::string_view(webkit_feature_get_identifier(feature)) == "NavigationAPI") {
      webkit_settings_set_feature_enabled(settings.get(), feature, TRUE);
      return settings;
    }
  }
  g_warning("the engine has no Navigation API: a page's own navigation to another site empties the window");
  return settings;
}

void connect_navigation(NativeWindow* record) {
  auto* view = record->view;
  connect_signal(view, "decide-policy", on_decide_policy, record);
  connect_signal(view, "create", on_create, record);
  connect_signal(view, "load-changed", on_load_changed, record);
  connect_signal(view, "notify::uri", on_uri_changed, record);
  connect_signal(view, "user-message-received", on_user_message, record);
  connect_signal(view, "load-failed", on_load_failed, record);
  connect_signal(view, "context-menu", on_context_menu);
  connect_signal(view, "print", on_print, record);
  connect_signal(view, "enter-fullscreen", on_enter_fullscreen, record);
}

void remove_items_around_policy(WebKitContextMenu* menu) {
  // Each of these opens or saves an address without the page's navigation or the link policy.
  static constexpr WebKitContextMenuAction removed[] = {
      WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
      WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK,
      WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW,
      WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK,
      WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW,
      WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW,
      WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW,
      WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK,
      WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK,
  };
  std::vector<WebKitContextMenuItem*> doomed;
  for (GList* item = webkit_context_menu_get_items(menu); item; item = item->next) {
    auto* entry = static_cast<WebKitContextMenuItem*>(item->data);
    const auto action = webkit_context_menu_item_get_stock_action(entry);
    if (std::find(std::begin(removed), std::end(removed), action) != std::end(removed))
      doomed.push_back(entry);
  }
  for (auto* entry : doomed) webkit_context_menu_remove(menu, entry);
}

Status GtkBackend::navigate_window(std::string_view label, const web::Url& url) {
  expect_main_thread();
  auto* record = find_window(label);
  if (!record) return no_window(label);
  std::string href(url.href());
  load_in_window(record, href.c_str());
  return {};
}

std::optional<web::Url> GtkBackend::window_url(std::string_view label) {
  expect_main_thread();
  auto* record = find_window(label);
  if (!record) return std::nullopt;
  return record->navigation.document().url();
}

}  // namespace corvanta::platform::gtk
