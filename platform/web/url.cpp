/*
 * Parses URL strings into Url objects with the state machine of the URL Standard and derives
 * origins from them. parse_url trims and cleans the input, and Parser::run walks it one byte at a
 * time through State, writing components into a Record. UrlBuilder::build then writes that record
 * as one href string and stores 32-bit offsets for each component, which the Url accessors slice.
 * A relative input copies components from the base Url as the states reach them. Host text goes to
 * parse_host, and paths, queries and fragments are percent-encoded with the sets of
 * percent_encoding.h.
 */
#include "platform/web/url.h"

#include <array>
#include <cstring>
#include <string>

#include "platform/web/host.h"
#include "platform/web/percent_encoding.h"

namespace corvanta::web {

// Switches on the length before comparing. Any scheme without a default port, file included, gets
// nothing, and this table also decides which schemes are special and which have tuple origins.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
  switch (scheme.size()) {
    case 2:
      if (scheme == "ws") return 80;
      break;
    case 3:
      if (scheme == "ftp") return 21;
      if (scheme == "wss") return 443;
      break;
    case 4:
      if (scheme == "http") return 80;
      break;
    case 5:
      if (scheme == "https") return 443;
      break;
    default:
      break;
  }
  return std::nullopt;
}

namespace {

// Special means a scheme with a default port, or file.
bool is_special_scheme(std::string_view scheme) {
  return default_port(scheme).has_value() || scheme == "file";
}

bool is_alpha(int c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(int c) {
  return c >= '0' && c <= '9';
}
// Lowers ASCII letters only; other bytes, UTF-8 included, pass unchanged.
char to_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}
bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(s[0]) && s[1] == ':';
}
bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_alpha(s[0]) || (s[1] != ':' && s[1] != '|')) return false;
  if (s.size() == 2) return true;
  const char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

// Segments are tested after percent-encoding, so "%2e" and "%2E" count as dots.
bool is_single_dot(std::string_view s) {
  return s == "." || (s.size() == 3 && s[0] == '%' && s[1] == '2' && to_lower(s[2]) == 'e');
}
bool is_double_dot(std::string_view s) {
  switch (s.size()) {
    case 2:
      return s == "..";
    case 4: {
      const bool a = s[0] == '.' && s[1] == '%' && s[2] == '2' && to_lower(s[3]) == 'e';
      const bool b = s[0] == '%' && s[1] == '2' && to_lower(s[2]) == 'e' && s[3] == '.';
      return a || b;
    }
    case 6:
      return s[0] == '%' && s[1] == '2' && to_lower(s[2]) == 'e' && s[3] == '%' && s[4] == '2' &&
             to_lower(s[5]) == 'e';
    default:
      return false;
  }
}

// The URL record while it is being built; the path is kept serialized ("/a/b"), an empty
// string being the empty list of segments.
struct Record {
  std::string scheme;
  std::string username;
  std::string password;
  std::string host;
  // None means the URL has no authority, and UrlBuilder then writes no "//".
  HostKind host_kind = HostKind::None;
  // Set only for a port other than the scheme's default.
  std::optional<std::uint16_t> port;
  std::string path;
  std::string query;
  std::string fragment;
  // Kept apart from query so that a query written as just "?" is not lost.
  bool has_query = false;
  bool has_fragment = false;
  bool opaque_path = false;
  bool special = false;

  // Each stored segment begins with "/", so the count of slashes is the count of segments: "" has
  // none and "/" has one empty segment.
  std::size_t path_segments() const {
    std::size_t n = 0;
    for (char c : path) n += c == '/';
    return n;
  }
  // Drops the last segment, so "/a/b" becomes "/a" and "/a" becomes "". A file path that holds
  // only a normalized drive letter, "/C:", is kept.
  void shorten_path() {
    if (path.empty()) return;
    const auto last = path.rfind('/');
    if (scheme == "file" && last == 0 &&
        is_normalized_windows_drive_letter(std::string_view(path).substr(1))) {
      return;
    }
    path.erase(last);
  }
  void copy_authority(const Url& base) {
    username.assign(base.username());
    password.assign(base.password());
    host.assign(base.host());
    host_kind = base.host_kind();
    port = base.port();
  }
};

// Returned by at() for positions past either end of the input. Bytes are read as 0 to 255, so it
// cannot collide with one.
constexpr int kEof = -1;

class Parser {
 public:
  // Holds views only, so the input and the base must outlive the parser; the base may be null.
  Parser(std::string_view input, const Url* base) : m_in(input), m_base(base) {}

  bool run(Record& url);

 private:
  // Negative positions also give kEof, which happens right after a state rewinds p to -1.
  int at(std::ptrdiff_t i) const {
    return i >= 0 && static_cast<std::size_t>(i) < m_in.size() ? static_cast<unsigned char>(m_in[i]) : kEof;
  }
  std::string_view remaining_after(std::ptrdiff_t i) const {
    const auto start = static_cast<std::size_t>(i + 1);
    return start < m_in.size() ? m_in.substr(start) : std::string_view();
  }
  std::string_view from(std::ptrdiff_t i) const {
    const auto start = static_cast<std::size_t>(i);
    return start < m_in.size() ? m_in.substr(start) : std::string_view();
  }

  std::string_view m_in;
  const Url* m_base;
};

enum class State {
  SchemeStart,
  Scheme,
  NoScheme,
  SpecialRelativeOrAuthority,
  PathOrAuthority,
  Relative,
  RelativeSlash,
  SpecialAuthoritySlashes,
  SpecialAuthorityIgnoreSlashes,
  Authority,
  Host,
  Port,
  File,
  FileSlash,
  FileHost,
  PathStart,
  Path,
  OpaquePath,
  Query,
  Fragment,
};

// Returns false on any failure. A state that does --p makes the next pass read the same byte in
// the new state, and a state that does ++p also consumes the byte after the current one.
bool Parser::run(Record& url) {
  State state = State::SchemeStart;
  std::ptrdiff_t p = 0;
  std::ptrdiff_t buffer_begin = 0;  // authority, host and port states read the input in place
  std::string buffer;               // path segment, already percent-encoded
  bool at_sign_seen = false;
  bool inside_brackets = false;
  bool password_token_seen = false;
  const Url* base = m_base;

  for (;; ++p) {
    const int c = at(p);
    switch (state) {
      case State::SchemeStart:
        // A scheme must start with a letter; otherwise the whole input is read again as a
        // schemeless one.
        if (is_alpha(c)) {
          buffer_begin = p;
          state = State::Scheme;
        } else {
          state = State::NoScheme;
          --p;
        }
        break;

      case State::Scheme:
        if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
          // keep reading
        } else if (c == ':') {
          // A scheme always starts the input, so the scheme is everything before the colon,
          // lowercased.
          url.scheme.assign(m_in.substr(0, static_cast<std::size_t>(p)));
          for (char& ch : url.scheme) ch = to_lower(ch);
          url.special = is_special_scheme(url.scheme);
          if (url.scheme == "file") {
            state = State::File;
          } else if (url.special && base && base->scheme() == url.scheme) {
            state = State::SpecialRelativeOrAuthority;
          } else if (url.special) {
            state = State::SpecialAuthoritySlashes;
          } else if (at(p + 1) == '/') {
            state = State::PathOrAuthority;
            ++p;
          } else {
            url.opaque_path = true;
            state = State::OpaquePath;
          }
        } else {
          state = State::NoScheme;
          // This was not a scheme after all, so p becomes -1 and the loop's ++p restarts NoScheme
          // at the first byte.
          p = -1;
        }
        break;

      case State::NoScheme:
        // Schemeless input needs a base. Against a base with an opaque path only a fragment-only
        // input such as "#x" is allowed, and it keeps the base path and query.
        if (!base || (base->has_opaque_path() && c != '#')) return false;
        if (base->has_opaque_path() && c == '#') {
          url.scheme.assign(base->scheme());
          url.special = base->is_special();
          url.path.assign(base->path());
          url.opaque_path = true;
          url.has_query = base->has_query();
          url.query.assign(base->query());
          url.has_fragment = true;
          state = State::Fragment;
        } else if (base->scheme() != "file") {
          state = State::Relative;
          --p;
        } else {
          state = State::File;
          --p;
        }
        break;

      case State::SpecialRelativeOrAuthority:
        if (c == '/' && at(p + 1) == '/') {
          state = State::SpecialAuthorityIgnoreSlashes;
          ++p;
        } else {
          state = State::Relative;
          --p;
        }
        break;

      case State::PathOrAuthority:
        if (c == '/') {
          state = State::Authority;
          buffer_begin = p + 1;
        } else {
          state = State::Path;
          --p;
        }
        break;

      case State::Relative:
        // The scheme always comes from the base. The rest of the base is copied unless the input
        // starts its own authority or path with a slash.
        url.scheme.assign(base->scheme());
        url.special = base->is_special();
        if (c == '/' || (url.special && c == '\\')) {
          state = State::RelativeSlash;
        } else {
          url.copy_authority(*base);
          url.path.assign(base->path());
          url.has_query = base->has_query();
          url.query.assign(base->query());
          // Input "?q" replaces the query, "#f" keeps the base query and adds a fragment, and an
          // empty input keeps the base without its fragment.
          if (c == '?') {
            url.has_query = true;
            url.query.clear();
            state = State::Query;
          } else if (c == '#') {
            url.has_fragment = true;
            state = State::Fragment;
          } else if (c != kEof) {
            url.has_query = false;
            url.query.clear();
            url.shorten_path();
            state = State::Path;
            --p;
          }
        }
        break;

      case State::RelativeSlash:
        // For special schemes a second slash or backslash leads to the authority. A single slash
        // takes the base authority, and the Path state adds the leading slash back, so "/x"
        // becomes path "/x".
        if (url.special && (c == '/' || c == '\\')) {
          state = State::SpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state = State::Authority;
          buffer_begin = p + 1;
        } else {
          url.copy_authority(*base);
          state = State::Path;
          --p;
        }
        break;

      case State::SpecialAuthoritySlashes:
        // The two slashes are optional: "http:example.com" re-reads "e" and still reaches the
        // authority.
        if (c == '/' && at(p + 1) == '/') {
          ++p;
        } else {
          --p;
        }
        state = State::SpecialAuthorityIgnoreSlashes;
        break;

      case State::SpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state = State::Authority;
          // Authority text is not copied; buffer_begin marks its start in the input, and later
          // states slice it from there.
          buffer_begin = p;
          --p;
        }
        break;

      case State::Authority:
        if (c == '@') {
          std::string_view part =
              m_in.substr(static_cast<std::size_t>(buffer_begin), static_cast<std::size_t>(p - buffer_begin));
          if (at_sign_seen) (password_token_seen ? url.password : url.username).append("%40");
          at_sign_seen = true;
          for (char ch : part) {
            if (ch == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            append_percent_encoded(password_token_seen ? url.password : url.username, EncodeSet::Userinfo,
                                   static_cast<unsigned char>(ch));
          }
          buffer_begin = p + 1;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (url.special && c == '\\')) {
          if (at_sign_seen && p == buffer_begin) return false;
          p = buffer_begin - 1;
          state = State::Host;
        }
        break;

      case State::Host:
        // A colon inside brackets belongs to an IPv6 address, so "[::1]:8080" splits only at the
        // colon after "]".
        if (c == ':' && !inside_brackets) {
          // An empty host before a port fails for every scheme.
          if (p == buffer_begin) return false;
          const auto text =
              m_in.substr(static_cast<std::size_t>(buffer_begin), static_cast<std::size_t>(p - buffer_begin));
          if (!parse_host(text, !url.special, url.host, url.host_kind)) return false;
          buffer_begin = p + 1;
          state = State::Port;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (url.special && c == '\\')) {
          if (url.special && p == buffer_begin) return false;
          const auto text =
              m_in.substr(static_cast<std::size_t>(buffer_begin), static_cast<std::size_t>(p - buffer_begin));
          if (!parse_host(text, !url.special, url.host, url.host_kind)) return false;
          state = State::PathStart;
          --p;
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
        }
        break;

      case State::Port:
        if (is_digit(c)) {
          // keep reading
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (url.special && c == '\\')) {
          if (p != buffer_begin) {
            std::uint32_t value = 0;
            for (auto i = buffer_begin; i < p; ++i) {
              value = value * 10 + static_cast<std::uint32_t>(m_in[static_cast<std::size_t>(i)] - '0');
              if (value > 65535) return false;
            }
            const auto port = static_cast<std::uint16_t>(value);
            if (default_port(url.scheme) != port) url.port = port;
          }
          state = State::PathStart;
          --p;
        } else {
          // Any other byte in a port, as in "h:8a", fails.
          return false;
        }
        break;

      case State::File:
        // Reached from "file:" and from schemeless input against a file base; the host starts
        // empty.
        url.scheme = "file";
        url.special = true;
        url.host.clear();
        url.host_kind = HostKind::Empty;
        if (c == '/' || c == '\\') {
          state = State::FileSlash;
        } else if (base && base->scheme() == "file") {
          url.host.assign(base->host());
          url.host_kind = base->host_kind();
          url.path.assign(base->path());
          url.has_query = base->has_query();
          url.query.assign(base->query());
          if (c == '?') {
            url.has_query = true;
            url.query.clear();
            state = State::Query;
          } else if (c == '#') {
            url.has_fragment = true;
            state = State::Fragment;
          } else if (c != kEof) {
            url.has_query = false;
            url.query.clear();
            if (!starts_with_windows_drive_letter(from(p))) {
              url.shorten_path();
            } else {
              url.path.clear();
            }
            state = State::Path;
            --p;
          }
        } else {
          state = State::Path;
          --p;
        }
        break;

      case State::FileSlash:
        if (c == '/' || c == '\\') {
          state = State::FileHost;
          buffer_begin = p + 1;
        } else {
          if (base && base->scheme() == "file") {
            url.host.assign(base->host());
            url.host_kind = base->host_kind();
            const auto base_path = base->path();
            if (!starts_with_windows_drive_letter(from(p)) && base_path.size() >= 3) {
              const auto first = base_path.substr(1, base_path.find('/', 1) - 1);
              if (is_normalized_windows_drive_letter(first)) {
                url.path.push_back('/');
                url.path.append(first);
              }
            }
          }
          state = State::Path;
          --p;
        }
        break;

      case State::FileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          const auto text =
              m_in.substr(static_cast<std::size_t>(buffer_begin), static_cast<std::size_t>(p - buffer_begin));
          // The delimiter is rewound first, so whichever state comes next reads it.
          --p;
          if (is_windows_drive_letter(text)) {
            // The drive letter is not a host: it becomes the first path segment.
            buffer.assign(text);
            state = State::Path;
          } else if (text.empty()) {
            url.host.clear();
            url.host_kind = HostKind::Empty;
            state = State::PathStart;
          } else {
            if (!parse_host(text, !url.special, url.host, url.host_kind)) return false;
            // "localhost" is stored as the empty host.
            if (url.host == "localhost") {
              url.host.clear();
              url.host_kind = HostKind::Empty;
            }
            state = State::PathStart;
          }
        }
        break;

      case State::PathStart:
        // Path segments add their own leading slash, so one leading slash or backslash is consumed
        // here and any other byte is re-read.
        if (url.special) {
          state = State::Path;
          if (c != '/' && c != '\\') --p;
        } else if (c == '?') {
          url.has_query = true;
          state = State::Query;
        } else if (c == '#') {
          url.has_fragment = true;
          state = State::Fragment;
        } else if (c != kEof) {
          state = State::Path;
          if (c != '/') --p;
        }
        break;

      case State::Path:
        if (c == kEof || c == '/' || (url.special && c == '\\') || c == '?' || c == '#') {
          const bool slash = c == '/' || (url.special && c == '\\');
          // At a segment end, ".." removes the previous segment and "." adds nothing. Either adds
          // a trailing "/" when no slash follows, so "/a/b/.." gives "/a/" and "/a/." gives "/a/".
          if (is_double_dot(buffer)) {
            url.shorten_path();
            if (!slash) url.path.push_back('/');
          } else if (is_single_dot(buffer)) {
            if (!slash) url.path.push_back('/');
          } else {
            // A drive letter written "C|" becomes "C:" when it is the first segment of a file
            // path.
            if (url.scheme == "file" && url.path.empty() && is_windows_drive_letter(buffer)) buffer[1] = ':';
            url.path.push_back('/');
            url.path.append(buffer);
          }
          buffer.clear();
          if (c == '?') {
            url.has_query = true;
            state = State::Query;
          } else if (c == '#') {
            url.has_fragment = true;
            state = State::Fragment;
          }
        } else {
          // Bytes are percent-encoded as they are read, so the dot tests above see the encoded
          // segment.
          append_percent_encoded(buffer, EncodeSet::Path, static_cast<unsigned char>(c));
        }
        break;

      case State::OpaquePath:
        if (c == '?') {
          url.has_query = true;
          state = State::Query;
        } else if (c == '#') {
          url.has_fragment = true;
          state = State::Fragment;
        } else if (c != kEof) {
          // An opaque path is kept as one string; only C0 controls, 0x7F and non-ASCII bytes are
          // encoded.
          append_percent_encoded(url.path, EncodeSet::C0Control, static_cast<unsigned char>(c));
        }
        break;

      case State::Query: {
        // Read up to the fragment in one step.
        const auto rest = from(p);
        const auto hash = rest.find('#');
        append_percent_encoded(url.query, url.special ? EncodeSet::SpecialQuery : EncodeSet::Query,
                               rest.substr(0, hash));
        if (hash == std::string_view::npos) return true;
        // p lands on the "#", and the loop's ++p moves past it, so the fragment starts after it.
        p += static_cast<std::ptrdiff_t>(hash);
        url.has_fragment = true;
        state = State::Fragment;
        break;
      }

      case State::Fragment:
        // The fragment runs to the end of the input, so parsing ends here.
        append_percent_encoded(url.fragment, EncodeSet::Fragment, from(p));
        return true;
    }
    // Parsing also ends when kEof is read at the true end. A state that rewound p at the end
    // instead sees kEof again in the state that follows.
    if (c == kEof && p >= static_cast<std::ptrdiff_t>(m_in.size())) return true;
  }
}

// Space and every byte below it; these are trimmed from both ends.
bool is_c0_or_space(char c) {
  return static_cast<unsigned char>(c) <= 0x20;
}
bool is_tab_or_newline(char c) {
  return c == '\t' || c == '\n' || c == '\r';
}

}  // namespace

class UrlBuilder {
 public:
  // Writes the scheme and ":", then, when there is a host, "//", optional userinfo with "@", the
  // host and ":port", then the path, "?query" and "#fragment". Offsets exclude the delimiters.
  // Absent userinfo and host get begin equal to end at their place, so their accessors give empty
  // views.
  static Url build(Record& r) {
    Url u;
    std::string& h = u.m_href;
    h.reserve(r.scheme.size() + r.username.size() + r.password.size() + r.host.size() + r.path.size() +
              r.query.size() + r.fragment.size() + 16);
    h.append(r.scheme);
    u.m_scheme_end = static_cast<std::uint32_t>(h.size());
    h.push_back(':');
    if (r.host_kind != HostKind::None) {
      h.append("//");
      u.m_username_begin = u.m_username_end = static_cast<std::uint32_t>(h.size());
      // Userinfo is written when either part is non-empty; a password alone gives "//:p@h".
      if (!r.username.empty() || !r.password.empty()) {
        h.append(r.username);
        u.m_username_end = static_cast<std::uint32_t>(h.size());
        if (!r.password.empty()) {
          h.push_back(':');
          u.m_password_begin = static_cast<std::uint32_t>(h.size());
          h.append(r.password);
          u.m_password_end = static_cast<std::uint32_t>(h.size());
        } else {
          u.m_password_begin = u.m_password_end = u.m_username_end;
        }
        h.push_back('@');
      } else {
        u.m_password_begin = u.m_password_end = u.m_username_end;
      }
      u.m_host_begin = static_cast<std::uint32_t>(h.size());
      h.append(r.host);
      u.m_host_end = static_cast<std::uint32_t>(h.size());
      if (r.port) {
        h.push_back(':');
        h.append(std::to_string(*r.port));
      }
    } else {
      u.m_username_begin = u.m_username_end = u.m_password_begin = u.m_password_end = u.m_host_begin =
          u.m_host_end = static_cast<std::uint32_t>(h.size());
      // Keeps a path that starts with "//" from being read back as an authority.
      if (!r.opaque_path && r.path.size() > 1 && r.path[0] == '/' && r.path[1] == '/') h.append("/.");
    }
    u.m_path_begin = static_cast<std::uint32_t>(h.size());
    h.append(r.path);
    u.m_path_end = static_cast<std::uint32_t>(h.size());
    // Query and fragment offsets are set only when present. query() and fragment() read npos as
    // absent, which keeps "?" with an empty query apart from no query.
    if (r.has_query) {
      h.push_back('?');
      u.m_query_begin = static_cast<std::uint32_t>(h.size());
      h.append(r.query);
    }
    if (r.has_fragment) {
      h.push_back('#');
      u.m_fragment_begin = static_cast<std::uint32_t>(h.size());
      h.append(r.fragment);
    }
    u.m_port = r.port;
    u.m_host_kind = r.host_kind;
    u.m_special = r.special;
    u.m_opaque_path = r.opaque_path;
    return u;
  }
};

std::optional<Url> parse_url(std::string_view input, const Url* base) {
  // Offsets are 32-bit; longer inputs are refused rather than truncated.
  if (input.size() > (1u << 30)) return std::nullopt;
  while (!input.empty() && is_c0_or_space(input.front())) input.remove_prefix(1);
  while (!input.empty() && is_c0_or_space(input.back())) input.remove_suffix(1);

  // Tabs and newlines are removed anywhere in the input, with a copy made only when one occurs.
  // Invalid UTF-8 is repaired only in input that holds non-ASCII bytes.
  std::string cleaned;
  bool needs_copy = false;
  bool ascii = true;
  for (char c : input) {
    if (is_tab_or_newline(c)) needs_copy = true;
    if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
  }
  if (needs_copy) {
    cleaned.reserve(input.size());
    for (char c : input) {
      if (!is_tab_or_newline(c)) cleaned.push_back(c);
    }
    input = cleaned;
  }
  if (!ascii && !is_valid_utf8(input)) {
    cleaned = utf8_sanitize(input);
    input = cleaned;
  }

  Record record;
  Parser parser(input, base);
  if (!parser.run(record)) return std::nullopt;
  const std::size_t total = record.scheme.size() + record.username.size() + record.password.size() +
                            record.host.size() + record.path.size() + record.query.size() +
                            record.fragment.size();
  // The offsets of the built href must fit in 32 bits; using half the range leaves room for the
  // delimiters and the port.
  if (total > UINT32_MAX / 2) return std::nullopt;
  return UrlBuilder::build(record);
}

std::string_view Url::query() const {
  if (m_query_begin == npos) return {};
  // The query ends one before the fragment offset, which leaves out the "#".
  const auto end =
      m_fragment_begin == npos ? static_cast<std::uint32_t>(m_href.size()) : m_fragment_begin - 1;
  return slice(m_query_begin, end);
}

std::string_view Url::fragment() const {
  if (m_fragment_begin == npos) return {};
  return slice(m_fragment_begin, static_cast<std::uint32_t>(m_href.size()));
}

std::optional<std::uint16_t> Url::port_or_default() const {
  // Stored ports are never the default, so this gives either the stored port or the scheme's
  // default.
  if (m_port) return m_port;
  return default_port(scheme());
}

std::string Url::origin() const {
  const auto s = scheme();
  if (s == "blob") {
    const auto inner = parse_url(path());
    if (inner && (inner->scheme() == "http" || inner->scheme() == "https")) return inner->origin();
    return "null";
  }
  if (!default_port(s)) return "null";
  std::string out;
  out.reserve(s.size() + 3 + m_host_end - m_host_begin + 6);
  out.append(s);
  out.append("://");
  out.append(host());
  if (m_port) {
    out.push_back(':');
    out.append(std::to_string(*m_port));
  }
  return out;
}

namespace {

// Tuple origins only: a special scheme with a default port always has a host.
bool same_tuple_origin(const Url& a, const Url& b) {
  return a.scheme() == b.scheme() && default_port(a.scheme()) && a.host() == b.host() &&
         a.port_or_default() == b.port_or_default();
}

bool is_http(const Url& url) {
  return url.scheme() == "http" || url.scheme() == "https";
}

}  // namespace

// Blob URLs compare by the http or https URL in their path. A blob whose path is not one matches
// nothing, not even itself, and URLs whose scheme has no default port never match.
bool same_origin(const Url& a, const Url& b) {
  const bool a_blob = a.scheme() == "blob", b_blob = b.scheme() == "blob";
  if (!a_blob && !b_blob) return same_tuple_origin(a, b);
  const auto inner_a = a_blob ? parse_url(a.path()) : std::optional<Url>();
  const auto inner_b = b_blob ? parse_url(b.path()) : std::optional<Url>();
  if ((a_blob && (!inner_a || !is_http(*inner_a))) || (b_blob && (!inner_b || !is_http(*inner_b))))
    return false;
  return same_tuple_origin(a_blob ? *inner_a : a, b_blob ? *inner_b : b);
}

// Only these five schemes give true; any other scheme, file included, gives false.
bool engine_loads(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "about" || scheme == "data" || scheme == "blob";
}

}  // namespace corvanta::web
