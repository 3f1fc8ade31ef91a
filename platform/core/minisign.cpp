/*
 * Verifies an update package against a minisign signature and public key, each given as the base64
 * of a whole minisign file. The key and signature files are parsed into fixed-size records and
 * their key ids are compared. Then the Ed25519 signature is checked over the data, or over its
 * BLAKE2b digest for prehashed signatures, and the global signature is checked over that signature
 * plus the trusted comment. Only after both pass is the comment compared with "corvanta
 * <version>". Before any libsodium call, sodium_ready makes sure sodium_init has run once.
 */
#include "platform/core/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "platform/web/base64.h"

namespace corvanta::platform::updater {

namespace {

bool sodium_ready() {
  // The function-local static runs sodium_init only once, even across threads; sodium_init returns
  // 1 when the library is already set up, so any result of zero or more counts as ready.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// A minisign file's contents are base64 too; an empty text is no file.
std::optional<std::vector<std::uint8_t>> decode(std::string_view text) {
  if (text.empty()) return std::nullopt;
  return web::decode_base64(text);
}

// The lines of a minisign file: each ends in a line feed, the last one's may be missing.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  // For example, "a\nb\n" and "a\nb" both give {"a", "b"}, while "a\n\nb" gives {"a", "", "b"}: a
  // final line feed adds no empty line.
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    if (end == std::string_view::npos) {
      lines.push_back(text);
      break;
    }
    lines.push_back(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
  return lines;
}

constexpr std::string_view untrusted_prefix = "untrusted comment: ";
constexpr std::string_view trusted_prefix = "trusted comment: ";
constexpr std::string_view comment_product = "corvanta ";

// The decoded key line is 2 algorithm bytes, 8 key-id bytes, then the 32-byte Ed25519 key.
struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> key{};
};

// Filled by read_signature: prehashed comes from the algorithm bytes, trusted_comment is the text
// after its prefix, and global_signature signs the signature bytes followed by that comment.
struct Signature {
  bool prehashed = false;
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, crypto_sign_BYTES> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, crypto_sign_BYTES> global_signature{};
};

std::string hex_id(const std::array<std::uint8_t, 8>& id) {
  // minisign prints the id as a little-endian number.
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  // Walks the bytes from last to first, so ids stored as 01 02 03 04 05 06 07 08 print as
  // "0807060504030201".
  for (std::size_t i = id.size(); i-- > 0;) {
    out += digits[id[i] >> 4];
    out += digits[id[i] & 0xF];
  }
  return out;
}

Result<PublicKey> read_public_key(std::string_view base64) {
  auto file = decode(base64);
  if (!file) return make_error("the public key is not valid base64");
  std::string_view text(reinterpret_cast<const char*>(file->data()), file->size());
  auto lines = split_lines(text);
  // Exactly two lines, the untrusted comment and the base64 key; an extra blank line makes three
  // and is refused.
  if (lines.size() != 2 || !lines[0].starts_with(untrusted_prefix))
    return make_error("the public key is not a minisign public-key file");
  auto raw = decode(lines[1]);
  if (!raw || raw->size() != 2 + 8 + crypto_sign_PUBLICKEYBYTES)
    return make_error("the public key is not a minisign public key");
  if ((*raw)[0] != 'E' || (*raw)[1] != 'd') return make_error("the public key is not an Ed25519 key");
  PublicKey key;
  std::copy_n(raw->begin() + 2, 8, key.key_id.begin());
  std::copy_n(raw->begin() + 10, crypto_sign_PUBLICKEYBYTES, key.key.begin());
  return key;
}

Result<Signature> read_signature(std::string_view base64) {
  auto file = decode(base64);
  if (!file) return make_error("the signature is not valid base64");
  std::string_view text(reinterpret_cast<const char*>(file->data()), file->size());
  auto lines = split_lines(text);
  // Four lines in order: untrusted comment, signature, trusted comment, and the global signature
  // over the trusted comment.
  if (lines.size() != 4 || !lines[0].starts_with(untrusted_prefix) || !lines[2].starts_with(trusted_prefix))
    return make_error("the signature is not a minisign signature file");
  auto raw = decode(lines[1]);
  if (!raw || raw->size() != 2 + 8 + crypto_sign_BYTES)
    return make_error("the signature line cannot be read");
  Signature sig;
  // "Ed" signs the data itself; "ED" signs its BLAKE2b digest; any other pair is refused.
  if ((*raw)[0] == 'E' && (*raw)[1] == 'd')
    sig.prehashed = false;
  else if ((*raw)[0] == 'E' && (*raw)[1] == 'D')
    sig.prehashed = true;
  else
    return make_error("the signature uses an unknown algorithm");
  std::copy_n(raw->begin() + 2, 8, sig.key_id.begin());
  std::copy_n(raw->begin() + 10, crypto_sign_BYTES, sig.signature.begin());
  sig.trusted_comment = std::string(lines[2].substr(trusted_prefix.size()));
  auto global = decode(lines[3]);
  if (!global || global->size() != crypto_sign_BYTES)
    return make_error("the trusted comment's signature cannot be read");
  std::copy(global->begin(), global->end(), sig.global_signature.begin());
  return sig;
}

}  // namespace

// For example, version "1.2.0" gives "corvanta 1.2.0".
std::string package_trusted_comment(std::string_view version) {
  return std::string(comment_product) + std::string(version);
}

Status verify_package(std::span<const std::uint8_t> data, std::string_view signature_base64,
                      std::string_view pubkey_base64, std::string_view version) {
  if (!sodium_ready()) return make_error("the signature library cannot start");
  auto key = read_public_key(pubkey_base64);
  if (!key) return std::move(key).take_error();
  auto sig = read_signature(signature_base64);
  if (!sig) return std::move(sig).take_error();
  // Comparing ids first gives a clear error, naming both ids in hex, before any signature is
  // checked.
  if (sig->key_id != key->key_id)
    return make_error("the package is signed with another key (" + hex_id(sig->key_id) + ", expected " +
                      hex_id(key->key_id) + ")");

  // Starts at a failing value; crypto_sign_verify_detached returns 0 only when the signature
  // matches.
  int verified = -1;
  if (sig->prehashed) {
    // crypto_generichash_BYTES_MAX is 64, so the digest is the full-length BLAKE2b hash of the
    // package.
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0);
    verified =
        crypto_sign_verify_detached(sig->signature.data(), digest.data(), digest.size(), key->key.data());
  } else {
    verified = crypto_sign_verify_detached(sig->signature.data(), data.data(), data.size(), key->key.data());
  }
  if (verified != 0) return make_error("the package's signature does not match");

  // Because the global signature covers the signature bytes followed by the comment, neither can
  // be swapped without the signer's key.
  std::vector<std::uint8_t> global(sig->signature.begin(), sig->signature.end());
  global.insert(global.end(), sig->trusted_comment.begin(), sig->trusted_comment.end());
  if (crypto_sign_verify_detached(sig->global_signature.data(), global.data(), global.size(),
                                  key->key.data()) != 0)
    return make_error("the signature's trusted comment does not match");

  // Only now is the comment the signer's: it must name the version on offer.
  const std::string& comment = sig->trusted_comment;
  // The match must be exact: for offered "1.2.0", "corvanta 1.2.0" passes, "corvanta 1.1.9" gets
  // the other-version error, and a comment without the "corvanta " prefix gets the no-version
  // error.
  if (comment == package_trusted_comment(version)) return {};
  if (comment.starts_with(comment_product))
    return make_error("the package is signed for version " + comment.substr(comment_product.size()) +
                      ", not for the offered " + std::string(version));
  return make_error("the package's signature names no version (trusted comment \"" + comment +
                    "\", expected \"" + package_trusted_comment(version) + "\")");
}

}  // namespace corvanta::platform::updater
