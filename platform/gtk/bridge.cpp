// The command bridge's native end: the bridge's own script world and its message handler, the page scripts,
// and messages to the page.

#include <nlohmann/json.hpp>

#include "platform/gtk/callback_guard.h"
#include "platform/gtk/gtk_backend.h"
#include "platform/gtk/signal.h"

namespace corvanta::platform::gtk {

extern const std::string_view bridge_world_js;
extern const std::string_view page_shim_js;

namespace {

// The script world that holds the message handler and the bridge script. Page scripts are added to
// the default world, apart from this one.
constexpr const char* bridge_world = "corvanta-bridge";
// Must match the detail of the signal connected in set_up_bridge,
// "script-message-received::corvanta".
constexpr const char* handler_name = "corvanta";

// A message that is not a string holding a JSON object with a string href is ignored. Three kinds
// are tried in order: gesture, navigate, then message for the host. Each kind is dropped unless
// href names the document this view committed.
void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                       NativeWindow* record) noexcept {
  guarded("window: script message", [&] {
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value)) return;
    GCharPtr text(jsc_value_to_string(value));
    auto envelope = nlohmann::json::parse(text.get(), nullptr, false);
    if (!envelope.is_object()) return;
    auto href = envelope.find("href");
    if (href == envelope.end() || !href->is_string()) return;
    auto& navigation = record->navigation;
    // A gesture value other than "input" or "left" passes the document check and is then ignored.
    if (auto gesture = envelope.find("gesture"); gesture != envelope.end()) {
      if (!navigation.document().from_committed(href->get_ref<const std::string&>(),
                                                view_address(record->view)))
        return;
      if (*gesture == "input") navigation.top_gesture(TopNavigation::Clock::now());
      if (*gesture == "left") navigation.top_gesture_left();
      return;
    }
    if (auto to = envelope.find("navigate"); to != envelope.end() && to->is_string()) {
      if (!navigation.document().from_committed(href->get_ref<const std::string&>(),
                                                view_address(record->view)))
        return;
      auto user = envelope.find("user");
      // The navigation counts as the user's only when "user" is exactly JSON true.
      const bool user_initiated = user != envelope.end() && *user == true;
      page_navigation_stopped(record, to->get_ref<const std::string&>(), user_initiated);
      return;
    }
    auto message = envelope.find("message");
    if (message == envelope.end() || !message->is_string()) return;
    // The call's origin is what this web view committed, and only when the calling document is that
    // page. A late message from a page that has since been replaced has no one left to answer it.
    const auto& from = href->get_ref<const std::string&>();
    if (!record->navigation.document().from_committed(from, view_address(record->view))) return;
    // With no host attached, the message is dropped.
    if (record->backend->host())
      record->backend->host()->on_page_message(record->label, record->navigation.document().url(),
                                               message->get_ref<const std::string&>());
  });
}

// A non-null world places the script in that world. Every script is injected into the top frame
// only, at document start.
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

}  // namespace

// The handler is connected to the signal before it is registered in the bridge world. Scripts are
// added in order: the bridge script, the page shim, then the caller's sources.
Status set_up_bridge(NativeWindow* record, const PageScripts& scripts) {
  record->content = GObjectPtr<WebKitUserContentManager>(webkit_user_content_manager_new());
  auto* content = record->content.get();
  connect_signal(content, "script-message-received::corvanta", on_script_message, record);
  if (!webkit_user_content_manager_register_script_message_handler_in_world(content, handler_name,
                                                                            bridge_world))
    return make_error("the page bridge could not be registered");
  add_script(content, bridge_world_js, bridge_world);
  add_script(content, page_shim_js, nullptr);
  for (auto source : scripts.sources) add_script(content, source, nullptr);
  return {};
}

// Disconnects every handler on the content manager whose data is this record, then unregisters the
// handler in the bridge world.
void tear_down_bridge(NativeWindow* record) {
  g_signal_handlers_disconnect_by_data(record->content.get(), record);
  webkit_user_content_manager_unregister_script_message_handler_in_world(record->content.get(), handler_name,
                                                                         bridge_world);
}

// Main thread only. The message must be valid UTF-8 before it can become a GVariant string. The
// call passes no callback, so a failure inside the page is not reported.
Status GtkBackend::deliver_to_page(std::string_view label, std::string_view message) {
  expect_main_thread();
  auto* record = find_window(label);
  if (!record) return no_window(label);
  std::string text(message);
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
    return make_error("page messages must be UTF-8");
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
  // The message is bound to the name m, which the function body hands to
  // window.__corvanta_receive.
  g_variant_builder_add(&builder, "{sv}", "m", g_variant_new_string(text.c_str()));
  // The engine only reads the arguments and never sinks them: ours to free, or every reply stays behind.
  auto arguments = adopt_variant(g_variant_builder_end(&builder));
  // The message travels as the function's argument; it is never part of the script's source.
  webkit_web_view_call_async_javascript_function(record->view, "window.__corvanta_receive(m)", -1,
                                                 arguments.get(), nullptr, nullptr, nullptr, nullptr,
                                                 nullptr);
  return {};
}

}  // namespace corvanta::platform::gtk
