#pragma once
// Page commands: the call as the shell sees it and its one-shot answer.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/json.h"
#include "platform/web/url.h"

namespace corvanta::platform {

class App;

// The one-shot answer of a page call. Copies share one answer: the first resolve or reject wins; a call
// that nobody answered is rejected when the last copy goes away, so every call is answered exactly once.
class Reply {
 public:
  using Sink = std::function<void(bool ok, const Json& value)>;
  explicit Reply(Sink sink);
  Reply() = default;

  // False when the call had already been answered. any thread: at once; the answer reaches the page from
  // the main thread (posted when given elsewhere).
  bool resolve(const Json& value);
  bool reject(const Json& value);
  bool answered() const;

 private:
  struct State;
  std::shared_ptr<State> m_state;
};

using RawBytes = std::vector<std::uint8_t>;

struct PageCall {
  std::string name;
  std::variant<Json, RawBytes> args;
  // Taken from the platform's own records of the calling web view, never from the page.
  std::string window_label;
  std::string webview_label;
  web::Url page_url;
  Reply reply;
};

// Returns true when the name is one of the handler's commands (the call is then answered by it); false
// leaves the answer to the platform ("Command {} not found").
using CommandHandler = std::function<bool(App& app, PageCall& call)>;

}  // namespace corvanta::platform
