// Windows.

#include "platform/sim/sim_impl.h"

namespace corvanta::platform::sim {

Status SimBackend::create_window(const WindowOptions& options, const PageScripts& scripts) {
  std::lock_guard lock(m_impl->mutex);
  const std::string& label = options.spec.label;
  std::string href = options.spec.url ? std::string(options.spec.url->href()) : std::string();
  // The request is recorded before the duplicate check, so a create refused for its label still
  // passes through record; a failing record ends the call before anything is added.
  if (auto status = m_impl->record("window.create", label, href); !status) return status;
  if (m_impl->windows.contains(label))
    return make_error("a window with the label `" + label + "` already exists");
  SimWindow window;
  window.options = options;
  window.url = options.spec.url;
  // The start page counts as committed at once; its load events come from finish_load().
  if (window.url) window.document.committed(window.url->href());
  window.visible = options.spec.visible;
  // A hidden window never starts focused, whatever the focus option asks for.
  window.focused = options.spec.visible && options.spec.focus;
  m_impl->windows.emplace(label, std::move(window));
  // operator[] replaces any scripts still held under this label rather than keeping them.
  m_impl->scripts[label] = scripts;
  return {};
}

Status SimBackend::destroy_window(std::string_view label) {
  BackendHost* host = nullptr;
  {
    std::lock_guard lock(m_impl->mutex);
    Status status;
    // When window_op gives no window, the status it filled is returned and nothing is erased; the
    // erase below relies on the label having been found.
    if (!m_impl->window_op(status, "window.destroy", label)) return status;
    m_impl->windows.erase(m_impl->windows.find(label));
    m_impl->scripts.erase(std::string(label));
    // The host pointer is copied while the lock is held, so the callback below can run after the
    // mutex is released.
    host = m_impl->host;
  }
  // on_destroyed runs outside the lock, so a host that calls back into the backend does not wait
  // on the mutex this call held.
  if (host) host->on_destroyed(label);
  return {};
}

Status SimBackend::show_window(std::string_view label) {
  std::lock_guard lock(m_impl->mutex);
  Status status;
  if (auto* window = m_impl->window_op(status, "window.show", label)) window->visible = true;
  return status;
}

Status SimBackend::hide_window(std::string_view label) {
  std::lock_guard lock(m_impl->mutex);
  Status status;
  if (auto* window = m_impl->window_op(status, "window.hide", label)) {
    window->visible = false;
    // Hiding also drops focus, matching create_window, where a hidden window is never focused.
    window->focused = false;
  }
  return status;
}

Status SimBackend::unminimize_window(std::string_view label) {
  std::lock_guard lock(m_impl->mutex);
  Status status;
  if (auto* window = m_impl->window_op(status, "window.unminimize", label)) window->minimized = false;
  return status;
}

Status SimBackend::focus_window(std::string_view label) {
  std::lock_guard lock(m_impl->mutex);
  Status status;
  if (auto* window = m_impl->window_op(status, "window.focus", label)) {
    // Focus is exclusive: every window, this one included, is cleared before the target is set.
    for (auto& [other_label, other] : m_impl->windows) other.focused = false;
    window->focused = true;
  }
  return status;
}

Status SimBackend::request_attention(std::string_view label, std::optional<AttentionType> type) {
  // The detail is built before the lock is taken; an empty type is recorded as "none" and clears
  // the stored attention.
  std::string detail = !type ? "none" : *type == AttentionType::Critical ? "critical" : "informational";
  std::lock_guard lock(m_impl->mutex);
  Status status;
  if (auto* window = m_impl->window_op(status, "window.attention", label, std::move(detail))) {
    window->attention = type;
  }
  return status;
}

Status SimBackend::set_overlay_icon(std::string_view label, const std::optional<Image>& icon,
                                    std::optional<std::uint32_t> count) {
  // A 32 by 16 icon is recorded as "32x16"; no icon as "none".
  std::string detail =
      icon ? std::to_string(icon->width()) + "x" + std::to_string(icon->height()) : std::string("none");
  std::lock_guard lock(m_impl->mutex);
  Status status;
  if (auto* window = m_impl->window_op(status, "window.overlay", label, std::move(detail))) {
    window->overlay = icon;
    // The count is stored even when the icon is cleared, so the two are kept independently.
    window->overlay_count = count;
  }
  return status;
}

}  // namespace corvanta::platform::sim
