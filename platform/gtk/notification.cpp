// Desktop notifications through libnotify (org.freedesktop.Notifications), with a default action so
// the desktop reports a click on the notification's body.

#include <libnotify/notify.h>

#include "platform/gtk/gtk_backend.h"

namespace corvanta::platform::gtk {

namespace {

struct Activation {
  std::function<void()> on_activate;
};

void on_action(NotifyNotification* notification, char*, gpointer data) {
  auto* activation = static_cast<Activation*>(data);
  try {
    if (activation->on_activate) activation->on_activate();
  } catch (...) {
  }
  notify_notification_close(notification, nullptr);
}

void free_activation(gpointer data) {
  delete static_cast<Activation*>(data);
}

bool server_has(const char* capability) {
  GList* caps = notify_get_server_caps();
  bool found = false;
  for (GList* l = caps; l; l = l->next)
    if (g_strcmp0(static_cast<const char*>(l->data), capability) == 0) found = true;
  g_list_free_full(caps, g_free);
  return found;
}

}  // namespace

Status GtkBackend::show_notification(std::string_view identifier, const NativeNotification& request) {
  if (!m_notify_ready) {
    const char* name = g_get_application_name();
    if (!notify_init(name ? name : "app")) return make_error("the notification service is unavailable");
    m_notify_ready = true;
  }
  std::string body = request.body;
  // Servers that read markup in the body would eat "<" and "&": escape so the text shows as typed.
  if (server_has("body-markup")) {
    GCharPtr escaped(g_markup_escape_text(body.c_str(), static_cast<gssize>(body.size())));
    body = escaped.get();
  }
  GObjectPtr<NotifyNotification> owned(notify_notification_new(request.title.c_str(), body.c_str(), nullptr));
  auto* notification = owned.get();
  std::string id(identifier);
  notify_notification_set_hint(notification, "desktop-entry", g_variant_new_string(id.c_str()));
  if (request.on_activate) {
    notify_notification_add_action(notification, "default", "Open", on_action,
                                   new Activation{request.on_activate}, free_activation);
  }
  GErrorPtr error;
  if (!notify_notification_show(notification, out(error)))
    return make_error("notification failed: " + message_of(error));
  // The object must outlive this call for its action to arrive: the reference moves to the "closed"
  // handler, which lets it go when the server closes the notification.
  auto* kept = new GObjectPtr<NotifyNotification>(std::move(owned));
  g_signal_connect_data(notification, "closed", G_CALLBACK(+[](NotifyNotification*, gpointer data) {
                          // Released after the signal returns, not while the object is still emitting.
                          g_idle_add(
                              [](gpointer p) -> gboolean {
                                delete static_cast<GObjectPtr<NotifyNotification>*>(p);
                                return G_SOURCE_REMOVE;
                              },
                              data);
                        }),
                        kept, nullptr, G_CONNECT_DEFAULT);
  return {};
}

Result<std::string> GtkBackend::notification_permission() {
  return std::string("granted");
}

Result<std::string> GtkBackend::request_notification_permission() {
  return std::string("granted");
}

}  // namespace corvanta::platform::gtk
