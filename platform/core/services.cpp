/*
 * Implements the app's desktop services (deep links, notifications, the opener and autostart) on
 * top of AppCore. Each operation that touches the native backend is posted to the main thread with
 * on_main_sync. The posted task holds a strong copy of the core, and its Status or result is
 * passed back to the caller. Deep-link schemes are read afresh from the "deep-link" plugin
 * settings on each call.
 */
#include "platform/core/app_core.h"

namespace corvanta::platform {

// Gives nullopt when the plugin entry or its desktop.schemes array is missing or of the wrong
// kind. Non-string items are skipped, so an array holding no strings gives an empty vector rather
// than nullopt.
std::optional<std::vector<std::string>> AppCore::deep_link_schemes() const {
  auto entry = context.settings.plugins.find("deep-link");
  if (entry == context.settings.plugins.end()) return std::nullopt;
  const Json& value = entry->second;
  if (!value.is_object() || !value.contains("desktop")) return std::nullopt;
  const Json& desktop = value["desktop"];
  if (!desktop.is_object() || !desktop.contains("schemes") || !desktop["schemes"].is_array())
    return std::nullopt;
  std::vector<std::string> schemes;
  for (const auto& scheme : desktop["schemes"])
    if (scheme.is_string()) schemes.push_back(scheme.get<std::string>());
  return schemes;
}

Status DeepLinks::register_all() {
  auto schemes = m_core->deep_link_schemes();
  // Missing deep-link configuration is not an error: nothing is registered and success is
  // returned.
  if (!schemes) return {};
  return m_core->on_main_sync([core = m_core, schemes = *schemes]() -> Status {
    for (const auto& scheme : schemes) {
      Status registered = core->backend->register_scheme(scheme, core->context.settings.identifier);
      // Stops at the first scheme the backend fails to register; the schemes after it stay
      // unregistered.
      if (!registered) return registered;
    }
    return {};
  });
}

std::optional<std::vector<std::string>> DeepLinks::current() const {
  return m_core->deep_link_current();
}

void DeepLinks::handle_cli(const std::vector<std::string>& args) {
  // Only a command line of exactly two arguments is considered, the second taken as the URL;
  // anything else is ignored without a word.
  if (args.size() != 2) return;
  auto url = web::parse_url(args[1]);
  if (!url) return;
  auto schemes = m_core->deep_link_schemes();
  if (!schemes) return;
  bool ours = false;
  // The parsed scheme must equal a configured scheme exactly.
  for (const auto& scheme : *schemes) ours = ours || url->scheme() == scheme;
  if (!ours) return;
  std::vector<std::string> urls{std::string(url->href())};
  // The current link is stored before the event is emitted, so a listener that asks current()
  // already sees it.
  m_core->set_deep_link_current(urls);
  m_core->emit("deep-link://new-url", Json(urls));
}

Status Notifications::show(NotificationRequest request) {
  // Fails before any backend call when no notification service is registered.
  if (!m_core->services.notifications) return make_error("the notification service is not registered");
  NativeNotification notification{
      std::move(request.title), std::move(request.body), {}, std::move(request.image)};
  if (request.on_activate) {
    // The backend keeps the handler as long as the notification lives, and the backend lives inside the
    // core: held strongly, the core would keep itself alive through its own backend.
    notification.on_activate = [weak = std::weak_ptr<AppCore>(m_core),
                                handler = std::move(request.on_activate)] {
      if (auto core = weak.lock()) {
        App app(std::move(core));
        handler(app);
      }
    };
  }
  return m_core->on_main_sync([core = m_core, notification = std::move(notification)]() -> Status {
    return core->backend->show_notification(core->context.settings.identifier, notification);
  });
}

Status Opener::open_url(std::string_view url) {
  return m_core->on_main_sync(
      [core = m_core, url = std::string(url)]() -> Status { return core->backend->open_url(url); });
}

Result<bool> Autostart::is_enabled() {
  return m_core->on_main_sync(
      [core = m_core]() -> Result<bool> { return core->backend->autostart_enabled(); });
}

Status Autostart::enable() {
  // The arguments come from the registered autostart service and are copied on the calling thread;
  // without that service autostart is enabled with no arguments.
  auto args = m_core->services.autostart ? m_core->services.autostart->args : std::vector<std::string>{};
  return m_core->on_main_sync(
      [core = m_core, args]() -> Status { return core->backend->set_autostart(true, args); });
}

Status Autostart::disable() {
  return m_core->on_main_sync(
      [core = m_core]() -> Status { return core->backend->set_autostart(false, {}); });
}

}  // namespace corvanta::platform
