#pragma once
// The incoming-call window: one small frameless window in the bottom-right corner of the primary monitor's
// work area, reused for the next call, that takes no focus and asks for attention on the main window.

#include <optional>
#include <string>
#include <string_view>

#include "platform/app.h"
#include "src/windows/labels.h"

namespace corvanta::shell {

inline constexpr double incoming_call_width = 360;
inline constexpr double incoming_call_height = 176;

struct LogicalPosition {
  double x = 0;
  double y = 0;
  bool operator==(const LogicalPosition&) const = default;
};

// The top-left corner, in logical pixels and not rounded, of a w x h window 24 pixels from the right and
// 72 from the bottom of the monitor's work area (its full bounds when it reports none).
LogicalPosition corner_position(const platform::Monitor& monitor, double width, double height);

// corner_position on the primary monitor; nothing when the platform reports none.
std::optional<LogicalPosition> incoming_call_position(const platform::App& app, double width, double height);

// Loads the call's page in the incoming-call window (built when none is open, otherwise navigated and
// shown), records it and asks for attention on "main". Errors: "invalid call", "invalid path", or the
// window builder's text. Worker thread (a task); window operations are posted, not awaited.
Status show_incoming_call(const platform::App& app, const std::string& session_id);

// The page command: reads `sessionId` in a task, runs the body and answers from there.
void show_incoming_call_command(platform::App& app, platform::PageCall& call);

}  // namespace corvanta::shell
