#pragma once
// The desktop services: single instance, deep links, window state, notifications, opener, autostart.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/image.h"
#include "platform/result.h"

namespace corvanta::platform {

class App;
class AppCore;

using SecondInstanceHandler =
    std::function<void(App& app, std::vector<std::string> args, std::string working_directory)>;

struct WindowStateFlags {
  bool size = true, position = true, maximized = true, visible = true, decorations = true, fullscreen = true;
};

struct WindowStateOptions {
  std::function<bool(std::string_view label)> filter;
  WindowStateFlags flags;
};

struct OpenerOptions {
  bool link_click_script = true;
};

struct AutostartOptions {
  std::vector<std::string> args;
};

struct NotificationRequest {
  std::string title;
  std::string body;
  // Called with the application when the user clicks the notification; may come on any thread. The
  // notification does not keep the application alive.
  std::function<void(App& app)> on_activate;
  // Shown where the desktop shows a notification's image; without one the app's icon is shown.
  std::optional<Image> image;
};

class DeepLinks {
 public:
  explicit DeepLinks(std::shared_ptr<AppCore> core) : m_core(std::move(core)) {}
  // Registers every configured scheme with the desktop; stops at the first failure. any thread: waits for
  // the main thread.
  Status register_all();
  // any thread: at once.
  std::optional<std::vector<std::string>> current() const;
  // A command line names a deep link only when its one argument after the program is a URL of a
  // configured scheme; it then becomes the current list and is announced on "deep-link://new-url". any
  // thread: at once (the listeners run on the caller's thread).
  void handle_cli(const std::vector<std::string>& args);

 private:
  std::shared_ptr<AppCore> m_core;
};

class Notifications {
 public:
  explicit Notifications(std::shared_ptr<AppCore> core) : m_core(std::move(core)) {}
  // The desktop's answer is not awaited: an error means the notification could not be handed over at all.
  // any thread: waits for the main thread.
  Status show(NotificationRequest request);

 private:
  std::shared_ptr<AppCore> m_core;
};

class Opener {
 public:
  explicit Opener(std::shared_ptr<AppCore> core) : m_core(std::move(core)) {}
  // Opens the address with the desktop's default handler for its scheme. any thread: waits for the main
  // thread.
  Status open_url(std::string_view url);

 private:
  std::shared_ptr<AppCore> m_core;
};

class Autostart {
 public:
  explicit Autostart(std::shared_ptr<AppCore> core) : m_core(std::move(core)) {}
  // any thread: each waits for the main thread.
  Result<bool> is_enabled();
  Status enable();
  Status disable();

 private:
  std::shared_ptr<AppCore> m_core;
};

}  // namespace corvanta::platform
