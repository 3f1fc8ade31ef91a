/*
 * Runs a fake desktop session-bus service on a thread with its own GLib main context. The
 * constructor starts run(), which connects, registers the notification and StatusNotifierWatcher
 * objects, requests the configured names, then flags readiness and spins the loop. Each incoming
 * call reaches on_call, which either parks it in held while hang is set or passes it to answer,
 * which replies and records notifications and registrations under mutex. Tests read those records
 * through the copying getters, and answer_held() replays parked calls on the desktop thread. The
 * destructor quits the loop from that thread's context and joins it.
 */
#include "tests/platform/gtk/fake_desktop.h"

#include <condition_variable>

namespace corvanta::platform::gtk::testing {

namespace {

// Introspection data for both objects; run() takes interfaces[0] as Notifications and
// interfaces[1] as the watcher, so their order here matters.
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

// Runs only on the desktop thread, either from on_call or from the callback answer_held() queues,
// so the reply and the recorded state come from one thread.
void answer(FakeDesktop* desktop, const char* sender, const std::string& m, GVariant* params,
            GDBusMethodInvocation* invocation) {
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
    // The &s strings borrow from params and are copied into n while params is alive; the actions
    // iterator and the hints dictionary are new references and are freed below.
    g_variant_get(params, "(&su&s&s&sas@a{sv}i)", &app, &replaces, &icon, &summary, &body, &actions, &hints,
                  &timeout);
    ShownNotification n;
    n.app = app;
    n.icon = icon;
    n.summary = summary;
    n.body = body;
    const char* action;
    while (g_variant_iter_next(actions, "&s", &action)) n.actions.emplace_back(action);
    g_variant_iter_free(actions);
    const char* entry = nullptr;
    if (g_variant_lookup(hints, "desktop-entry", "&s", &entry)) n.desktop_entry = entry;
    // The hint is read only when it has exactly this type; otherwise image_width and image_height
    // stay 0.
    if (GVariant* image = g_variant_lookup_value(hints, "image-data", G_VARIANT_TYPE("(iiibiiay)"))) {
      gint32 rowstride, bits, channels;
      gboolean alpha;
      GVariant* bytes;
      g_variant_get(image, "(iiibii@ay)", &n.image_width, &n.image_height, &rowstride, &alpha, &bits,
                    &channels, &bytes);
      gsize size = 0;
      // Element size 1 makes size a byte count: a 2x2 RGBA image gives 16.
      auto* data = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(bytes, &size, 1));
      n.image.assign(data, data + size);
      g_variant_unref(bytes);
      g_variant_unref(image);
    }
    g_variant_unref(hints);
    {
      std::lock_guard lock(desktop->mutex);
      // Ids start at 1 and follow arrival order, so the third Notify gets id 3 and an id is always
      // its index in shown plus one.
      n.id = static_cast<std::uint32_t>(desktop->shown.size() + 1);
      desktop->shown.push_back(n);
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", n.id));
  } else if (m == "RegisterStatusNotifierItem") {
    const char* service;
    g_variant_get(params, "(&s)", &service);
    {
      std::lock_guard lock(desktop->mutex);
      // sender is the caller's unique bus name, paired with the service string it passed.
      desktop->registered.emplace_back(sender, service);
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
}

void on_call(GDBusConnection*, const char* sender, const char*, const char*, const char* method,
             GVariant* params, GDBusMethodInvocation* invocation, gpointer data) {
  auto* desktop = static_cast<FakeDesktop*>(data);
  {
    std::lock_guard lock(desktop->mutex);
    // hang is read under mutex because answer_held() clears it from the test thread.
    if (desktop->hang) {
      // Kept unanswered with its message: answered later, or dropped with the desktop.
      desktop->held.emplace_back(method, invocation);
      return;
    }
  }
  answer(desktop, sender, method, params, invocation);
}

// Only method calls are handled; the property get and set slots are empty.
const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};

}  // namespace

FakeDesktop::FakeDesktop(DesktopOptions options) : caps(std::move(options.capabilities)), hang(options.hang) {
  // names is moved into the lambda because options, a by-value parameter, ends with the
  // constructor.
  m_thread = std::thread([this, names = std::move(options.names)] { run(names); });
  // Spins with yield until run() sets m_ready, so on return the connection exists and the starting
  // names were requested; connection(), own() and click() depend on that.
  for (;;) {
    std::lock_guard lock(m_ready_mutex);
    if (m_ready) break;
    std::this_thread::yield();
  }
}

void FakeDesktop::run(std::vector<std::string> names) {
  m_context = g_main_context_new();
  // Pushed before the connection is made and objects registered, so their method callbacks are
  // dispatched on this thread's loop rather than the caller's.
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
  for (const auto& name : names) bus_call("RequestName", name);
  {
    std::lock_guard lock(m_ready_mutex);
    m_ready = true;
  }
  // Blocks until the destructor's queued quit runs.
  g_main_loop_run(m_loop);
  // Calls still held when the loop stops are never answered; their references are dropped before
  // the connection closes.
  for (auto& [method, invocation] : held) g_object_unref(invocation);
  held.clear();
  g_dbus_connection_close_sync(m_bus, nullptr, nullptr);
  g_object_unref(m_bus);
  g_main_loop_unref(m_loop);
  g_main_context_pop_thread_default(m_context);
  g_main_context_unref(m_context);
}

FakeDesktop::~FakeDesktop() {
  // The quit is queued into m_context, so it runs on the desktop thread where the loop is
  // spinning.
  g_main_context_invoke(
      m_context,
      [](gpointer loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      m_loop);
  m_thread.join();
}

// Returns a copy taken under the lock, so the caller can read it while the desktop thread keeps
// appending.
std::vector<ShownNotification> FakeDesktop::notifications() {
  std::lock_guard lock(mutex);
  return shown;
}

std::vector<std::pair<std::string, std::string>> FakeDesktop::registrations() {
  std::lock_guard lock(mutex);
  return registered;
}

// A null destination broadcasts the signal; it is sent from the calling thread straight on the
// shared connection.
void FakeDesktop::click(std::uint32_t id, const std::string& action) {
  g_dbus_connection_emit_signal(m_bus, nullptr, "/org/freedesktop/Notifications",
                                "org.freedesktop.Notifications", "ActionInvoked",
                                g_variant_new("(us)", id, action.c_str()), nullptr);
}

}  // namespace corvanta::platform::gtk::testing

namespace corvanta::platform::gtk::testing {

void FakeDesktop::bus_call(const char* method, const std::string& name) {
  // RequestName takes the name and a flags word; any other method, such as ReleaseName, takes only
  // the name. The call is synchronous with the default timeout and its reply is discarded.
  GVariant* parameters = std::string_view(method) == "RequestName" ? g_variant_new("(su)", name.c_str(), 4u)
                                                                   : g_variant_new("(s)", name.c_str());
  GVariant* r = g_dbus_connection_call_sync(m_bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                            "org.freedesktop.DBus", method, parameters, nullptr,
                                            G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  if (r) g_variant_unref(r);
}

void FakeDesktop::own(const std::string& name) {
  bus_call("RequestName", name);
}

void FakeDesktop::release(const std::string& name) {
  bus_call("ReleaseName", name);
}

std::vector<std::string> FakeDesktop::held_calls() {
  std::lock_guard lock(mutex);
  std::vector<std::string> methods;
  for (const auto& [method, invocation] : held) methods.push_back(method);
  return methods;
}

// Clearing hang and swapping out held in one critical section means a call arriving afterwards is
// answered directly by on_call, and no call is both held and replayed.
void FakeDesktop::answer_held() {
  std::vector<std::pair<std::string, GDBusMethodInvocation*>> calls;
  {
    std::lock_guard lock(mutex);
    hang = false;
    calls.swap(held);
  }
  struct Answers {
    FakeDesktop* desktop;
    std::vector<std::pair<std::string, GDBusMethodInvocation*>> calls;
  };
  // Answered on the desktop's own thread, as its loop would.
  g_main_context_invoke_full(
      m_context, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* answers = static_cast<Answers*>(data);
        for (auto& [method, invocation] : answers->calls) {
          // The sender and parameters are read back from the stored invocation, which kept them
          // since the call was parked.
          answer(answers->desktop, g_dbus_method_invocation_get_sender(invocation), method,
                 g_dbus_method_invocation_get_parameters(invocation), invocation);
        }
        return G_SOURCE_REMOVE;
      },
      new Answers{this, std::move(calls)}, [](gpointer data) { delete static_cast<Answers*>(data); });
}

}  // namespace corvanta::platform::gtk::testing
