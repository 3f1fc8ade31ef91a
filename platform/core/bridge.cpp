// The command bridge: one strict message format in, exactly one answer out for every call that can be
// addressed, admission before anything runs, and the platform's own page commands.

#include <atomic>
#include <exception>

#include "platform/core/app_core.h"
#include "platform/core/scripts.h"
#include "platform/web/base64.h"
#include "platform/web/glob.h"
#include "platform/web/json_text.h"

namespace corvanta::platform {

// --- Reply ------------------------------------------------------------------------------------------------

struct Reply::State {
  explicit State(Sink s) : sink(std::move(s)) {}
  ~State() {
    // Nobody answered (a task was dropped): the page must not wait forever.
    if (!done.exchange(true) && sink) sink(false, Json("the command ended without an answer"));
  }
  Sink sink;
  std::atomic<bool> done{false};
};

Reply::Reply(Sink sink) : m_state(std::make_shared<State>(std::move(sink))) {}

bool Reply::resolve(const Json& value) {
  if (!m_state || m_state->done.exchange(true)) return false;
  m_state->sink(true, value);
  return true;
}

bool Reply::reject(const Json& value) {
  if (!m_state || m_state->done.exchange(true)) return false;
  m_state->sink(false, value);
  return true;
}

bool Reply::answered() const {
  return !m_state || m_state->done.load();
}

// --- Delivery to pages ------------------------------------------------------------------------------------

std::optional<std::uint64_t> AppCore::current_document(std::string_view label) const {
  std::lock_guard lock(m_mutex);
  auto it = m_windows.find(label);
  if (it == m_windows.end()) return std::nullopt;
  return it->second.document;
}

void AppCore::deliver(const std::string& label, std::string message, std::optional<std::uint64_t> document) {
  auto send = [self = shared_from_this(), label, message = std::move(message), document] {
    // A page that has gone takes no answer; that is not an error.
    auto current = self->current_document(label);
    if (current && (!document || *current == *document)) (void)self->backend->deliver_to_page(label, message);
  };
  if (backend->is_main_thread()) {
    send();
  } else {
    (void)backend->post(std::move(send));
  }
}

Status AppCore::emit_to_page(std::string_view label, std::string_view event, const Json& payload) {
  return emit_to_document(label, std::nullopt, event, payload);
}

Status AppCore::emit_to_document(std::string_view label, std::optional<std::uint64_t> only,
                                 std::string_view event, const Json& payload) {
  if (!is_valid_event_name(event))
    return make_error("Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
  std::uint64_t document = 0;
  {
    std::lock_guard lock(m_mutex);
    auto it = m_windows.find(label);
    if (it == m_windows.end()) return {};
    if (only && it->second.document != *only) return {};
    auto listeners = it->second.page_listeners.find(event);
    if (listeners == it->second.page_listeners.end() || listeners->second.empty()) return {};
    // The listener is this document's; the next one did not ask for the event.
    document = it->second.document;
  }
  std::string message;
  try {
    message = Json{{"kind", "event"}, {"event", event}, {"payload", payload}}.dump();
  } catch (const Json::exception& e) {
    return make_error(e.what());
  }
  deliver(std::string(label), std::move(message), document);
  return {};
}

PageScripts AppCore::page_scripts() const {
  PageScripts scripts;
  scripts.sources.push_back(scripts::page_api);
  if (services.opener && services.opener->link_click_script) scripts.sources.push_back(scripts::link_click);
  if (services.notifications) scripts.sources.push_back(scripts::notifications);
  return scripts;
}

// --- Incoming calls ---------------------------------------------------------------------------------------

void AppCore::on_page_message(std::string_view label, const std::optional<web::Url>& origin,
                              std::string_view message) {
  handle_page_message(label, origin, message);
}

void AppCore::handle_page_message(std::string_view label, const std::optional<web::Url>& origin,
                                  std::string_view message) {
  // Only a well-formed call with an id can be answered; anything else is dropped. A lone surrogate (a
  // string cut inside an emoji) reads as U+FFFD, as the page itself shows it, so such a call is answered.
  std::string repaired;
  if (message.find("\\u") != std::string_view::npos) {
    repaired = web::replace_lone_surrogates(message);
    message = repaired;
  }
  Json parsed = Json::parse(message, nullptr, false);
  // A number beyond a double (1e400) makes the reader refuse the whole text: read it with null in its
  // place, only to find the call's id, and refuse the call.
  bool out_of_range = false;
  if (parsed.is_discarded()) {
    if (auto nulled = web::null_out_of_range_numbers(message)) {
      parsed = Json::parse(*nulled, nullptr, false);
      out_of_range = true;
    }
  }
  if (parsed.is_discarded() || !parsed.is_object()) return;
  auto id = parsed.find("id");
  if (id == parsed.end() || !id->is_number_unsigned()) return;
  std::uint64_t call_id = id->get<std::uint64_t>();
  std::string window_label(label);
  // Call ids are unique only within one document: the answer must not reach the window's next one.
  std::optional<std::uint64_t> document = current_document(window_label);

  Reply reply([self = shared_from_this(), window_label, call_id, document](bool ok, const Json& value) {
    std::string text;
    try {
      text = Json{{"kind", "reply"}, {"id", call_id}, {"ok", ok}, {"value", value}}.dump();
    } catch (const Json::exception&) {
      text =
          Json{
              {"kind", "reply"}, {"id", call_id}, {"ok", false}, {"value", "the answer could not be encoded"}}
              .dump(-1, ' ', false, Json::error_handler_t::replace);
    }
    self->deliver(window_label, std::move(text), document);
  });

  if (out_of_range) {
    reply.reject(Json("invalid call: a number is out of range"));
    return;
  }
  auto cmd = parsed.find("cmd");
  if (cmd == parsed.end() || !cmd->is_string()) {
    reply.reject(Json("invalid call: no command name"));
    return;
  }
  std::string key = cmd->get<std::string>();

  // A caller whose origin the engine cannot vouch for gets nothing.
  if (!origin || !window_exists(window_label)) {
    reply.reject(Json(refusal_text(key)));
    return;
  }
  if (context.access) {
    Status admitted = context.access->admit(key, CallSite{window_label, window_label, *origin});
    if (!admitted) {
      reply.reject(Json(admitted.error()));
      return;
    }
  } else {
    reply.reject(Json(refusal_text(key)));
    return;
  }

  PageCall call{key, Json::object(), window_label, window_label, *origin, reply};
  if (auto bytes = parsed.find("bytes"); bytes != parsed.end()) {
    auto decoded =
        bytes->is_string() ? web::decode_base64(bytes->get_ref<const std::string&>()) : std::nullopt;
    if (!decoded) {
      call.reply.reject(Json("invalid call: bytes payload is not base64"));
      return;
    }
    call.args = std::move(*decoded);
  } else if (auto args = parsed.find("args"); args != parsed.end()) {
    call.args = std::move(*args);
  }

  if (key.starts_with("plugin:")) {
    run_platform_command(call);
    return;
  }
  bool handled = false;
  if (command_handler) {
    App handle = app();
    // The handler runs inside a native callback: nothing it throws may cross into the toolkit.
    try {
      handled = command_handler(handle, call);
    } catch (const std::exception& e) {
      call.reply.reject(Json(std::string("the command failed: ") + e.what()));
      return;
    } catch (...) {
      call.reply.reject(Json("the command failed: unknown error"));
      return;
    }
  }
  if (!handled && !call.reply.answered()) call.reply.reject(Json("Command " + key + " not found"));
}

// --- The platform's own page commands --------------------------------------------------------------------

namespace {

const Json* json_args(const PageCall& call) {
  return std::get_if<Json>(&call.args);
}

const std::string* string_arg(const PageCall& call, std::string_view key) {
  const Json* args = json_args(call);
  if (!args || !args->is_object()) return nullptr;
  auto it = args->find(key);
  if (it == args->end() || !it->is_string()) return nullptr;
  return &it->get_ref<const std::string&>();
}

bool scope_matches(const std::vector<Json>& entries, std::string_view url) {
  for (const auto& entry : entries) {
    if (!entry.is_object()) continue;
    auto pattern = entry.find("url");
    if (pattern != entry.end() && pattern->is_string() &&
        web::glob_match(pattern->get_ref<const std::string&>(), url))
      return true;
  }
  return false;
}

}  // namespace

namespace {

void answer(Reply& reply, const Status& status) {
  if (status)
    reply.resolve(nullptr);
  else
    reply.reject(Json(status.error()));
}

}  // namespace

void AppCore::open_url_command(PageCall& call) {
  Reply& reply = call.reply;
  const std::string* url = string_arg(call, "url");
  if (!url) {
    reply.reject(Json("invalid args `url` for command `open_url`: missing or not a string"));
    return;
  }
  auto scope = context.access ? context.access->global_scope("opener") : std::nullopt;
  if (!scope || scope_matches(scope->deny, *url) || !scope_matches(scope->allow, *url)) {
    reply.reject(Json("Not allowed to open url " + *url));
    return;
  }
  // Hand the desktop the address as the URL standard reads it, not the page's raw text.
  auto parsed_url = web::parse_url(*url);
  if (!parsed_url) {
    reply.reject(Json("Not allowed to open url " + *url));
    return;
  }
  answer(reply, App(shared_from_this()).opener().open_url(parsed_url->href()));
}

namespace {

// The page script's rendering of a notification's icon: `{width, height, rgba}`, the pixels straight RGBA
// in base64. Nothing here names a file or an address: the page fetched and decoded the image itself.
Result<std::optional<Image>> icon_pixels(const Json& options) {
  auto it = options.find("iconPixels");
  if (it == options.end()) return std::optional<Image>();
  const Json& icon = *it;
  const auto dimension = [&](const char* key) -> std::uint32_t {
    if (!icon.is_object() || !icon.contains(key) || !icon[key].is_number_unsigned()) return 0;
    const auto value = icon[key].get<std::uint64_t>();
    return value <= max_notification_icon_side ? static_cast<std::uint32_t>(value) : 0;
  };
  const std::uint32_t width = dimension("width"), height = dimension("height");
  const Json* rgba = icon.is_object() && icon.contains("rgba") ? &icon["rgba"] : nullptr;
  auto pixels = width && height && rgba && rgba->is_string()
                    ? web::decode_base64(rgba->get_ref<const std::string&>())
                    : std::nullopt;
  if (!pixels || pixels->size() != std::size_t{width} * height * 4)
    return make_error(
        "invalid args `options` for command `notify`: `iconPixels` is not an image of at most " +
        std::to_string(max_notification_icon_side) + " pixels a side");
  return std::optional<Image>(Image::owned(std::move(*pixels), width, height));
}

}  // namespace

void AppCore::notify_command(PageCall& call) {
  Reply& reply = call.reply;
  const Json* args = json_args(call);
  const Json* options = nullptr;
  if (args && args->is_object()) {
    auto it = args->find("options");
    if (it != args->end() && it->is_object()) options = &*it;
  }
  if (!options || !options->contains("title") || !(*options)["title"].is_string()) {
    reply.reject(Json("invalid args `options` for command `notify`: a title is required"));
    return;
  }
  auto image = icon_pixels(*options);
  if (!image) {
    reply.reject(Json(image.error()));
    return;
  }
  NotificationRequest request;
  request.title = (*options)["title"].get<std::string>();
  if (auto body = options->find("body"); body != options->end() && body->is_string())
    request.body = body->get<std::string>();
  request.image = std::move(*image);
  std::optional<std::uint64_t> id;
  if (auto it = options->find("id"); it != options->end() && it->is_number_unsigned())
    id = it->get<std::uint64_t>();
  // As a browser does: the click brings the page's window forward and reaches the page that made the
  // notification, never the one after it.
  request.on_activate = [label = call.window_label, document = current_document(call.window_label),
                         id](App& clicked) {
    const auto& core = core_of(clicked);
    for (auto op : {&Backend::unminimize_window, &Backend::show_window, &Backend::focus_window})
      (void)core->window_op(label, [op](Backend& b, std::string_view l) { return (b.*op)(l); });
    if (id && document)
      (void)core->emit_to_document(label, document, notification_click_event, Json{{"id", *id}});
  };
  answer(reply, App(shared_from_this()).notifications().show(std::move(request)));
}

void AppCore::notification_permission_command(PageCall& call) {
  const std::string& key = call.name;
  Reply& reply = call.reply;
  bool request = key == "plugin:notification|request_permission";
  auto state = on_main_sync([self = shared_from_this(), request] {
    return request ? self->backend->request_notification_permission()
                   : self->backend->notification_permission();
  });
  if (!state) {
    reply.reject(Json(state.error()));
  } else if (request) {
    reply.resolve(state.value());
  } else {
    reply.resolve(state.value() == "granted" ? Json(true) : state.value() == "denied" ? Json(false) : Json());
  }
}

void AppCore::page_listener_command(PageCall& call) {
  const std::string& key = call.name;
  Reply& reply = call.reply;
  const std::string* event = string_arg(call, "event");
  const Json* args = json_args(call);
  const char* id_key = key == "plugin:event|listen" ? "handler" : "eventId";
  if (!event || !is_valid_event_name(*event) || !args->contains(id_key) ||
      !(*args)[id_key].is_number_unsigned()) {
    reply.reject(Json("invalid args for command `" + key.substr(key.find('|') + 1) + "`"));
    return;
  }
  std::uint64_t handler = (*args)[id_key].get<std::uint64_t>();
  {
    std::lock_guard lock(m_mutex);
    auto it = m_windows.find(call.window_label);
    if (it != m_windows.end()) {
      if (key == "plugin:event|listen")
        it->second.page_listeners[*event].insert(handler);
      else if (auto found = it->second.page_listeners.find(*event); found != it->second.page_listeners.end())
        found->second.erase(handler);
    }
  }
  reply.resolve(key == "plugin:event|listen" ? Json(handler) : Json());
}

void AppCore::app_identity_command(PageCall& call) {
  const std::string& key = call.name;
  if (key == "plugin:app|name")
    call.reply.resolve(context.settings.product_name);
  else if (key == "plugin:app|version")
    call.reply.resolve(context.settings.version);
  else
    call.reply.resolve(context.settings.identifier);
}

bool AppCore::has_service(PlatformService service) const {
  switch (service) {
    case PlatformService::none:
      return true;
    case PlatformService::opener:
      return services.opener.has_value();
    case PlatformService::notifications:
      return services.notifications;
  }
  return false;
}

void AppCore::run_platform_command(PageCall& call) {
  // One row per command: the service the builder must have registered, and the body.
  struct Row {
    std::string_view name;
    PlatformService service;
    void (AppCore::*run)(PageCall&);
  };
  static constexpr Row rows[] = {
      {"plugin:opener|open_url", PlatformService::opener, &AppCore::open_url_command},
      {"plugin:notification|notify", PlatformService::notifications, &AppCore::notify_command},
      {"plugin:notification|request_permission", PlatformService::notifications,
       &AppCore::notification_permission_command},
      {"plugin:notification|is_permission_granted", PlatformService::notifications,
       &AppCore::notification_permission_command},
      {"plugin:event|listen", PlatformService::none, &AppCore::page_listener_command},
      {"plugin:event|unlisten", PlatformService::none, &AppCore::page_listener_command},
      {"plugin:app|name", PlatformService::none, &AppCore::app_identity_command},
      {"plugin:app|version", PlatformService::none, &AppCore::app_identity_command},
      {"plugin:app|identifier", PlatformService::none, &AppCore::app_identity_command},
  };
  for (const Row& row : rows) {
    if (row.name != call.name || !has_service(row.service)) continue;
    (this->*row.run)(call);
    return;
  }
  // Everything else the access list admits stays closed: none of it may touch a path or state a page chose.
  call.reply.reject(Json("Command " + call.name + " is not supported"));
}

}  // namespace corvanta::platform
