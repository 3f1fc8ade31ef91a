// Loaded by the engine into every web content process of the backend's web context. It sees each request
// before it leaves the machine, which the UI process cannot do for navigations a page starts: there the
// engine tells neither which frame navigates nor, at load start, where to (WebKitGTK 2.50).
//
// - A top-level document request (the main frame's own load, its redirects included) leaves only when it
//   goes to the origin a window was opened on (scheme, host and port), or when the UI process marked it as
//   already allowed; any other is cancelled here and reported to the UI process, whose navigation hook
//   decides.
// - A request for a scheme the engine cannot load (mailto, tel, the shell's own scheme, ...) never leaves:
//   from the top document it is reported to the hook, from a frame it is dropped.
// Sub-frames and sub-resources of http, https, blob, data and about are left to the engine.

#include <webkit2/webkit-web-extension.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/gtk/callback_guard.h"
#include "platform/gtk/glib_ptr.h"
#include "platform/gtk/signal.h"
#include "platform/gtk/web_process/protocol.h"

namespace {

using corvanta::platform::gtk::connect_signal;
using corvanta::platform::gtk::GCharPtr;
using corvanta::platform::gtk::GPtr;
using corvanta::platform::gtk::guarded;
using corvanta::platform::gtk::out;
namespace protocol = corvanta::platform::gtk::web_process;
namespace web = corvanta::web;

struct Rules {
  std::vector<web::Url> homes;  // the origins windows were opened on
  std::string token;            // marks a load the UI process has allowed
};

Rules& rules() {
  static Rules r;
  return r;
}

void report(WebKitWebPage* page, const char* uri) {
  webkit_web_page_send_message_to_view(
      page, webkit_user_message_new(protocol::top_level_message, g_variant_new("(s)", uri)), nullptr, nullptr,
      nullptr);
}

gboolean judge_request(WebKitWebPage* page, WebKitURIRequest* request) {
  const char* uri = webkit_uri_request_get_uri(request);
  if (!uri) return TRUE;
  auto* headers = webkit_uri_request_get_http_headers(request);
  bool approved = false;
  if (headers) {
    const char* mark = soup_message_headers_get_one(headers, protocol::approval_header);
    approved = mark && !rules().token.empty() && rules().token == mark;
    // Never sent on, whoever set it.
    soup_message_headers_remove(headers, protocol::approval_header);
  }
  const char* dest = headers ? soup_message_headers_get_one(headers, "Sec-Fetch-Dest") : nullptr;
  // The engine marks the main frame's document requests "document" (a frame's are "iframe"); where it sets
  // no mark (schemes it cannot load), the main frame's provisional address is the request's own.
  // Deprecated for the page's DOM API going away; it is still the one view of the main frame's address.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  WebKitFrame* main = webkit_web_page_get_main_frame(page);
  const char* main_uri = main ? webkit_frame_get_uri(main) : nullptr;
  G_GNUC_END_IGNORE_DEPRECATIONS
  const bool top =
      dest ? std::string_view(dest) == "document" : (main_uri && std::string_view(main_uri) == uri);

  // The UI process reads the address with the same parser; one it cannot read goes nowhere.
  const auto url = web::parse_url(uri);
  if (!url) return TRUE;
  const auto scheme = url->scheme();
  if (scheme == "http" || scheme == "https") {
    if (!top || approved || protocol::is_home(*url, rules().homes)) return FALSE;
    report(page, uri);
    return TRUE;
  }
  if (web::engine_loads(scheme)) return FALSE;
  if (top) report(page, uri);
  return TRUE;
}

gboolean on_send_request(WebKitWebPage* page, WebKitURIRequest* request, WebKitURIResponse*,
                         gpointer) noexcept {
  // A request that cannot be judged does not leave.
  return guarded("request guard: send-request", TRUE, [&] { return judge_request(page, request); });
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) noexcept {
  connect_signal(page, "send-request", on_send_request);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                               const GVariant* data) {
  auto* value = const_cast<GVariant*>(data);
  guarded("request guard: initialize", [&] {
    if (!value || !g_variant_is_of_type(value, G_VARIANT_TYPE(protocol::start_data_type))) return;
    GPtr<GVariantIter> homes;
    const char* token = nullptr;
    g_variant_get(value, "(as&s)", static_cast<GVariantIter**>(out(homes)), &token);
    const char* home = nullptr;
    while (g_variant_iter_loop(homes.get(), "&s", &home))
      if (auto origin = web::parse_url(home)) rules().homes.push_back(std::move(*origin));
    rules().token = token;
  });
  connect_signal(extension, "page-created", on_page_created);
}
