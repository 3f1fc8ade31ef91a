#pragma once
// Desktop notifications over org.freedesktop.Notifications. Nothing here waits for the server: a server
// that hangs must not freeze the window, so every call is asynchronous and the page is answered at once.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/gtk/gtk_backend.h"

namespace corvanta::platform::gtk {

class NotificationClient : public std::enable_shared_from_this<NotificationClient> {
 public:
  // Shown notifications keep their click handler until the server says they closed. Servers that keep a
  // history may never say so: past this many the oldest lets go of its handler, and a click on it then
  // does nothing.
  static constexpr std::size_t max_kept = 128;

  // `app_icon_pixels` stand in for the icon named by the identifier while no icon theme has that name.
  static std::shared_ptr<NotificationClient> start(GDBusConnection* bus,
                                                   std::optional<Image> app_icon_pixels);
  ~NotificationClient();
  NotificationClient(const NotificationClient&) = delete;
  NotificationClient& operator=(const NotificationClient&) = delete;

  // Sent once the server's capabilities are known (asked once, and again when the server changes).
  // Main thread: never waits.
  void show(const std::string& identifier, const NativeNotification& request);

  // Main thread: at once.
  std::size_t kept() const { return m_kept.size(); }
  std::size_t waiting() const { return m_waiting.size(); }

 private:
  struct Waiting {
    std::string identifier;
    NativeNotification request;
  };

  NotificationClient(GDBusConnection* bus, std::optional<Image> app_icon_pixels);
  void watch();
  void owner_changed(const char* owner);
  void ask_capabilities();
  void capabilities_answered(std::uint64_t generation, GVariant* reply);
  void send(const Waiting& item);
  void sent(std::uint64_t generation, std::function<void()> on_activate, GVariant* reply);
  void keep(std::uint32_t id, std::function<void()> on_activate);
  void on_signal(const char* signal, GVariant* parameters);
  GVariant* image_hint(const std::string& identifier, const NativeNotification& request) const;

  GObjectPtr<GDBusConnection> m_bus;
  std::optional<Image> m_app_icon_pixels;
  guint m_watch = 0;
  guint m_subscription = 0;
  // The server's unique name; when it goes a new generation starts, and answers of an older one are dropped.
  std::string m_owner;
  bool m_watched = false;  // the name's owner has been reported once
  std::uint64_t m_generation = 0;
  bool m_asking = false;
  std::optional<bool> m_body_markup;
  std::deque<Waiting> m_waiting;
  // Server id -> click handler, and the ids oldest first.
  std::map<std::uint32_t, std::function<void()>> m_kept;
  std::deque<std::uint32_t> m_order;
};

}  // namespace corvanta::platform::gtk
