#pragma once
// A URL read the way the web engine reads it (WHATWG URL Standard). The record keeps one serialized
// string and the offsets of its components, so reading a component never copies.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvanta::web {

enum class HostKind : std::uint8_t { None, Domain, IPv4, IPv6, Opaque, Empty };

class Url {
 public:
  std::string_view href() const { return m_href; }
  std::string_view scheme() const { return slice(0, m_scheme_end); }
  std::string_view username() const { return slice(m_username_begin, m_username_end); }
  std::string_view password() const { return slice(m_password_begin, m_password_end); }
  // Serialized host: IPv6 in brackets, empty when there is none.
  std::string_view host() const { return slice(m_host_begin, m_host_end); }
  // Absent when the URL has no port or the port is the scheme's default.
  std::optional<std::uint16_t> port() const { return m_port; }
  // The explicit port, else the scheme's default port, else nothing.
  std::optional<std::uint16_t> port_or_default() const;
  std::string_view path() const { return slice(m_path_begin, m_path_end); }
  bool has_query() const { return m_query_begin != npos; }
  std::string_view query() const;
  bool has_fragment() const { return m_fragment_begin != npos; }
  std::string_view fragment() const;
  bool has_host() const { return m_host_kind != HostKind::None; }
  bool is_special() const { return m_special; }
  bool has_opaque_path() const { return m_opaque_path; }
  HostKind host_kind() const { return m_host_kind; }
  // Serialized origin; "null" for an opaque origin.
  std::string origin() const;

  friend bool operator==(const Url& a, const Url& b) { return a.m_href == b.m_href; }

 private:
  friend class UrlBuilder;
  Url() = default;
  static constexpr std::uint32_t npos = UINT32_MAX;

  std::string_view slice(std::uint32_t begin, std::uint32_t end) const {
    return std::string_view(m_href).substr(begin, end - begin);
  }

  std::string m_href;
  std::uint32_t m_scheme_end = 0;
  std::uint32_t m_username_begin = 0;
  std::uint32_t m_username_end = 0;
  std::uint32_t m_password_begin = 0;
  std::uint32_t m_password_end = 0;
  std::uint32_t m_host_begin = 0;
  std::uint32_t m_host_end = 0;
  std::uint32_t m_path_begin = 0;
  std::uint32_t m_path_end = 0;
  std::uint32_t m_query_begin = npos;     // first byte after '?'
  std::uint32_t m_fragment_begin = npos;  // first byte after '#'
  std::optional<std::uint16_t> m_port;
  HostKind m_host_kind = HostKind::None;
  bool m_special = false;
  bool m_opaque_path = false;
};

// Parses input against an optional base URL; nothing when the input is not a valid URL.
std::optional<Url> parse_url(std::string_view input, const Url* base = nullptr);

// Default port of a special scheme; nothing for "file" and for other schemes.
std::optional<std::uint16_t> default_port(std::string_view scheme);

// Whether two URLs are of the same origin: scheme, host and port alike, a port the URL does not name
// being its scheme's default. A blob: URL is of the origin of the http(s) URL inside it. An opaque origin
// (data:, about:, file:, a blob: of anything else, any other scheme) is the same as none. Allocates
// only to read a blob's inner URL.
bool same_origin(const Url& a, const Url& b);

// Whether a web engine loads documents of this scheme itself; the desktop opens the others.
bool engine_loads(std::string_view scheme);

}  // namespace corvanta::web
