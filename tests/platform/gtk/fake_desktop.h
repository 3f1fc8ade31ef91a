#pragma once
// The desktop's side of the session bus for the backend tests, on a thread of its own: a notification
// server, a StatusNotifierWatcher and a dock, each of which can come later or hang.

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
  std::string icon;
  // The image-data hint: width, height and the RGBA bytes; width 0 when the hint was not sent.
  int image_width = 0, image_height = 0;
  std::vector<std::uint8_t> image;
};

struct DesktopOptions {
  std::vector<std::string> capabilities = {"actions", "body"};
  // Names owned from the start; own() takes the others later.
  std::vector<std::string> names = {"org.freedesktop.Notifications", "org.kde.StatusNotifierWatcher"};
  // A hung server takes every call and answers none until answer_held().
  bool hang = false;
};

class FakeDesktop {
 public:
  explicit FakeDesktop(DesktopOptions options = {});
  explicit FakeDesktop(std::vector<std::string> capabilities)
      : FakeDesktop(DesktopOptions{std::move(capabilities)}) {}
  ~FakeDesktop();

  GDBusConnection* connection() const { return m_bus; }
  std::vector<ShownNotification> notifications();
  // (sender, argument) of each RegisterStatusNotifierItem call.
  std::vector<std::pair<std::string, std::string>> registrations();
  void click(std::uint32_t id, const std::string& action);
  // Owns or gives up a bus name (a service that starts or ends later); waits for the bus's answer.
  void own(const std::string& name);
  void release(const std::string& name);
  // Methods of the calls held by a hung server, in arrival order.
  std::vector<std::string> held_calls();
  // Answers the held calls and every later one.
  void answer_held();

  // Internal, for the D-Bus callbacks.
  std::mutex mutex;
  std::vector<ShownNotification> shown;
  std::vector<std::pair<std::string, std::string>> registered;
  std::vector<std::string> caps;
  bool hang = false;
  std::vector<std::pair<std::string, GDBusMethodInvocation*>> held;

 private:
  void run(std::vector<std::string> names);
  void bus_call(const char* method, const std::string& name);
  std::thread m_thread;
  GMainContext* m_context = nullptr;
  GMainLoop* m_loop = nullptr;
  GDBusConnection* m_bus = nullptr;
  std::mutex m_ready_mutex;
  bool m_ready = false;
};

}  // namespace corvanta::platform::gtk::testing
