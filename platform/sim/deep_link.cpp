// Scheme registration.

#include "platform/sim/sim_impl.h"

namespace corvanta::platform::sim {

Status SimBackend::register_scheme(std::string_view scheme, std::string_view identifier) {
  std::lock_guard lock(m_impl->mutex);
  // The scheme joins the registered list only after recording succeeds, so a failed registration
  // leaves no trace there.
  if (auto status = m_impl->record("scheme.register", scheme, std::string(identifier)); !status)
    return status;
  m_impl->schemes.emplace_back(scheme);
  return {};
}

}  // namespace corvanta::platform::sim
