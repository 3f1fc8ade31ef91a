#include "platform/gtk/launcher.h"

namespace corvanta::platform::gtk {

void update_launcher_entry(GDBusConnection* bus, const std::string& identifier,
                           std::optional<std::uint32_t> count) {
  std::string app_uri = "application://" + identifier + ".desktop";
  GVariantBuilder props;
  g_variant_builder_init(&props, G_VARIANT_TYPE_VARDICT);
  const bool visible = count.value_or(0) > 0;
  g_variant_builder_add(&props, "{sv}", "count",
                        g_variant_new_int64(visible ? static_cast<gint64>(*count) : 0));
  g_variant_builder_add(&props, "{sv}", "count-visible", g_variant_new_boolean(visible));
  g_dbus_connection_emit_signal(bus, nullptr, "/com/canonical/unity/launcherentry/corvanta",
                                "com.canonical.Unity.LauncherEntry", "Update",
                                g_variant_new("(sa{sv})", app_uri.c_str(), &props), nullptr);
}

}  // namespace corvanta::platform::gtk
