#include "tests/platform/gtk/fake_desktop.h"

#include <condition_variable>

namespace corvanta::platform::gtk::testing {

namespace {

constexpr const char* xml =
    "<node><interface name='org.freedesktop.Notifications'>"
    "<method name='GetCapabilities'><arg type='as' direction='out'/></method>"
    "<method name='Notify'><arg type='s' direction='in'/><arg type='u' direction='in'/>"
    "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='as' direction='in'/><arg type='a{sv}' direction='in'/><arg type='i' direction='in'/>"
    "<arg type='u' direction='out'/></method>"
    "<method name='CloseNotification'><arg type='u' direction='in'/></method>"
    "<method name='GetServerInformation'><arg type='s' direction='out'/><arg type='s' direction='out'/>"
    "<arg type='s' direction='out'/><arg type='s' direction='out'/></method>"
    "<signal name='ActionInvoked'><arg type='u'/><arg type='s'/></signal>"
    "<signal name='NotificationClosed'><arg type='u'/><arg type='u'/></signal>"
    "</interface>"
    "<interface name='org.kde.StatusNotifierWatcher'>"
    "<method name='RegisterStatusNotifierItem'><arg type='s' direction='in'/></method>"
    "</interface></node>";

void on_call(GDBusConnection*, const char* sender, const char*, const char*, const char* method,
             GVariant* params, GDBusMethodInvocation* invocation, gpointer data) {
  auto* desktop = static_cast<FakeDesktop*>(data);
  std::string m(method);
  if (m == "GetCapabilities") {
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("as"));
    for (const auto& c : desktop->caps) g_variant_builder_add(&b, "s", c.c_str());
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(as)", &b));
  } else if (m == "GetServerInformation") {
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "fake", "test", "1", "1.2"));
  } else if (m == "CloseNotification") {
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else if (m == "Notify") {
    const char *app, *icon, *summary, *body;
    guint32 replaces;
    GVariantIter* actions;
    GVariant* hints;
    gint32 timeout;
    g_variant_get(params, "(&su&s&s&sas@a{sv}i)", &app, &replaces, &icon, &summary, &body, &actions, &hints,
                  &timeout);
    ShownNotification n;
    n.app = app;
    n.summary = summary;
    n.body = body;
    const char* action;
    while (g_variant_iter_next(actions, "&s", &action)) n.actions.emplace_back(action);
    g_variant_iter_free(actions);
    const char* entry = nullptr;
    if (g_variant_lookup(hints, "desktop-entry", "&s", &entry)) n.desktop_entry = entry;
    g_variant_unref(hints);
    {
      std::lock_guard lock(desktop->mutex);
      n.id = static_cast<std::uint32_t>(desktop->shown.size() + 1);
      desktop->shown.push_back(n);
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", n.id));
  } else if (m == "RegisterStatusNotifierItem") {
    const char* service;
    g_variant_get(params, "(&s)", &service);
    {
      std::lock_guard lock(desktop->mutex);
      desktop->registered.emplace_back(sender, service);
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
}

const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};

}  // namespace

FakeDesktop::FakeDesktop(std::vector<std::string> capabilities) : caps(std::move(capabilities)) {
  m_thread = std::thread([this] { run(); });
  for (;;) {
    std::lock_guard lock(m_ready_mutex);
    if (m_ready) break;
    std::this_thread::yield();
  }
}

void FakeDesktop::run() {
  m_context = g_main_context_new();
  g_main_context_push_thread_default(m_context);
  m_loop = g_main_loop_new(m_context, FALSE);
  m_bus = g_dbus_connection_new_for_address_sync(
      g_getenv("DBUS_SESSION_BUS_ADDRESS"),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml, nullptr);
  g_dbus_connection_register_object(m_bus, "/org/freedesktop/Notifications", node->interfaces[0], &vtable,
                                    this, nullptr, nullptr);
  g_dbus_connection_register_object(m_bus, "/StatusNotifierWatcher", node->interfaces[1], &vtable, this,
                                    nullptr, nullptr);
  g_dbus_node_info_unref(node);
  for (const char* name : {"org.freedesktop.Notifications", "org.kde.StatusNotifierWatcher"}) {
    GVariant* r = g_dbus_connection_call_sync(
        m_bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", name, 4u), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (r) g_variant_unref(r);
  }
  {
    std::lock_guard lock(m_ready_mutex);
    m_ready = true;
  }
  g_main_loop_run(m_loop);
  g_dbus_connection_close_sync(m_bus, nullptr, nullptr);
  g_object_unref(m_bus);
  g_main_loop_unref(m_loop);
  g_main_context_pop_thread_default(m_context);
  g_main_context_unref(m_context);
}

FakeDesktop::~FakeDesktop() {
  g_main_context_invoke(
      m_context,
      [](gpointer loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      m_loop);
  m_thread.join();
}

std::vector<ShownNotification> FakeDesktop::notifications() {
  std::lock_guard lock(mutex);
  return shown;
}

std::vector<std::pair<std::string, std::string>> FakeDesktop::registrations() {
  std::lock_guard lock(mutex);
  return registered;
}

void FakeDesktop::click(std::uint32_t id, const std::string& action) {
  g_dbus_connection_emit_signal(m_bus, nullptr, "/org/freedesktop/Notifications",
                                "org.freedesktop.Notifications", "ActionInvoked",
                                g_variant_new("(us)", id, action.c_str()), nullptr);
}

}  // namespace corvanta::platform::gtk::testing
