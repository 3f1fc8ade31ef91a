// The engine's bare script-message round trip, as a program of its own so that the benchmark's driver
// links no WebKit: one web view loads the bare page, a plain handler answers each message through the
// same kind of reply call the shell uses, and the page's timings go to the output file as JSON.
//
//   corvanta_bench_bare_view --url=URL --cert=PEM --out=FILE

#include <webkit2/webkit2.h>

#include <cstdio>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

namespace {

struct Context {
  WebKitWebView* view = nullptr;
  std::string out;
  bool done = false;
};

void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* c = static_cast<Context*>(data);
  char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  std::string s(text);
  g_free(text);
  if (s.rfind("done:", 0) == 0) {
    std::ofstream(c->out) << s.substr(5);
    c->done = true;
    return;
  }
  auto id = nlohmann::json::parse(s, nullptr, false).value("id", nlohmann::json());
  std::string reply = nlohmann::json{{"kind", "reply"}, {"id", id}, {"ok", true}, {"value", "x"}}.dump();
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&b, "{sv}", "m", g_variant_new_string(reply.c_str()));
  webkit_web_view_call_async_javascript_function(c->view, "window.__r(m)", -1, g_variant_builder_end(&b),
                                                 nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  std::string url, cert_path;
  Context ctx;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a.rfind("--url=", 0) == 0) url = a.substr(6);
    if (a.rfind("--cert=", 0) == 0) cert_path = a.substr(7);
    if (a.rfind("--out=", 0) == 0) ctx.out = a.substr(6);
  }
  if (url.empty() || ctx.out.empty() || !gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr,
                 "usage: corvanta_bench_bare_view --url=URL --cert=PEM --out=FILE (needs a display)\n");
    return 2;
  }
  auto* context = webkit_web_context_get_default();
  if (GTlsCertificate* cert = g_tls_certificate_new_from_file(cert_path.c_str(), nullptr)) {
    webkit_web_context_allow_tls_certificate_for_host(context, cert, "localhost");
    g_object_unref(cert);
  }
  auto* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-received::bare", G_CALLBACK(on_message), &ctx);
  webkit_user_content_manager_register_script_message_handler(content, "bare");
  ctx.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
  auto* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(ctx.view));
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(ctx.view, url.c_str());
  while (!ctx.done) g_main_context_iteration(nullptr, TRUE);
  gtk_widget_destroy(window);
  g_object_unref(content);
  return 0;
}
