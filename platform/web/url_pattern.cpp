/*
 * Compiles a URL pattern's constructor string into eight component strings and matches parsed URLs
 * against them. compile splits scheme, authority, path, query and fragment by hand, refuses any
 * syntax beyond literals and "*", and rewrites literal text the way a parsed URL serializes it, so
 * matches can compare each Url component with glob_match. A component the pattern leaves out
 * becomes "*". The port is compared as text instead: empty means the URL must carry no explicit
 * port.
 */
#include "platform/web/url_pattern.h"

#include "platform/web/glob.h"
#include "platform/web/host.h"
#include "platform/web/percent_encoding.h"

namespace corvanta::web {

namespace {

// Any byte of 0x80 or above counts, so ':' followed by a non-ASCII byte reads as a named group.
bool is_identifier_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// Text of the pattern syntax that this matcher does not implement; empty when the component is plain.
std::string unsupported_syntax(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    switch (c) {
      case '(':
      case ')':
        return "a regular expression group";
      case '{':
      case '}':
        return "a group";
      case '\\':
        return "an escape";
      case '+':
        return "a modifier";
      case ':':
        // A ':' before a digit, as in "host:8080", is not a named group and passes.
        if (i + 1 < text.size() && is_identifier_start(text[i + 1])) return "a named group";
        break;
      case '*':
        if (i + 1 < text.size() && text[i + 1] == '?') return "a modifier";
        break;
      default:
        break;
    }
  }
  return {};
}

// Literal runs are written as a URL would serialize them, so that they compare with parsed URLs.
std::string encode_literals(std::string_view text, EncodeSet set) {
  std::string out;
  for (char c : text) {
    // '*' stays raw so glob_match still sees it as a wildcard; every other byte goes through the
    // encode set.
    if (c == '*') {
      out.push_back('*');
    } else {
      append_percent_encoded(out, set, static_cast<unsigned char>(c));
    }
  }
  return out;
}

bool is_scheme_text(std::string_view s) {
  if (s == "*") return true;
  if (s.empty()) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    // The first character must be a letter, then letters, digits, '-' or '.'; "*" is accepted only
    // on its own, so "ht*p" is refused.
    const bool ok = alpha || (i > 0 && ((c >= '0' && c <= '9') || c == '-' || c == '.'));
    if (!ok) return false;
  }
  return true;
}

bool is_special(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
         scheme == "file";
}

}  // namespace

corvanta::Result<UrlPattern> UrlPattern::compile(std::string_view pattern) {
  auto fail = [pattern](std::string_view why) {
    return corvanta::make_error("URL pattern \"" + std::string(pattern) + "\": " + std::string(why));
  };
  UrlPattern result;
  result.m_source.assign(pattern);
  auto& comp = result.m_components;

  const auto colon = pattern.find(':');
  if (colon == std::string_view::npos) return fail("has no scheme (relative patterns are not supported)");
  std::string protocol(pattern.substr(0, colon));
  // Lowercased in ASCII so "HTTPS:" compares equal with a parsed URL's scheme.
  for (char& c : protocol) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  if (!is_scheme_text(protocol)) return fail("the scheme must be literal text or \"*\"");
  comp[Protocol] = protocol;
  std::string_view rest = pattern.substr(colon + 1);

  // Which later component is present decides whether the path, query and fragment are wildcards.
  bool has_authority = rest.size() >= 2 && rest[0] == '/' && rest[1] == '/';
  std::string_view authority;
  if (has_authority) {
    rest.remove_prefix(2);
    const auto end = rest.find_first_of("/?#");
    authority = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  }
  std::string_view path = rest, search, hash;
  bool has_search = false, has_hash = false;
  // '#' is split off first, so a '?' inside the fragment stays there: "/p#a?b" gives hash "a?b".
  if (const auto h = path.find('#'); h != std::string_view::npos) {
    hash = path.substr(h + 1);
    has_hash = true;
    path = path.substr(0, h);
  }
  if (const auto q = path.find('?'); q != std::string_view::npos) {
    search = path.substr(q + 1);
    has_search = true;
    path = path.substr(0, q);
  }

  // "*?" is the optional modifier, not the start of a query.
  if (pattern.find("*?") != std::string_view::npos) return fail("uses a modifier, which is not supported");
  for (std::string_view part : {authority, path, search, hash}) {
    const auto why = unsupported_syntax(part);
    if (!why.empty()) return fail("uses " + why + ", which is not supported");
  }

  // An origin is named exactly: credentials and port that the text leaves out must be absent.
  if (has_authority) {
    std::string_view host_port = authority;
    // The last '@' ends the userinfo; with no ':' the password stays empty and must match an empty
    // one.
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
      const auto userinfo = authority.substr(0, at);
      host_port = authority.substr(at + 1);
      const auto pc = userinfo.find(':');
      comp[Username] = encode_literals(userinfo.substr(0, pc), EncodeSet::Userinfo);
      if (pc != std::string_view::npos)
        comp[Password] = encode_literals(userinfo.substr(pc + 1), EncodeSet::Userinfo);
    }
    std::string_view host = host_port, port;
    const auto bracket = host_port.rfind(']');
    const auto pc = host_port.rfind(':');
    // Only a colon after the last ']' starts a port: "[::1]:8080" splits, "[::1]" stays whole.
    if (pc != std::string_view::npos && (bracket == std::string_view::npos || pc > bracket)) {
      host = host_port.substr(0, pc);
      port = host_port.substr(pc + 1);
    }
    if (host.empty()) return fail("has an empty host");
    if (host.find('*') == std::string_view::npos) {
      std::string serialized;
      HostKind kind;
      // A literal host is parsed as a URL host so its stored text matches what Url::host()
      // returns.
      if (!parse_host(host, !is_special(protocol), serialized, kind)) return fail("has an invalid host");
      comp[Hostname] = serialized;
    } else {
      std::string lowered;
      for (char c : host) {
        // A wildcard host cannot be host-parsed as a whole, so it is only lowercased, and
        // non-ASCII is refused.
        if (static_cast<unsigned char>(c) >= 0x80) return fail("mixes a wildcard with a non-ASCII host");
        lowered.push_back((c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c);
      }
      comp[Hostname] = lowered;
    }
    if (port != "*") {
      for (char c : port) {
        if (c < '0' || c > '9') return fail("has an invalid port");
      }
      // The length check keeps std::stoul to at most five digits; "99999" is then refused by the
      // range check.
      if (port.size() > 5 || (!port.empty() && std::stoul(std::string(port)) > 65535)) {
        return fail("has an invalid port");
      }
      std::string digits(port);
      while (digits.size() > 1 && digits[0] == '0') digits.erase(0, 1);
      const auto dp = default_port(protocol);
      if (!digits.empty() && dp && std::to_string(*dp) == digits) digits.clear();
      comp[Port] = digits;
    } else {
      comp[Port] = "*";
    }
  } else {
    comp[Username] = comp[Password] = comp[Hostname] = comp[Port] = "*";
  }

  const bool special = is_special(protocol);
  if (path.empty() || path == "/") {
    comp[Pathname] = "*";
  } else {
    comp[Pathname] =
        encode_literals(path, has_authority || path[0] == '/' ? EncodeSet::Path : EncodeSet::C0Control);
  }
  // A bare "?" with nothing after it is a wildcard, as is a missing query.
  comp[Search] = !has_search || search.empty()
                     ? "*"
                     : encode_literals(search, special ? EncodeSet::SpecialQuery : EncodeSet::Query);
  comp[Hash] = !has_hash || hash.empty() ? "*" : encode_literals(hash, EncodeSet::Fragment);
  return result;
}

bool UrlPattern::matches(const Url& url) const {
  const auto& c = m_components;
  if (!glob_match(c[Protocol], url.scheme())) return false;
  if (!glob_match(c[Username], url.username())) return false;
  if (!glob_match(c[Password], url.password())) return false;
  if (!glob_match(c[Hostname], url.host())) return false;
  if (c[Port] != "*") {
    const auto port = url.port();
    // "" requires no explicit port; other text must equal the decimal port, e.g. "8080" against
    // 8080.
    if (c[Port].empty() ? port.has_value() : (!port || std::to_string(*port) != c[Port])) return false;
  }
  if (!glob_match(c[Pathname], url.path())) return false;
  if (!glob_match(c[Search], url.query())) return false;
  return glob_match(c[Hash], url.fragment());
}

}  // namespace corvanta::web
