#pragma once
// The JSON value type of the platform API.

#include <nlohmann/json.hpp>

namespace corvanta::platform {

using Json = nlohmann::json;

}  // namespace corvanta::platform
