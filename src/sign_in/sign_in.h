#pragma once
// Browser sign-in: a PKCE exchange (S256) whose first half runs in the system browser and whose second
// half comes back through the scheme's callback.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/app.h"
#include "platform/result.h"
#include "src/sign_in/pending_sign_in.h"

namespace corvanta::shell {

inline constexpr std::string_view handoff_path = "/desktop/handoff?challenge=";
inline constexpr std::string_view completion_path = "/auth/desktop";

// Unpadded base64url text of the bytes (43 characters for 32 bytes).
std::string encode_base64_url(std::span<const std::uint8_t, 32> bytes);

// The S256 challenge of a verifier: base64url of SHA-256 over its characters.
std::string pkce_challenge(std::string_view verifier);

// Stores a fresh verifier (replacing any earlier one), then opens the hand-off page with its challenge in
// the desktop's default browser. The verifier stays stored when the address or the browser fails.
// Main thread (a synchronous page command).
Status start_browser_sign_in(platform::App& app, PendingSignIn& pending);

// The page command: no arguments; answers null or the start's error text.
void start_browser_sign_in_command(platform::App& app, platform::PageCall& call);

// Takes the stored verifier out and, when there was one, loads the completion page with the code and the
// verifier in the main window; brings the main window forward in every case. Main thread.
void complete_browser_sign_in(const platform::App& app, std::string_view code);

}  // namespace corvanta::shell
