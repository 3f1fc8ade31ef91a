// Saved window state.

#include "platform/sim/sim_impl.h"

namespace corvanta::platform::sim {

namespace {

// Joins the set flags with commas in a fixed order: size and visible give "size,visible"; no flags
// give the empty string.
std::string flags_text(const WindowStateFlags& flags) {
  std::string out;
  auto add = [&out](bool on, const char* name) {
    if (!on) return;
    if (!out.empty()) out += ',';
    out += name;
  };
  add(flags.size, "size");
  add(flags.position, "position");
  add(flags.maximized, "maximized");
  add(flags.visible, "visible");
  add(flags.decorations, "decorations");
  add(flags.fullscreen, "fullscreen");
  return out;
}

}  // namespace

Status SimBackend::restore_window_state(std::string_view label, const WindowStateFlags& flags) {
  std::lock_guard lock(m_impl->mutex);
  Status status;
  // Only records the request with its flags against the label; no window field changes, and the
  // status from window_op is the whole result.
  m_impl->window_op(status, "window_state.restore", label, flags_text(flags));
  return status;
}

Status SimBackend::save_window_state(std::string_view label, const WindowStateFlags& flags) {
  std::lock_guard lock(m_impl->mutex);
  Status status;
  m_impl->window_op(status, "window_state.save", label, flags_text(flags));
  return status;
}

}  // namespace corvanta::platform::sim
