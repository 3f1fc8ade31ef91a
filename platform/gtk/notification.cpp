// Desktop notifications (org.freedesktop.Notifications), with a default action so the desktop reports a
// click on the notification's body. Every call to the server is asynchronous.

#include "platform/gtk/notification.h"

#include "platform/gtk/callback_guard.h"

namespace corvanta::platform::gtk {

namespace {

constexpr const char* server_name = "org.freedesktop.Notifications";
constexpr const char* server_path = "/org/freedesktop/Notifications";
constexpr const char* server_interface = "org.freedesktop.Notifications";
// GDBus's default (25 s): nothing waits for these answers, they only end the pending call.
constexpr int call_timeout = -1;
constexpr gint32 server_default_expiry = -1;

// An asynchronous call's answer goes to the client only while it lives.
struct Call {
  std::weak_ptr<NotificationClient> client;
  std::function<void(NotificationClient&, GVariant*)> answered;
};

void call_server(GDBusConnection* bus, const char* method, GVariant* parameters,
                 const GVariantType* reply_type, Call* call) {
  g_dbus_connection_call(
      bus, server_name, server_path, server_interface, method, parameters, reply_type, G_DBUS_CALL_FLAGS_NONE,
      call_timeout, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Call> asked(static_cast<Call*>(data));
        GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr));
        auto client = asked->client.lock();
        if (!client || !asked->answered) return;
        guarded("notification: server answer", [&] { asked->answered(*client, reply.get()); });
      },
      call);
}

GVariant* image_data(const Image& image) {
  const auto rgba = image.rgba();
  auto* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, rgba.data(), rgba.size(), 1);
  return g_variant_new("(iiibii@ay)", static_cast<gint32>(image.width()), static_cast<gint32>(image.height()),
                       static_cast<gint32>(image.width() * 4), TRUE, 8, 4, bytes);
}

bool icon_installed(const std::string& name) {
  // The server looks the name up in the same icon themes; without a screen there is no theme to ask.
  if (!gdk_screen_get_default()) return false;
  return gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), name.c_str());
}

}  // namespace

std::shared_ptr<NotificationClient> NotificationClient::start(GDBusConnection* bus,
                                                              std::optional<Image> app_icon_pixels) {
  std::shared_ptr<NotificationClient> client(new NotificationClient(bus, std::move(app_icon_pixels)));
  client->watch();
  return client;
}

NotificationClient::NotificationClient(GDBusConnection* bus, std::optional<Image> app_icon_pixels)
    : m_bus(GObjectPtr<GDBusConnection>::ref(bus)), m_app_icon_pixels(std::move(app_icon_pixels)) {}

NotificationClient::~NotificationClient() {
  if (m_watch) g_bus_unwatch_name(m_watch);
  if (m_subscription) g_dbus_connection_signal_unsubscribe(m_bus.get(), m_subscription);
}

void NotificationClient::watch() {
  // Only the server that owns the name may report clicks and closes (the bus matches its current owner).
  m_subscription = g_dbus_connection_signal_subscribe(
      m_bus.get(), server_name, server_interface, nullptr, server_path, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const char*, const char*, const char*, const char* signal, GVariant* parameters,
         gpointer data) {
        guarded("notification: signal",
                [&] { static_cast<NotificationClient*>(data)->on_signal(signal, parameters); });
      },
      this, nullptr);
  // Started or restarted servers are asked for their capabilities again; one that goes takes its ids.
  m_watch = g_bus_watch_name_on_connection(
      m_bus.get(), server_name, G_BUS_NAME_WATCHER_FLAGS_NONE,
      [](GDBusConnection*, const char*, const char* owner, gpointer data) {
        guarded("notification: server appeared",
                [&] { static_cast<NotificationClient*>(data)->owner_changed(owner); });
      },
      [](GDBusConnection*, const char*, gpointer data) {
        guarded("notification: server vanished",
                [&] { static_cast<NotificationClient*>(data)->owner_changed(nullptr); });
      },
      this, nullptr);
}

void NotificationClient::owner_changed(const char* owner) {
  const std::string now = owner ? owner : "";
  if (m_watched && now == m_owner) return;
  m_watched = true;
  // A server that goes takes its ids and its capabilities along; what it had not answered is dropped.
  if (!m_owner.empty()) {
    ++m_generation;
    m_asking = false;
    m_body_markup.reset();
    m_kept.clear();
    m_order.clear();
  }
  m_owner = now;
  // A server that is there is asked at once (a question already on its way, sent before the first report
  // of the name, reaches it too); a missing one only when something waits: the call starts it where the
  // bus can.
  if ((owner && !m_body_markup) || !m_waiting.empty()) ask_capabilities();
}

void NotificationClient::ask_capabilities() {
  if (m_asking) return;
  m_asking = true;
  const auto generation = m_generation;
  call_server(m_bus.get(), "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"),
              new Call{weak_from_this(), [generation](NotificationClient& client, GVariant* reply) {
                         client.capabilities_answered(generation, reply);
                       }});
}

void NotificationClient::capabilities_answered(std::uint64_t generation, GVariant* reply) {
  if (generation != m_generation) return;
  m_asking = false;
  bool markup = false;
  if (reply) {
    GVariantIter* caps = nullptr;
    g_variant_get(reply, "(as)", &caps);
    GPtr<GVariantIter> owned(caps);
    const char* cap = nullptr;
    while (g_variant_iter_next(caps, "&s", &cap))
      if (g_strcmp0(cap, "body-markup") == 0) markup = true;
  }
  // A server that does not answer is taken to read plain text; what waits is sent all the same.
  m_body_markup = markup;
  auto waiting = std::move(m_waiting);
  m_waiting.clear();
  for (const auto& item : waiting) send(item);
}

void NotificationClient::show(const std::string& identifier, const NativeNotification& request) {
  if (m_body_markup) {
    send(Waiting{identifier, request});
    return;
  }
  // Held only until the server's first answer, or GDBus's timeout when it gives none.
  m_waiting.push_back(Waiting{identifier, request});
  ask_capabilities();
}

GVariant* NotificationClient::image_hint(const std::string& identifier,
                                         const NativeNotification& request) const {
  if (request.image) return image_data(*request.image);
  // Servers show the app's icon by name from the icon theme; until it is installed, its pixels.
  if (m_app_icon_pixels && !icon_installed(identifier)) return image_data(*m_app_icon_pixels);
  return nullptr;
}

void NotificationClient::send(const Waiting& item) {
  const auto& request = item.request;
  std::string body = request.body;
  // Servers that read markup in the body would eat "<" and "&": escape so the text shows as typed.
  if (m_body_markup.value_or(false)) {
    GCharPtr escaped(g_markup_escape_text(body.c_str(), static_cast<gssize>(body.size())));
    body = escaped.get();
  }
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  if (request.on_activate) {
    g_variant_builder_add(&actions, "s", "default");
    g_variant_builder_add(&actions, "s", "Open");
  }
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(item.identifier.c_str()));
  if (auto* image = image_hint(item.identifier, request))
    g_variant_builder_add(&hints, "{sv}", "image-data", image);
  const char* app_name = g_get_application_name();
  // The icon is named by the application identifier, as its desktop entry and hicolor icons are.
  auto* parameters =
      g_variant_new("(susssasa{sv}i)", app_name ? app_name : "", 0u, item.identifier.c_str(),
                    request.title.c_str(), body.c_str(), &actions, &hints, server_default_expiry);
  const auto generation = m_generation;
  call_server(m_bus.get(), "Notify", parameters, G_VARIANT_TYPE("(u)"),
              new Call{weak_from_this(), [generation, on_activate = request.on_activate](
                                             NotificationClient& client, GVariant* reply) {
                         client.sent(generation, on_activate, reply);
                       }});
}

void NotificationClient::sent(std::uint64_t generation, std::function<void()> on_activate, GVariant* reply) {
  // Failed, or shown by a server that has gone since: nothing to click.
  if (!reply || generation != m_generation || !on_activate) return;
  guint32 id = 0;
  g_variant_get(reply, "(u)", &id);
  keep(id, std::move(on_activate));
}

void NotificationClient::keep(std::uint32_t id, std::function<void()> on_activate) {
  if (m_kept.insert_or_assign(id, std::move(on_activate)).second) m_order.push_back(id);
  while (m_kept.size() > max_kept && !m_order.empty()) {
    m_kept.erase(m_order.front());
    m_order.pop_front();
  }
  // Ids closed out of order leave stale entries behind; drop them before they pile up.
  if (m_order.size() > 2 * max_kept) {
    std::erase_if(m_order, [this](std::uint32_t kept_id) { return !m_kept.count(kept_id); });
  }
}

void NotificationClient::on_signal(const char* signal, GVariant* parameters) {
  const std::string_view name(signal);
  if (name == "NotificationClosed" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
    guint32 id = 0, reason = 0;
    g_variant_get(parameters, "(uu)", &id, &reason);
    m_kept.erase(id);
  } else if (name == "ActionInvoked" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
    guint32 id = 0;
    const char* action = nullptr;
    g_variant_get(parameters, "(u&s)", &id, &action);
    auto it = m_kept.find(id);
    if (it == m_kept.end() || g_strcmp0(action, "default") != 0) return;
    // A copy: the handler may show another notification, which can drop this entry.
    auto on_activate = it->second;
    call_server(m_bus.get(), "CloseNotification", g_variant_new("(u)", id), nullptr,
                new Call{weak_from_this(), {}});
    on_activate();
  }
}

Status GtkBackend::show_notification(std::string_view identifier, const NativeNotification& request) {
  expect_main_thread();
  if (request.image)
    if (auto status = check_image(*request.image); !status) return status;
  if (!m_notifications) {
    auto bus = session_bus();
    if (!bus) return make_error("the notification service is unavailable: " + bus.error());
    m_notifications = NotificationClient::start(*bus, m_default_icon);
  }
  m_notifications->show(std::string(identifier), request);
  return {};
}

Result<std::string> GtkBackend::notification_permission() {
  return std::string("granted");
}

Result<std::string> GtkBackend::request_notification_permission() {
  return std::string("granted");
}

}  // namespace corvanta::platform::gtk
