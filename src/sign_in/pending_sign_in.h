#pragma once
// The PKCE verifier of the browser sign-in in progress.

#include <mutex>
#include <optional>
#include <string>

namespace corvanta::shell {

struct PendingSignIn {
  std::mutex mutex;
  std::optional<std::string> verifier;
};

}  // namespace corvanta::shell
