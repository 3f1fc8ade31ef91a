#include "src/notifications/notify.h"

#include <memory>

#include "src/commands/args.h"
#include "src/windows/main_window.h"

namespace corvanta::shell {

Status notify(const platform::App& app, std::string title, std::string body,
              std::optional<std::string> path) {
  platform::NotificationRequest request;
  request.title = std::move(title);
  request.body = std::move(body);
  // The backend keeps the handler as long as the notification lives, and the backend lives inside the
  // application core: a strong handle here would keep the core alive through its own backend.
  std::weak_ptr<platform::AppCore> weak_core = app.core();
  request.on_activate = [weak_core, path = std::move(path)] {
    if (auto core = weak_core.lock()) on_toast_activated(platform::App(std::move(core)), path);
  };
  Status shown = app.notifications().show(std::move(request));
  if (!shown) return make_error("IO error: " + shown.error());
  return {};
}

void on_toast_activated(const platform::App& app, const std::optional<std::string>& path) {
  if (path) {
    show_main_window_at(app, *path);
  } else {
    reveal_main_window(app);
  }
}

void notify_command(platform::App& app, platform::PageCall& call) {
  const ArgReader args(call.name, call.args);
  auto title = args.string("title");
  if (!title) {
    call.reply.reject(title.error());
    return;
  }
  auto body = args.string("body");
  if (!body) {
    call.reply.reject(body.error());
    return;
  }
  auto path = args.optional_string("path");
  if (!path) {
    call.reply.reject(path.error());
    return;
  }
  Status shown = notify(app, std::move(*title), std::move(*body), std::move(*path));
  if (shown) {
    call.reply.resolve(nullptr);
  } else {
    call.reply.reject(shown.error());
  }
}

}  // namespace corvanta::shell
