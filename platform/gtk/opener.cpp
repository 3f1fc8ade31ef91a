#include "platform/gtk/gtk_backend.h"

namespace corvanta::platform::gtk {

Status GtkBackend::open_url(std::string_view url) {
  std::string text(url);
  if (text.empty() || text.find('\0') != std::string::npos) return make_error("not an address");
  GErrorPtr error;
  // The desktop's default handler for the scheme, as mimeapps.list names it; no application is chosen here.
  if (!g_app_info_launch_default_for_uri(text.c_str(), nullptr, out(error)))
    return make_error(message_of(error));
  return {};
}

}  // namespace corvanta::platform::gtk
