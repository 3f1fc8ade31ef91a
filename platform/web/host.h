#pragma once
// Host parsing of the URL Standard: domains (through IDNA), IPv4, IPv6 and opaque hosts.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/web/url.h"

namespace corvanta::web {

// Parses input (bytes as written in the URL) and writes the serialized host. False on failure.
bool parse_host(std::string_view input, bool is_opaque, std::string& out, HostKind& kind);

// Domain to ASCII with beStrict false; nothing when the domain is not valid.
std::optional<std::string> domain_to_ascii(std::string_view utf8_domain);

std::optional<std::uint32_t> parse_ipv4(std::string_view input);
std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view input);
void serialize_ipv4(std::uint32_t address, std::string& out);
void serialize_ipv6(const std::array<std::uint16_t, 8>& address, std::string& out);

}  // namespace corvanta::web
