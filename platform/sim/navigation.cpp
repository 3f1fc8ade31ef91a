// The top-level navigation of a simulated window: the loads the platform asks for, and the address on screen.

#include "platform/sim/sim_impl.h"

namespace corvanta::platform::sim {

Status SimBackend::navigate_window(std::string_view label, const web::Url& url) {
  BackendHost* host = nullptr;
  {
    std::lock_guard lock(m_impl->mutex);
    Status status;
    auto* window = m_impl->window_op(status, "window.navigate", label, std::string(url.href()));
    if (!window) return status;
    // A load the platform asks for commits at once here: a new document, without the hooks' events.
    window->url = url;
    window->loading.reset();
    window->document.committed(url.href());
    host = m_impl->host;
  }
  if (host) host->on_page_committed(label);
  return {};
}

std::optional<web::Url> SimBackend::window_url(std::string_view label) {
  std::lock_guard lock(m_impl->mutex);
  auto it = m_impl->windows.find(label);
  if (it == m_impl->windows.end()) return std::nullopt;
  return it->second.url;
}

}  // namespace corvanta::platform::sim
