// One instance per user and identifier: the first launch owns a name on the user's session bus; a later
// launch hands its raw arguments and working directory to the owner and ends.

#include <unistd.h>

#include "platform/gtk/callback_guard.h"
#include "platform/gtk/gtk_backend.h"

namespace corvanta::platform::gtk {

namespace {

constexpr const char* object_path = "/org/corvanta/platform/SingleInstance";
constexpr const char* interface_name = "org.corvanta.platform.SingleInstance";

// The message bus itself, its RequestName flag and answers (the numbers the bus defines).
constexpr const char* bus_service = "org.freedesktop.DBus";
constexpr const char* bus_path = "/org/freedesktop/DBus";
constexpr const char* bus_interface = "org.freedesktop.DBus";
constexpr guint32 name_flag_do_not_queue = 4;
enum RequestNameReply : guint32 {
  reply_primary_owner = 1,
  reply_in_queue = 2,
  reply_exists = 3,
  reply_already_owner = 4,
};
// The call's timeouts in milliseconds; -1 is GDBus's default.
constexpr int peer_check_timeout = 5000;
constexpr int forward_timeout = 10000;
constexpr int bus_default_timeout = -1;

std::string bus_name_for(std::string_view identifier) {
  auto name = dbus_safe(identifier);
  if (name.find('.') == std::string::npos) name = "org.corvanta.app." + name;
  return name;
}

// Arguments go as byte strings: a command line need not be UTF-8.
GVariant* bytes_variant(const std::string& s) {
  return g_variant_new_bytestring(s.c_str());
}

// Answers a Forward whose sender is the user's own (`answered` says once it has) and hands the launch to
// the backend.
void hand_over(GVariant* parameters, GDBusMethodInvocation* invocation, GtkBackend& backend, bool& answered) {
  // The children are new references (the wrappers free them); the strings read out of them are borrowed.
  GVariantPtr list(g_variant_get_child_value(parameters, 0));
  GVariantPtr directory(g_variant_get_child_value(parameters, 1));
  std::vector<std::string> args;
  GVariantIter iter;
  g_variant_iter_init(&iter, list.get());
  const char* arg = nullptr;
  while (g_variant_iter_next(&iter, "^&ay", &arg)) args.emplace_back(arg);
  std::string working_directory = g_variant_get_bytestring(directory.get());
  g_dbus_method_invocation_return_value(invocation, nullptr);
  answered = true;
  backend.deliver_second_instance(std::move(args), std::move(working_directory));
}

void answer_failed(GDBusMethodInvocation* invocation) {
  g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_FAILED, "the call failed");
}

// A Forward waiting for the bus to say whose it is; the call is answered once, whatever comes back.
struct PeerCheck {
  std::weak_ptr<GtkBackend*> backend;
  GDBusMethodInvocation* invocation;  // answering it gives it up
};

void on_peer_user(GObject* source, GAsyncResult* result, gpointer data) noexcept {
  std::unique_ptr<PeerCheck> check(static_cast<PeerCheck*>(data));
  bool answered = false;
  guarded("single instance: peer check", [&] {
    GErrorPtr error;
    auto reply = adopt_variant(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, out(error)));
    guint32 uid = 0;
    if (reply) g_variant_get(reply.get(), "(u)", &uid);
    auto backend = check->backend.lock();
    if (!reply || uid != getuid() || !backend) {
      g_dbus_method_invocation_return_error(check->invocation, G_DBUS_ERROR, G_DBUS_ERROR_ACCESS_DENIED,
                                            "not the same user");
      answered = true;
      return;
    }
    hand_over(g_dbus_method_invocation_get_parameters(check->invocation), check->invocation, **backend,
              answered);
  });
  if (!answered) answer_failed(check->invocation);
}

void on_method(GDBusConnection* bus, const char* sender, const char*, const char*, const char* method,
               GVariant*, GDBusMethodInvocation* invocation, gpointer data) noexcept {
  // A call not yet answered when its handling fails is answered here; an invocation is answered once.
  bool answered = false;
  guarded("single instance: method call", [&] {
    if (g_strcmp0(method, "Forward") != 0) {
      g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                            "no such method");
      answered = true;
      return;
    }
    // The session bus is the user's, but the peer is checked all the same before it can steer the app;
    // the bus is asked without waiting, so a slow bus never holds the window.
    auto* check = new PeerCheck{static_cast<GtkBackend*>(data)->weak_handle(), invocation};
    answered = true;
    g_dbus_connection_call(bus, bus_service, bus_path, bus_interface, "GetConnectionUnixUser",
                           g_variant_new("(s)", sender), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
                           peer_check_timeout, nullptr, on_peer_user, check);
  });
  if (!answered) answer_failed(invocation);
}

const GDBusInterfaceVTable vtable = {on_method, nullptr, nullptr, {}};

}  // namespace

void GtkBackend::deliver_second_instance(std::vector<std::string> args, std::string working_directory) {
  if (!m_host_ready) {
    m_early_launches.emplace_back(std::move(args), std::move(working_directory));
    return;
  }
  guarded("single instance: second-instance hook", [&] {
    if (m_host) m_host->on_second_instance(std::move(args), std::move(working_directory));
  });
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
    GPtr<GDBusNodeInfo> node(
        g_dbus_node_info_new_for_xml(std::string(single_instance_xml).c_str(), out(error)));
    if (!node) return make_error("single instance: " + message_of(error));
    m_single_instance_object = g_dbus_connection_register_object(bus, object_path, node->interfaces[0],
                                                                 &vtable, this, nullptr, out(error));
    if (!m_single_instance_object) return make_error("single instance: " + message_of(error));
  }

  std::string forward_failure;
  for (int attempt = 0; attempt < 3; ++attempt) {
    GErrorPtr error;
    // Not queued: a second launch must learn at once that it is the second.
    auto reply = adopt_variant(g_dbus_connection_call_sync(
        bus, bus_service, bus_path, bus_interface, "RequestName",
        g_variant_new("(su)", name.c_str(), name_flag_do_not_queue), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, bus_default_timeout, nullptr, out(error)));
    if (!reply) return make_error("single instance: " + message_of(error));
    guint32 answer = 0;
    g_variant_get(reply.get(), "(u)", &answer);
    if (answer == reply_primary_owner || answer == reply_already_owner) return true;

    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("aay"));
    for (const auto& a : args) g_variant_builder_add_value(&list, bytes_variant(a));
    std::string cwd(working_directory);
    GErrorPtr forward_error;
    auto forwarded = adopt_variant(
        g_dbus_connection_call_sync(bus, name.c_str(), object_path, interface_name, "Forward",
                                    g_variant_new("(aay@ay)", &list, bytes_variant(cwd)), nullptr,
                                    G_DBUS_CALL_FLAGS_NONE, forward_timeout, nullptr, out(forward_error)));
    if (forwarded) return false;
    // A busy owner still has the call queued: asking again would hand the launch over twice.
    if (g_error_matches(forward_error.get(), G_IO_ERROR, G_IO_ERROR_TIMED_OUT))
      return make_error("the running instance did not answer: " + message_of(forward_error));
    // The owner may have ended between the two calls: ask for the name again.
    forward_failure = message_of(forward_error);
  }
  return make_error("the running instance did not answer: " + forward_failure);
}

}  // namespace corvanta::platform::gtk
