// Opening addresses with the desktop's handler.

#include "platform/sim/sim_impl.h"

namespace corvanta::platform::sim {

Status SimBackend::open_url(std::string_view url) {
  std::lock_guard lock(m_impl->mutex);
  if (auto status = m_impl->record("opener.open", "", std::string(url)); !status) return status;
  m_impl->opened.emplace_back(url);
  return {};
}

}  // namespace corvanta::platform::sim
