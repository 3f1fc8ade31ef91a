// Windows and web views: creation from a definition, window operations, the top-level navigation and
// new-window hooks, page loads, and the command bridge's native end.

#include <nlohmann/json.hpp>

#include <sys/random.h>

#include <algorithm>
#include <cstring>

#include "platform/gtk/callback_guard.h"
#include "platform/gtk/gtk_backend.h"
#include "platform/gtk/signal.h"

namespace corvanta::platform::gtk {

extern const std::string_view bridge_world_js;
extern const std::string_view page_shim_js;

namespace {

constexpr const char* bridge_world = "corvanta-bridge";
constexpr const char* handler_name = "corvanta";
// Shared with the web process's request guard (web_process/request_guard.cpp).
constexpr const char* top_level_message = "corvanta-top-level";
constexpr const char* approval_header = "X-Corvanta-Approved";

Status no_window(std::string_view label) {
  return make_error("window `" + std::string(label) + "` not found");
}

// Schemes whose documents the engine itself loads.
bool engine_loads(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "about" || scheme == "data" || scheme == "blob";
}

std::optional<web::Url> parse(const char* uri) {
  if (!uri || !*uri) return web::parse_url("about:blank");
  return web::parse_url(uri);
}

// The web view's address as the engine reports it (empty for none).
std::string address_of(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  return uri ? uri : "";
}

std::string scheme_of(const char* uri) {
  GCharPtr scheme(g_uri_parse_scheme(uri ? uri : ""));
  if (!scheme) return {};
  std::string s(scheme.get());
  for (auto& c : s) c = static_cast<char>(g_ascii_tolower(c));
  return s;
}

// Is the record still the live one for its label? Hooks run shell code that may change the window table.
bool alive(GtkBackend* backend, NativeWindow* record, const std::string& label) {
  return backend->find_window(label) == record;
}

// The navigation hook's answer for a top-level address; a hook that fails has not allowed it.
bool ask_hook(NativeWindow* record, const char* uri) {
  auto* backend = record->backend;
  return guarded("window: navigation hook", false, [&] {
    auto url = parse(uri);
    return url && backend->host() && backend->host()->on_navigation(record->label, *url);
  });
}

// The web process cancelled a top-level request before it left and asks the hook. An address the hook
// allows is loaded again, marked so that the web process lets it through once.
void on_top_level_request(NativeWindow* record, const char* uri) {
  auto* backend = record->backend;
  const std::string label = record->label;
  const auto generation = record->nav_generation;
  const bool allowed = ask_hook(record, uri);
  if (!alive(backend, record, label)) return;
  const auto scheme = scheme_of(uri);
  if (!allowed) {
    // A refused address of another site was already moved into a web process of its own by the engine,
    // which then shows an empty page in place of the one the user was on: that page is loaded again.
    if ((scheme == "http" || scheme == "https") && record->nav_generation == generation &&
        !record->last_page.empty()) {
      if (record->document.href() == "about:blank") {
        record->nav_generation++;
        webkit_web_view_load_uri(record->view, record->last_page.c_str());
      } else {
        record->restore = record->last_page;
      }
    }
    return;
  }
  // Only what the engine loads is loaded again (the hook hands other schemes to the desktop itself). The
  // hook moved this window elsewhere itself; or this address came back once already.
  if (!engine_loads(scheme) || record->nav_generation != generation || record->reissued == uri) return;
  record->reissued = uri;
  GObjectPtr<WebKitURIRequest> request(webkit_uri_request_new(uri));
  if (auto* headers = webkit_uri_request_get_http_headers(request.get()))
    soup_message_headers_replace(headers, approval_header, backend->approval_token().c_str());
  record->nav_generation++;
  webkit_web_view_load_request(record->view, request.get());
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, NativeWindow* record) noexcept {
  guarded("window: load-changed", [&] {
    auto* backend = record->backend;
    const std::string label = record->label;
    switch (event) {
      case WEBKIT_LOAD_STARTED:
        // Reported once the document's own address is known and allowed (the response decision).
        record->document.load_started();
        record->suppress_finish = false;
        break;
      case WEBKIT_LOAD_REDIRECTED:
        break;
      case WEBKIT_LOAD_COMMITTED:
        // Only here does the page on screen change; a load refused, stopped, answered 204 or turned
        // into a download never gets this far.
        record->reissued.clear();
        record->document.committed(address_of(record->view));
        if (backend->host()) backend->host()->on_page_committed(label);
        if (!alive(backend, record, label)) return;
        if (!record->restore.empty() && record->document.href() == "about:blank") {
          auto page = std::move(record->restore);
          record->restore.clear();
          record->nav_generation++;
          webkit_web_view_load_uri(record->view, page.c_str());
          return;
        }
        record->restore.clear();
        if (record->document.href() != "about:blank") record->last_page = record->document.href();
        break;
      case WEBKIT_LOAD_FINISHED: {
        if (record->suppress_finish) {
          // A refused load: the page on screen stays, whatever address the view still reports.
          record->document.load_ended(record->document.href(), false);
          record->suppress_finish = false;
          return;
        }
        record->document.load_ended(address_of(record->view), webkit_web_view_is_loading(record->view));
        if (record->document.url() && backend->host())
          backend->host()->on_page_load(label, *record->document.url(), PageLoadStage::Finished);
        break;
      }
    }
  });
}

void on_uri_changed(WebKitWebView* view, GParamSpec*, NativeWindow* record) noexcept {
  guarded("window: notify::uri",
          [&] { record->document.address_changed(address_of(view), webkit_web_view_is_loading(view)); });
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
  if (!referrer || !record->document.url()) return false;
  auto top = record->document.href();
  if (auto hash = top.find('#'); hash != std::string::npos) top.resize(hash);
  return top == referrer;
}

// Whether a navigation was asked for by a document of the top document's origin. A frame of that origin
// passes for the top document; no Referer does not.
bool from_top_origin(NativeWindow* record, WebKitNavigationAction* action) {
  const char* referrer = referrer_of(action);
  auto from = referrer ? web::parse_url(referrer) : std::nullopt;
  const auto& top = record->document.url();
  return from && top && from->origin() != "null" && from->origin() == top->origin();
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
            // A scheme the engine cannot load never starts a load here: one that did would leave an empty
            // page in place of the one on screen. The hook decides (it hands the address to the desktop). A
            // frame's navigations to such schemes are stopped in the web process by the request guard before
            // they get this far; without the guard none is handed over.
            auto* action = webkit_navigation_policy_decision_get_navigation_action(
                WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
            if (engine_loads(scheme_of(uri))) {
              // A link or form of the top document leaving for another site is judged here, before the engine
              // moves the window to a web process of its own (which leaves an empty page behind a refusal).
              // Anything else off the window's host (scripts, refreshes, a frame's own loads, which the
              // engine does not tell apart from the top's) is caught by the request guard.
              const auto kind = webkit_navigation_action_get_navigation_type(action);
              const bool link_or_form = kind == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED ||
                                        kind == WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED ||
                                        kind == WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED;
              auto url = parse(uri);
              if (!link_or_form || !url || !backend->request_guard_ready() || backend->is_home(*url) ||
                  !from_top_origin(record, action))
                return FALSE;
              if (ask_hook(record, uri)) return FALSE;
              if (alive(backend, record, label)) webkit_policy_decision_ignore(decision);
              return TRUE;
            }
            // A scheme the engine cannot load never starts a load: the engine would first move the window to
            // a web process of its own and leave an empty page behind. Which frame asked is not told, so only
            // a navigation made on the user's gesture (a click, or script run from one) is handed to the
            // hook, which passes it to the desktop; a page's or frame's own attempts without one are dropped.
            webkit_policy_decision_ignore(decision);
            if (webkit_navigation_action_is_user_gesture(action)) ask_hook(record, uri);
            return TRUE;
          }
          case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
            // The main frame's document, before it commits: judged by its own address (redirects included).
            auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
            if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
            const char* uri =
                webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
            if (ask_hook(record, uri)) {
              if (auto url = parse(uri); url && alive(backend, record, label) && backend->host())
                backend->host()->on_page_load(label, *url, PageLoadStage::Started);
              return FALSE;
            }
            webkit_policy_decision_ignore(decision);
            if (alive(backend, record, label)) record->suppress_finish = true;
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
  record->suppress_finish = true;
  return g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
         g_error_matches(error, WEBKIT_POLICY_ERROR,
                         WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE);
}

void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                       NativeWindow* record) noexcept {
  guarded("window: script message", [&] {
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value)) return;
    GCharPtr text(jsc_value_to_string(value));
    auto envelope = nlohmann::json::parse(text.get(), nullptr, false);
    if (!envelope.is_object()) return;
    auto href = envelope.find("href");
    auto message = envelope.find("message");
    if (href == envelope.end() || message == envelope.end() || !href->is_string() || !message->is_string())
      return;
    // The call's origin is what this web view committed, and only when the calling document is that
    // page. A late message from a page that has since been replaced has no one left to answer it.
    const auto& from = href->get_ref<const std::string&>();
    if (!record->document.from_committed(from, address_of(record->view))) return;
    if (record->backend->host())
      record->backend->host()->on_page_message(record->label, record->document.url(),
                                               message->get_ref<const std::string&>());
  });
}

gboolean on_delete(GtkWidget*, GdkEvent*, NativeWindow* record) noexcept {
  // A close request that fails keeps the window.
  return guarded("window: delete-event", TRUE, [&]() -> gboolean {
    return record->backend->host() && record->backend->host()->on_close_requested(record->label);
  });
}

void on_destroy(GtkWidget*, NativeWindow* record) noexcept {
  guarded("window: destroy", [&] { record->backend->window_destroyed(record); });
}

gboolean on_configure(GtkWidget* widget, GdkEventConfigure*, NativeWindow* record) noexcept {
  if (!record->maximized && !record->fullscreen && gtk_widget_get_visible(widget)) {
    gtk_window_get_size(GTK_WINDOW(widget), &record->width, &record->height);
    gtk_window_get_position(GTK_WINDOW(widget), &record->x, &record->y);
    record->have_position = true;
  }
  return FALSE;
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, NativeWindow* record) noexcept {
  record->maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  record->fullscreen = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  record->minimized = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  return FALSE;
}

gboolean on_focus_in(GtkWidget* widget, GdkEvent*, NativeWindow*) noexcept {
  gtk_window_set_urgency_hint(GTK_WINDOW(widget), FALSE);
  return FALSE;
}

void add_script(WebKitUserContentManager* content, std::string_view source, const char* world) {
  std::string text(source);
  GPtr<WebKitUserScript> script(
      world ? webkit_user_script_new_for_world(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, nullptr,
                                               nullptr)
            : webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
  webkit_user_content_manager_add_script(content, script.get());
}

// A normal, persistent profile of this application: cookies (SQLite), local storage and IndexedDB under
// the user's data folder, the caches under the cache folder, both per identifier. Only the running
// instance creates windows, so a second process never opens the same files.
GObjectPtr<WebKitWebContext> make_profile_context(const std::string& identifier) {
  GCharPtr data(g_build_filename(g_get_user_data_dir(), identifier.c_str(), nullptr));
  GCharPtr cache(g_build_filename(g_get_user_cache_dir(), identifier.c_str(), nullptr));
  GObjectPtr<WebKitWebsiteDataManager> manager(
      WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory",
                                               data.get(), "base-cache-directory", cache.get(), nullptr)));
  GObjectPtr<WebKitWebContext> context(webkit_web_context_new_with_website_data_manager(manager.get()));
  GCharPtr cookies(g_build_filename(data.get(), "cookies.sqlite", nullptr));
  webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager.get()),
                                               cookies.get(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  return context;
}

}  // namespace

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

namespace {
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                         gpointer) noexcept {
  guarded("window: context-menu", [&] { remove_items_around_policy(menu); });
  return FALSE;
}
}  // namespace

WebKitWebContext* GtkBackend::web_context() {
  if (!m_web_context) m_web_context = make_profile_context(identifier());
  auto* context = m_web_context.get();
  if (!m_web_context_ready) {
    m_web_context_ready = true;
    // One application, no back/forward browsing between sites: the engine's small cache model.
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    // Web content runs in the engine's sandbox (bubblewrap): namespaces of its own and no view of the
    // user's files beyond what the engine binds in.
    webkit_web_context_set_sandbox_enabled(context, TRUE);
    // The request guard decides top-level requests in the web process, before they leave.
    const std::string dir = engine_module_dir("web-process");
    m_request_guard_ready = g_file_test(request_guard_path().c_str(), G_FILE_TEST_IS_REGULAR);
    if (m_request_guard_ready)
      webkit_web_context_set_web_extensions_directory(context, dir.c_str());
    else
      g_warning(
          "the web process request guard is missing from %s: schemes the engine cannot load are refused",
          dir.c_str());
    // The token the guard lets through once: unguessable, so no page can mark its own requests approved.
    guint8 random[32];
    if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
      g_error("no random bytes for the request guard's token");
    GCharPtr token(g_compute_checksum_for_data(G_CHECKSUM_SHA256, random, sizeof random));
    m_approval_token = token.get();
    connect_signal(context, "download-started", &GtkBackend::on_download_started, this);
#ifdef CORVANTA_TRUSTED_CERT_FILE
    // Test and demo builds only: exactly this certificate, for exactly the hosts named with it. A build
    // without the setting has no code that trusts anything beyond the system's store.
    GErrorPtr error;
    GObjectPtr<GTlsCertificate> cert(g_tls_certificate_new_from_file(CORVANTA_TRUSTED_CERT_FILE, out(error)));
    GStrvPtr hosts(g_strsplit(CORVANTA_TRUSTED_CERT_HOSTS, ",", -1));
    for (char** host = hosts.get(); cert && *host; ++host)
      if (**host) webkit_web_context_allow_tls_certificate_for_host(context, cert.get(), *host);
#endif
  }
  return context;
}

void GtkBackend::add_home(const std::optional<web::Url>& start) {
  if (!start) return;
  const std::string scheme(start->scheme());
  if (scheme != "http" && scheme != "https") return;
  m_homes.insert(scheme + "://" + std::string(start->host()));
  GVariantBuilder homes;
  g_variant_builder_init(&homes, G_VARIANT_TYPE("as"));
  for (const auto& home : m_homes) g_variant_builder_add(&homes, "s", home.c_str());
  // Read by each web process as it starts; a window's process starts with its web view.
  webkit_web_context_set_web_extensions_initialization_user_data(
      web_context(), g_variant_new("(ass)", &homes, m_approval_token.c_str()));
}

Status GtkBackend::create_window(const WindowOptions& options, const PageScripts& scripts) {
  expect_main_thread();
  const auto& spec = options.spec;
  if (!m_toolkit_ready) return make_error("no display to open a window on");
  if (m_windows.count(spec.label))
    return make_error("a window with the label `" + spec.label + "` already exists");

  auto record = std::make_unique<NativeWindow>();
  record->backend = this;
  record->label = spec.label;
  record->base_icon = m_default_icon;

  record->content = GObjectPtr<WebKitUserContentManager>(webkit_user_content_manager_new());
  auto* content = record->content.get();
  connect_signal(content, "script-message-received::corvanta", on_script_message, record.get());
  if (!webkit_user_content_manager_register_script_message_handler_in_world(content, handler_name,
                                                                            bridge_world))
    return make_error("the page bridge could not be registered");
  add_script(content, bridge_world_js, bridge_world);
  add_script(content, page_shim_js, nullptr);
  for (auto source : scripts.sources) add_script(content, source, nullptr);

  web_context();
  add_home(spec.url);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context(),
                                            "user-content-manager", content, nullptr));
  record->view = view;
  // A web view asks for no size of its own, and GTK gives a window that cannot be resized and whose
  // content asks for nothing at least 200 pixels a side: 360 x 176 came up 360 x 200.
  gtk_widget_set_size_request(GTK_WIDGET(view), 1, 1);

  auto* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  record->window = GObjectPtr<GtkWidget>::ref(widget);
  auto* window = GTK_WINDOW(widget);
  gtk_container_add(GTK_CONTAINER(widget), GTK_WIDGET(view));

  gtk_window_set_title(window, spec.title.c_str());
  gtk_window_set_default_size(window, static_cast<int>(spec.width), static_cast<int>(spec.height));
  record->width = static_cast<int>(spec.width);
  record->height = static_cast<int>(spec.height);
  GdkGeometry hints{};
  int mask = 0;
  if (spec.min_width || spec.min_height) {
    hints.min_width = static_cast<int>(spec.min_width.value_or(0));
    hints.min_height = static_cast<int>(spec.min_height.value_or(0));
    mask |= GDK_HINT_MIN_SIZE;
  }
  if (spec.max_width || spec.max_height) {
    hints.max_width = static_cast<int>(spec.max_width.value_or(G_MAXINT16));
    hints.max_height = static_cast<int>(spec.max_height.value_or(G_MAXINT16));
    mask |= GDK_HINT_MAX_SIZE;
  }
  if (mask) gtk_window_set_geometry_hints(window, nullptr, &hints, static_cast<GdkWindowHints>(mask));
  if (spec.x && spec.y) {
    gtk_window_move(window, static_cast<int>(*spec.x), static_cast<int>(*spec.y));
  } else if (spec.center) {
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  }
  gtk_window_set_resizable(window, spec.resizable);
  gtk_window_set_deletable(window, spec.closable);
  gtk_window_set_decorated(window, spec.decorations);
  gtk_window_set_keep_above(window, spec.always_on_top);
  gtk_window_set_skip_taskbar_hint(window, spec.skip_taskbar);
  gtk_window_set_focus_on_map(window, spec.focus);
  if (spec.maximized) gtk_window_maximize(window);
  if (spec.fullscreen) gtk_window_fullscreen(window);

  auto* data = record.get();
  connect_signal(widget, "delete-event", on_delete, data);
  connect_signal(widget, "destroy", on_destroy, data);
  connect_signal(widget, "configure-event", on_configure, data);
  connect_signal(widget, "window-state-event", on_window_state, data);
  connect_signal(widget, "focus-in-event", on_focus_in, data);
  connect_signal(view, "decide-policy", on_decide_policy, data);
  connect_signal(view, "create", on_create, data);
  connect_signal(view, "load-changed", on_load_changed, data);
  connect_signal(view, "notify::uri", on_uri_changed, data);
  connect_signal(view, "user-message-received", on_user_message, data);
  connect_signal(view, "load-failed", on_load_failed, data);
  connect_signal(view, "context-menu", on_context_menu);

  gtk_widget_show(GTK_WIDGET(view));
  auto* raw = record.get();
  m_windows.emplace(spec.label, std::move(record));
  if (spec.visible) gtk_widget_show(widget);

  std::string start = spec.url ? std::string(spec.url->href()) : std::string("about:blank");
  webkit_web_view_load_uri(view, start.c_str());
  raw->nav_generation++;
  return {};
}

void GtkBackend::window_destroyed(NativeWindow* record) {
  auto it = m_windows.find(record->label);
  if (it == m_windows.end() || it->second.get() != record) return;
  auto owned = std::move(it->second);
  m_windows.erase(it);
  g_signal_handlers_disconnect_by_data(owned->content.get(), owned.get());
  g_signal_handlers_disconnect_by_data(owned->view, owned.get());
  g_signal_handlers_disconnect_by_data(owned->window.get(), owned.get());
  webkit_user_content_manager_unregister_script_message_handler_in_world(owned->content.get(), handler_name,
                                                                         bridge_world);
  guarded("window: destroyed hook", [&] {
    if (m_host) m_host->on_destroyed(owned->label);
  });
}

Status GtkBackend::destroy_window(std::string_view label) {
  expect_main_thread();
  auto* record = find_window(label);
  if (!record) return no_window(label);
  gtk_widget_destroy(record->window.get());
  return {};
}

Status GtkBackend::show_window(std::string_view label) {
  expect_main_thread();
  auto* record = find_window(label);
  if (!record) return no_window(label);
  gtk_widget_show(record->window.get());
  return {};
}

Status GtkBackend::hide_window(std::string_view label) {
  expect_main_thread();
  auto* record = find_window(label);
  if (!record) return no_window(label);
  // With no tray host (stock GNOME) the tray icon shows nowhere and a hidden window could not be reached.
  if (has_tray() && !tray_icon_shown()) {
    gtk_window_iconify(GTK_WINDOW(record->window.get()));
    return {};
  }
  gtk_widget_hide(record->window.get());
  return {};
}

Status GtkBackend::unminimize_window(std::string_view label) {
  expect_main_thread();
  auto* record = find_window(label);
  if (!record) return no_window(label);
  gtk_window_deiconify(GTK_WINDOW(record->window.get()));
  return {};
}

Status GtkBackend::focus_window(std::string_view label) {
  expect_main_thread();
  auto* record = find_window(label);
  if (!record) return no_window(label);
  gtk_window_present_with_time(GTK_WINDOW(record->window.get()), GDK_CURRENT_TIME);
  return {};
}

Status GtkBackend::navigate_window(std::string_view label, const web::Url& url) {
  expect_main_thread();
  auto* record = find_window(label);
  if (!record) return no_window(label);
  std::string href(url.href());
  record->nav_generation++;
  webkit_web_view_load_uri(record->view, href.c_str());
  return {};
}

Status GtkBackend::request_attention(std::string_view label, std::optional<AttentionType> type) {
  expect_main_thread();
  auto* record = find_window(label);
  if (!record) return no_window(label);
  // X11 has one hint for both kinds; the desktop decides how loud it is. Focusing clears it.
  gtk_window_set_urgency_hint(GTK_WINDOW(record->window.get()), type.has_value());
  return {};
}

Status GtkBackend::set_overlay_icon(std::string_view label, const std::optional<Image>& icon,
                                    std::optional<std::uint32_t> count) {
  expect_main_thread();
  auto* record = find_window(label);
  if (!record) return no_window(label);
  auto* window = GTK_WINDOW(record->window.get());
  if (icon) {
    if (auto status = check_image(*icon); !status) return status;
    auto composed = compose_badge(record->base_icon, *icon);
    auto pixbuf = pixbuf_from_rgba(composed);
    if (!pixbuf) return make_error("the badge image could not be made");
    gtk_window_set_icon(window, pixbuf.get());
  } else if (record->base_icon) {
    auto pixbuf = pixbuf_from_rgba(*record->base_icon);
    gtk_window_set_icon(window, pixbuf.get());
  } else {
    gtk_window_set_icon(window, nullptr);
  }
  set_launcher_count(count);
  return {};
}

Status GtkBackend::deliver_to_page(std::string_view label, std::string_view message) {
  expect_main_thread();
  auto* record = find_window(label);
  if (!record) return no_window(label);
  std::string text(message);
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
    return make_error("page messages must be UTF-8");
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&builder, "{sv}", "m", g_variant_new_string(text.c_str()));
  // The message travels as the function's argument; it is never part of the script's source.
  webkit_web_view_call_async_javascript_function(record->view, "window.__corvanta_receive(m)", -1,
                                                 g_variant_builder_end(&builder), nullptr, nullptr, nullptr,
                                                 nullptr, nullptr);
  return {};
}

std::optional<web::Url> GtkBackend::window_url(std::string_view label) {
  expect_main_thread();
  auto* record = find_window(label);
  if (!record) return std::nullopt;
  return record->document.url();
}

}  // namespace corvanta::platform::gtk
