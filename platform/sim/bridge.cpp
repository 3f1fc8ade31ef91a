// Messages to a simulated page, kept for the test to read.

#include "platform/sim/sim_impl.h"

namespace corvanta::platform::sim {

Status SimBackend::deliver_to_page(std::string_view label, std::string_view message) {
  std::lock_guard lock(m_impl->mutex);
  Status status;
  if (auto* window = m_impl->window_op(status, "page.deliver", label, std::string(message))) {
    window->delivered.emplace_back(message);
  }
  return status;
}

}  // namespace corvanta::platform::sim
