// Single instance.

#include "platform/sim/sim_impl.h"

namespace corvanta::platform::sim {

// The detail is the working directory followed by each argument after a space: "dir" with args a
// and b gives "dir a b". A scripted failure returns its error; otherwise this returns the flag set
// by set_primary_instance, which is true by default.
Result<bool> SimBackend::acquire_single_instance(std::string_view identifier,
                                                 const std::vector<std::string>& args,
                                                 std::string_view working_directory) {
  std::lock_guard lock(m_impl->mutex);
  std::string detail(working_directory);
  for (const auto& arg : args) detail += ' ' + arg;
  if (auto status = m_impl->record("single_instance.acquire", identifier, std::move(detail)); !status) {
    return std::move(status).take_error();
  }
  return m_impl->primary;
}

}  // namespace corvanta::platform::sim
