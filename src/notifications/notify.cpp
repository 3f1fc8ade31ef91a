#include "src/notifications/notify.h"

#include "src/commands/args.h"
#include "src/windows/main_window.h"

namespace corvanta::shell {

Status notify(const platform::App& app, std::string title, std::string body,
              std::optional<std::string> path) {
  platform::NotificationRequest request;
  request.title = std::move(title);
  request.body = std::move(body);
  request.on_activate = [path = std::move(path)](platform::App& clicked) {
    on_toast_activated(clicked, path);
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
