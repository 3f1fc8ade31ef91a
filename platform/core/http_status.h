#pragma once
// HTTP status codes as people read them. Internal to platform/ (and its tests).

#include <string>

namespace corvanta::platform::updater {

// "404 Not Found": the code and the standard reason phrase (the code alone when it has none).
std::string status_text(long code);

}  // namespace corvanta::platform::updater
