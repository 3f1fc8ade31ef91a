#pragma once
// The labels of the shell's windows, defined once: "main", "incoming-call" and the call and timer
// windows ("call-<id>", "timer-<id>").

#include <string_view>

namespace corvanta::shell {

inline constexpr std::string_view main_window_label = "main";
inline constexpr std::string_view incoming_call_label = "incoming-call";
inline constexpr std::string_view call_window_prefix = "call-";
inline constexpr std::string_view timer_window_prefix = "timer-";

// "incoming-call", or a label that begins with "call-" or "timer-".
constexpr bool is_secondary_window_label(std::string_view label) {
  return label == incoming_call_label || label.starts_with(call_window_prefix) ||
         label.starts_with(timer_window_prefix);
}

}  // namespace corvanta::shell
