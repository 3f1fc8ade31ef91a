// Launch at login.

#include "platform/sim/sim_impl.h"

namespace corvanta::platform::sim {

// A failed record of "autostart.query" is passed up as the error. Otherwise the stored
// Result<bool> is returned, which a test may have set to an error.
Result<bool> SimBackend::autostart_enabled() {
  std::lock_guard lock(m_impl->mutex);
  if (auto status = m_impl->record("autostart.query", "", ""); !status) return std::move(status).take_error();
  return m_impl->autostart;
}

Status SimBackend::set_autostart(bool enabled, const std::vector<std::string>& args) {
  std::lock_guard lock(m_impl->mutex);
  std::string detail = enabled ? "on" : "off";
  // The detail is "on" or "off" followed by each argument after a space, e.g. enabling with
  // {"--hidden"} logs "on --hidden".
  for (const auto& arg : args) detail += ' ' + arg;
  if (auto status = m_impl->record("autostart.set", "", std::move(detail)); !status) return status;
  m_impl->autostart = enabled;
  return {};
}

}  // namespace corvanta::platform::sim
