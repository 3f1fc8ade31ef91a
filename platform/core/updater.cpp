// The updater service, registered into the running application by the setup hook.

#include "platform/core/app_core.h"

namespace corvanta::platform {

std::shared_ptr<UpdaterService> AppCore::updater() const {
  std::lock_guard lock(m_mutex);
  return m_updater;
}

void AppCore::set_updater(std::shared_ptr<UpdaterService> updater) {
  std::lock_guard lock(m_mutex);
  m_updater = std::move(updater);
}

Status App::register_updater() {
  if (m_core->updater()) return {};
  if (!m_core->services.updater_factory) return make_error("the updater is not available in this build");
  const auto& plugins = m_core->context.settings.plugins;
  auto entry = plugins.find("updater");
  if (entry == plugins.end()) return make_error("the configuration has no updater settings");
  App self = *this;
  auto service = m_core->services.updater_factory(self, entry->second);
  if (!service) return std::move(service).take_error();
  m_core->set_updater(std::move(service.value()));
  return {};
}

std::shared_ptr<UpdaterService> App::updater() const {
  return m_core->updater();
}

}  // namespace corvanta::platform
