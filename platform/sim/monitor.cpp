// The primary monitor.

#include "platform/sim/sim_impl.h"

namespace corvanta::platform::sim {

std::optional<Monitor> SimBackend::primary_monitor() {
  std::lock_guard lock(m_impl->mutex);
  return m_impl->monitor;
}

}  // namespace corvanta::platform::sim
