#pragma once
// What the UI process and the request guard in each web process must agree on. Both sides include this
// header and read addresses with the same URL parser, so the two never judge one address two ways.

#include <string>
#include <string_view>
#include <vector>

#include "platform/web/url.h"

namespace corvanta::platform::gtk::web_process {

// The guard's report of a top-level request it stopped, carrying the request's address: "(s)".
inline constexpr const char* top_level_message = "corvanta-top-level";
// Marks a load the UI process has allowed; the guard takes it off before the request leaves.
inline constexpr const char* approval_header = "X-Corvanta-Approved";
// The guard's start data: the home origins (as origin_key writes them) and the approval token.
inline constexpr const char* start_data_type = "(ass)";

// The origin a window's start address makes its home, as the web process is told it; empty when the
// address has no http(s) origin.
inline std::string origin_key(const web::Url& start) {
  if (start.scheme() != "http" && start.scheme() != "https") return {};
  return start.origin();
}

// Whether `url` (a blob: by the origin inside it) is of one of the home origins.
inline bool is_home(const web::Url& url, const std::vector<web::Url>& homes) {
  for (const auto& home : homes)
    if (web::same_origin(url, home)) return true;
  return false;
}

}  // namespace corvanta::platform::gtk::web_process
