#pragma once
// The page scripts, embedded at build time from platform/core/scripts/*.js.

#include <string_view>

namespace corvanta::platform::scripts {
extern const std::string_view page_api;
extern const std::string_view link_click;
extern const std::string_view notifications;
}  // namespace corvanta::platform::scripts
