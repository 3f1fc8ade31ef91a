#pragma once
// The verification of an update package: a minisign signature under the build's public key, bound to
// the version the feed offers. A pure function of its inputs. Internal to platform/ (and its tests,
// benchmark and fuzz target).

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace corvanta::platform::updater {

// The one trusted comment a package for `version` is signed with ("corvanta 1.2.0"): minisign signs it
// with the package, so the feed cannot present an older signed package under a newer version.
std::string package_trusted_comment(std::string_view version);

// Verifies `data` against a minisign signature with a minisign public key, both given as base64 of the
// files minisign writes: the key id, the signature in either of its algorithms ("Ed" over the data,
// "ED" over its BLAKE2b-512), the trusted comment's global signature, and that the trusted comment is
// exactly package_trusted_comment(version). Any thread.
Status verify_package(std::span<const std::uint8_t> data, std::string_view signature_base64,
                      std::string_view pubkey_base64, std::string_view version);

}  // namespace corvanta::platform::updater
