// Docks (Plank, Dash to Dock) own the name com.canonical.Unity to tell applications that someone listens
// for their launcher entry; the count is sent again each time that name gets an owner.

#include "platform/gtk/launcher.h"

#include "platform/gtk/callback_guard.h"
#include "platform/gtk/gtk_backend.h"

namespace corvanta::platform::gtk {

namespace {
constexpr const char* dock_name = "com.canonical.Unity";
constexpr const char* entry_path = "/com/canonical/unity/launcherentry/corvanta";
}  // namespace

LauncherEntry::LauncherEntry(GDBusConnection* bus, std::string identifier)
    : m_bus(GObjectPtr<GDBusConnection>::ref(bus)), m_app_uri("application://" + identifier + ".desktop") {
  m_watch = g_bus_watch_name_on_connection(
      bus, dock_name, G_BUS_NAME_WATCHER_FLAGS_NONE,
      [](GDBusConnection*, const char*, const char*, gpointer data) {
        guarded("launcher entry: dock appeared", [&] { static_cast<LauncherEntry*>(data)->send(); });
      },
      nullptr, this, nullptr);
}

LauncherEntry::~LauncherEntry() {
  if (m_watch) g_bus_unwatch_name(m_watch);
}

void LauncherEntry::set_count(std::optional<std::uint32_t> count) {
  m_count = count;
  send();
}

void LauncherEntry::send() const {
  if (!m_count) return;
  const auto& count = *m_count;
  GVariantBuilder props;
  g_variant_builder_init(&props, G_VARIANT_TYPE_VARDICT);
  const bool visible = count.value_or(0) > 0;
  g_variant_builder_add(&props, "{sv}", "count",
                        g_variant_new_int64(visible ? static_cast<gint64>(*count) : 0));
  g_variant_builder_add(&props, "{sv}", "count-visible", g_variant_new_boolean(visible));
  // A signal: no answer to wait for.
  g_dbus_connection_emit_signal(m_bus.get(), nullptr, entry_path, "com.canonical.Unity.LauncherEntry",
                                "Update", g_variant_new("(sa{sv})", m_app_uri.c_str(), &props), nullptr);
}

void GtkBackend::set_launcher_count(std::optional<std::uint32_t> count) {
  if (!m_launcher) {
    auto bus = session_bus();
    if (!bus) return;
    m_launcher = std::make_shared<LauncherEntry>(*bus, identifier());
  }
  m_launcher->set_count(count);
}

}  // namespace corvanta::platform::gtk
