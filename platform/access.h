#pragma once
// What the command bridge asks before any page call runs. The configuration supplies the real policy;
// the bridge only knows this interface.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/result.h"
#include "platform/web/url.h"

namespace corvanta::platform {

// Who is calling: taken from the platform's own records of the web view, never from the page.
struct CallSite {
  std::string_view window_label;
  std::string_view webview_label;
  const web::Url& page_url;
};

// Scope values a component applies to all of its commands.
struct ScopeValues {
  std::vector<nlohmann::json> allow;
  std::vector<nlohmann::json> deny;
};

// "Command <key> not allowed by ACL": the one text of a call that may not run, from the access list or the
// bridge.
inline std::string refusal_text(std::string_view key) {
  std::string text = "Command ";
  text.append(key).append(" not allowed by ACL");
  return text;
}

class AccessPolicy {
 public:
  virtual ~AccessPolicy() = default;
  // Ok when the call may run; otherwise the exact refusal text for the page
  // ("Command <key> not allowed by ACL").
  virtual Status admit(std::string_view key, const CallSite& site) const = 0;
  // The global scope of a component ("opener"), when the policy holds one.
  virtual std::optional<ScopeValues> global_scope(std::string_view component) const = 0;
};

}  // namespace corvanta::platform
