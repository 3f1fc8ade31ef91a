#pragma once
// The desktop's side of the session bus for the backend tests, on a thread of its own (the backend
// makes blocking calls from the main thread): a notification server and a StatusNotifierWatcher.

#include <gio/gio.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace corvanta::platform::gtk::testing {

struct ShownNotification {
  std::uint32_t id;
  std::string app, summary, body;
  std::vector<std::string> actions;
  std::string desktop_entry;
};

class FakeDesktop {
 public:
  explicit FakeDesktop(std::vector<std::string> capabilities = {"actions", "body"});
  ~FakeDesktop();

  GDBusConnection* connection() const { return m_bus; }
  std::vector<ShownNotification> notifications();
  // (sender, argument) of each RegisterStatusNotifierItem call.
  std::vector<std::pair<std::string, std::string>> registrations();
  void click(std::uint32_t id, const std::string& action);

  // Internal, for the D-Bus callbacks.
  std::mutex mutex;
  std::vector<ShownNotification> shown;
  std::vector<std::pair<std::string, std::string>> registered;
  std::vector<std::string> caps;

 private:
  void run();
  std::thread m_thread;
  GMainContext* m_context = nullptr;
  GMainLoop* m_loop = nullptr;
  GDBusConnection* m_bus = nullptr;
  std::mutex m_ready_mutex;
  bool m_ready = false;
};

}  // namespace corvanta::platform::gtk::testing
