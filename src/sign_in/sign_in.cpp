#include "src/sign_in/sign_in.h"

#include <sodium.h>

#include <array>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/web/form_urlencoded.h"
#include "platform/web/url.h"
#include "src/commands/dispatch.h"
#include "src/windows/main_window.h"

namespace corvanta::shell {

std::string encode_base64_url(std::span<const std::uint8_t, 32> bytes) {
  constexpr int variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
  // The encoded length counts the terminating NUL that libsodium writes.
  std::string text(sodium_base64_ENCODED_LEN(bytes.size(), variant), '\0');
  sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), variant);
  text.pop_back();
  return text;
}

std::string pkce_challenge(std::string_view verifier) {
  std::array<std::uint8_t, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size());
  return encode_base64_url(digest);
}

Status start_browser_sign_in(platform::App& app, PendingSignIn& pending) {
  // Sets up libsodium's generator once; without a working random source there is no safe verifier.
  if (sodium_init() < 0) return make_error("sign-in is unavailable");
  std::array<std::uint8_t, 32> random{};
  randombytes_buf(random.data(), random.size());
  std::string verifier = encode_base64_url(random);
  const std::string challenge = pkce_challenge(verifier);
  {
    // Held only to swap the value: never across the browser.
    std::lock_guard lock(pending.mutex);
    pending.verifier = std::move(verifier);
  }
  auto address = workspace_url(std::string(handoff_path) + challenge);
  if (!address) return make_error("invalid sign-in address");
  return app.opener().open_url(address->href());
}

void start_browser_sign_in_command(platform::App& app, platform::PageCall& call) {
  answer(call, start_browser_sign_in(app, *app.state<PendingSignIn>()));
}

void complete_browser_sign_in(const platform::App& app, std::string_view code) {
  std::optional<std::string> verifier;
  if (auto pending = app.state<PendingSignIn>()) {
    std::lock_guard lock(pending->mutex);
    verifier = std::exchange(pending->verifier, std::nullopt);
  }
  auto window = app.get_window(main_window_label);
  auto address = workspace_url(completion_path);
  if (verifier && window && address) {
    // The serializer escapes whatever the code holds, so it cannot add pairs of its own.
    std::string text(address->href());
    text += '?';
    text += web::form_urlencode({{"code", std::string(code)}, {"verifier", *verifier}});
    if (auto url = web::parse_url(text)) (void)window->navigate(*url);
  }
  reveal_main_window(app);
}

}  // namespace corvanta::shell
