// Notifications and their permission.

#include "platform/sim/sim_impl.h"

namespace corvanta::platform::sim {

// Records the request's title under "notification.show"; the request is kept only on success, so a
// forced failure leaves the notification list unchanged.
Status SimBackend::show_notification(std::string_view identifier, const NativeNotification& request) {
  std::lock_guard lock(m_impl->mutex);
  if (auto status = m_impl->record("notification.show", identifier, request.title); !status) return status;
  m_impl->notifications.push_back(SimNotification{std::string(identifier), request});
  return {};
}

Result<std::string> SimBackend::notification_permission() {
  std::lock_guard lock(m_impl->mutex);
  // The current permission string is also logged as detail, so the log shows what each query
  // answered.
  if (auto status = m_impl->record("notification.permission", "", m_impl->permission); !status) {
    return std::move(status).take_error();
  }
  return m_impl->permission;
}

Result<std::string> SimBackend::request_notification_permission() {
  std::lock_guard lock(m_impl->mutex);
  // Asking for permission never changes the stored state; only set_notification_permission does.
  if (auto status = m_impl->record("notification.request_permission", "", m_impl->permission); !status) {
    return std::move(status).take_error();
  }
  return m_impl->permission;
}

}  // namespace corvanta::platform::sim
