// libFuzzer target for the routing of `corvanta://` links, on the simulated backend. An input is a
// later launch's argument list, one link as a launch's only argument, or a payload delivered on
// "deep-link://new-url". Whatever it is, the shell may only load in-app workspace pages in the main
// window and bring that window forward; a pending sign-in verifier leaves only inside the one completion
// address; a payload that is not a list of URLs, and a launch without exactly one link, route nothing.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/build_settings.h"
#include "config/context_builder.h"
#include "platform/sim/sim_backend.h"
#include "platform/web/form_urlencoded.h"
#include "platform/web/url.h"
#include "src/app/startup.h"
#include "src/launch/deep_link_routing.h"
#include "src/launch/second_instance.h"
#include "src/sign_in/pending_sign_in.h"
#include "src/sign_in/sign_in.h"

namespace {

using namespace corvanta;
using platform::Json;
using platform::sim::Op;

void require(bool holds, const char* property, const std::vector<Op>& ops) {
  if (holds) return;
  std::fprintf(stderr, "property broken: %s\n", property);
  for (const auto& op : ops)
    std::fprintf(stderr, "  %s %s %s%s\n", op.name.c_str(), op.target.c_str(), op.detail.c_str(),
                 op.failed ? " (failed)" : "");
  std::abort();
}

struct Shell {
  std::shared_ptr<platform::sim::SimBackend> sim = std::make_shared<platform::sim::SimBackend>();
  std::optional<platform::App> app;

  Shell() {
    auto context = config::build_context_on_config_thread(config::make_empty_asset_table());
    if (!context) std::abort();
    auto built = shell::build_app(std::move(context).value(), sim, {"corvanta-desktop"}, "/");
    if (!built) std::abort();
    app.emplace(std::move(built).value());
    if (!platform::run(*app) || !sim->window("main")) std::abort();
  }

  // A fresh verifier for each input (so no input can know it), or none.
  std::optional<std::string> set_pending(bool on) {
    auto pending = app->state<shell::PendingSignIn>();
    if (on && !shell::start_browser_sign_in(*app, *pending)) std::abort();
    std::lock_guard lock(pending->mutex);
    if (!on) pending->verifier.reset();
    return pending->verifier;
  }
  bool still_pending() {
    auto pending = app->state<shell::PendingSignIn>();
    std::lock_guard lock(pending->mutex);
    return pending->verifier.has_value();
  }
};

Shell& the_shell() {
  // Built once: the configuration is large and the routing keeps no state between links.
  static Shell* shell = new Shell();
  return *shell;
}

bool is_workspace_page(const web::Url& url) {
  const std::string origin = "https://" + std::string(config::workspace_authority);
  return url.origin() == origin && url.href().substr(0, origin.size() + 1) == origin + "/";
}

// True when the payload is a list of texts that all parse: only then may anything happen.
bool is_link_list(const Json& payload) {
  if (!payload.is_array()) return false;
  for (const auto& element : payload)
    if (!element.is_string() || !web::parse_url(element.get_ref<const std::string&>())) return false;
  return true;
}

std::vector<std::string> split_at_nul(const std::string& text) {
  std::vector<std::string> parts;
  if (text.empty()) return parts;
  for (std::size_t begin = 0;;) {
    const std::size_t end = text.find('\0', begin);
    parts.push_back(text.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
    if (end == std::string::npos) return parts;
    begin = end + 1;
  }
}

bool is_one_link_launch(const std::vector<std::string>& args) {
  if (args.size() != 2) return false;
  auto url = web::parse_url(args[1]);
  return url && url->scheme() == "corvanta";
}

void check(const std::vector<Op>& ops, const std::optional<std::string>& verifier, bool pending_now,
           bool may_act, bool launch) {
  std::size_t completions = 0;
  for (std::size_t i = 0; i < ops.size(); ++i) {
    const Op& op = ops[i];
    require(op.target == "main", "only the main window is touched", ops);
    require(!op.failed, "no operation fails", ops);
    if (op.name == "window.navigate") {
      auto url = web::parse_url(op.detail);
      require(url && is_workspace_page(*url), "the main window loads only workspace pages", ops);
      // Every load is followed by the window coming forward.
      require(i + 3 < ops.size() && ops[i + 1].name == "window.unminimize" &&
                  ops[i + 2].name == "window.show" && ops[i + 3].name == "window.focus",
              "a load is followed by the reveal", ops);
      if (verifier && op.detail.find(*verifier) != std::string::npos) {
        const auto pairs = web::form_urldecode(url->query());
        require(url->path() == "/auth/desktop" && pairs.size() == 2 && pairs[0].first == "code" &&
                    pairs[1] == std::pair<std::string, std::string>("verifier", *verifier),
                "the verifier leaves only inside the completion address", ops);
        ++completions;
      }
    } else {
      require(op.name == "window.unminimize" || op.name == "window.show" || op.name == "window.focus",
              "nothing but loads and reveals", ops);
    }
  }
  require(completions <= 1, "a verifier completes once", ops);
  require(completions == (verifier && !pending_now ? 1u : 0u),
          "the verifier is taken only by a completion that carries it", ops);
  if (!may_act) {
    const std::size_t reveal = launch ? 3 : 0;
    require(ops.size() == reveal, "an input that names no link routes nothing", ops);
  }
  if (launch) {
    require(ops.size() >= 3 && ops[ops.size() - 3].name == "window.unminimize" &&
                ops[ops.size() - 2].name == "window.show" && ops.back().name == "window.focus",
            "a later launch always ends with the reveal", ops);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  Shell& shell = the_shell();
  const std::uint8_t mode = data[0];
  const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const auto verifier = shell.set_pending((mode & 0x4) != 0);
  shell.sim->clear_ops();

  bool may_act = false;
  bool launch = false;
  switch (mode & 0x3) {
    case 0: {
      // A later launch's arguments, separated by NUL bytes.
      const auto args = split_at_nul(rest);
      may_act = is_one_link_launch(args);
      launch = true;
      shell::on_second_instance(*shell.app, args, "/");
      break;
    }
    case 1:
      // One link as a later launch's only argument.
      may_act = is_one_link_launch({"corvanta-desktop", rest});
      launch = true;
      shell::on_second_instance(*shell.app, {"corvanta-desktop", rest}, "/");
      break;
    default: {
      // A delivered payload: JSON when it parses, the bare text otherwise.
      Json payload = Json::parse(rest, nullptr, false);
      if (payload.is_discarded()) payload = Json(rest);
      may_act = is_link_list(payload);
      shell.app->emit(shell::deep_link_event, payload);
      break;
    }
  }
  shell.sim->drain();
  check(shell.sim->ops(), verifier, shell.still_pending(), may_act, launch);
  return 0;
}
