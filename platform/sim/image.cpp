// Images.

#include "platform/sim/sim_impl.h"

namespace corvanta::platform::sim {

// Logs the image's size as "WxH" under "image.check" and fails only when the test forced that
// operation name to fail.
Status SimBackend::check_image(const Image& image) {
  std::lock_guard lock(m_impl->mutex);
  return m_impl->record("image.check", "",
                        std::to_string(image.width()) + "x" + std::to_string(image.height()));
}

}  // namespace corvanta::platform::sim
