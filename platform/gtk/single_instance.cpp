// One instance per user and identifier: the first launch owns a name on the user's session bus; a later
// launch hands its raw arguments and working directory to the owner and ends.

#include <unistd.h>

#include "platform/gtk/gtk_backend.h"

namespace corvanta::platform::gtk {

namespace {

constexpr const char* object_path = "/org/corvanta/platform/SingleInstance";
constexpr const char* interface_name = "org.corvanta.platform.SingleInstance";
constexpr const char* introspection =
    "<node><interface name='org.corvanta.platform.SingleInstance'>"
    "<method name='Forward'><arg type='aay' name='args' direction='in'/>"
    "<arg type='ay' name='working_directory' direction='in'/></method>"
    "</interface></node>";

std::string bus_name_for(std::string_view identifier) {
  auto name = dbus_safe(identifier);
  if (name.find('.') == std::string::npos) name = "org.corvanta.app." + name;
  return name;
}

// Arguments go as byte strings: a command line need not be UTF-8.
GVariant* bytes_variant(const std::string& s) {
  return g_variant_new_bytestring(s.c_str());
}

bool same_user(GDBusConnection* bus, const char* sender) {
  GErrorPtr error;
  auto reply = adopt_variant(g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                         "org.freedesktop.DBus", "GetConnectionUnixUser",
                                                         g_variant_new("(s)", sender), G_VARIANT_TYPE("(u)"),
                                                         G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, out(error)));
  if (!reply) return false;
  guint32 uid = 0;
  g_variant_get(reply.get(), "(u)", &uid);
  return uid == getuid();
}

void on_method(GDBusConnection* bus, const char* sender, const char*, const char*, const char* method,
               GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  auto* backend = static_cast<GtkBackend*>(data);
  if (g_strcmp0(method, "Forward") != 0) {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                          "no such method");
    return;
  }
  // The session bus is the user's, but the peer is checked all the same before it can steer the app.
  if (!same_user(bus, sender)) {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_ACCESS_DENIED,
                                          "not the same user");
    return;
  }
  // Borrowed views into the message: nothing here to free.
  GVariantPtr list(g_variant_get_child_value(parameters, 0));
  GVariantPtr directory(g_variant_get_child_value(parameters, 1));
  std::vector<std::string> args;
  GVariantIter iter;
  g_variant_iter_init(&iter, list.get());
  const char* arg = nullptr;
  while (g_variant_iter_next(&iter, "^&ay", &arg)) args.emplace_back(arg);
  std::string working_directory = g_variant_get_bytestring(directory.get());
  g_dbus_method_invocation_return_value(invocation, nullptr);
  backend->deliver_second_instance(std::move(args), std::move(working_directory));
}

const GDBusInterfaceVTable vtable = {on_method, nullptr, nullptr, {}};

}  // namespace

void GtkBackend::deliver_second_instance(std::vector<std::string> args, std::string working_directory) {
  if (!m_host_ready) {
    m_early_launches.emplace_back(std::move(args), std::move(working_directory));
    return;
  }
  try {
    if (m_host) m_host->on_second_instance(std::move(args), std::move(working_directory));
  } catch (...) {
  }
}

Result<bool> GtkBackend::acquire_single_instance(std::string_view identifier,
                                                 const std::vector<std::string>& args,
                                                 std::string_view working_directory) {
  m_identifier = std::string(identifier);
  auto bus_result = session_bus();
  if (!bus_result) return make_error(bus_result.error());
  auto* bus = *bus_result;
  const auto name = bus_name_for(identifier);

  // The object is there before the name, so a launch that finds the name always finds the object.
  if (!m_single_instance_object) {
    GErrorPtr error;
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspection, out(error));
    if (!node) return make_error("single instance: " + message_of(error));
    m_single_instance_object = g_dbus_connection_register_object(bus, object_path, node->interfaces[0],
                                                                 &vtable, this, nullptr, out(error));
    g_dbus_node_info_unref(node);
    if (!m_single_instance_object) return make_error("single instance: " + message_of(error));
  }

  for (int attempt = 0; attempt < 3; ++attempt) {
    GErrorPtr error;
    // DO_NOT_QUEUE: a second launch must learn at once that it is the second.
    auto reply = adopt_variant(g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", name.c_str(), 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
        out(error)));
    if (!reply) return make_error("single instance: " + message_of(error));
    guint32 answer = 0;
    g_variant_get(reply.get(), "(u)", &answer);
    if (answer == 1 || answer == 4) return true;

    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("aay"));
    for (const auto& a : args) g_variant_builder_add_value(&list, bytes_variant(a));
    std::string cwd(working_directory);
    GErrorPtr forward_error;
    auto forwarded = adopt_variant(
        g_dbus_connection_call_sync(bus, name.c_str(), object_path, interface_name, "Forward",
                                    g_variant_new("(aay@ay)", &list, bytes_variant(cwd)), nullptr,
                                    G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, out(forward_error)));
    if (forwarded) return false;
    // A busy owner still has the call queued: asking again would hand the launch over twice.
    if (g_error_matches(forward_error.get(), G_IO_ERROR, G_IO_ERROR_TIMED_OUT))
      return make_error("the running instance did not answer: " + message_of(forward_error));
    // The owner may have ended between the two calls: ask for the name again.
    if (attempt == 2) return make_error("the running instance did not answer: " + message_of(forward_error));
  }
  return make_error("single instance: no answer");
}

}  // namespace corvanta::platform::gtk
