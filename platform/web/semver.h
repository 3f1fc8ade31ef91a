#pragma once
// Semantic Versioning 2.0.0 versions.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvanta::web {

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;  // without the leading "-"
  std::string build;        // without the leading "+"

  std::string to_string() const;
};

// Parses "MAJOR.MINOR.PATCH[-PRE][+BUILD]" exactly; nothing for anything else (no "v", no blanks).
std::optional<Version> parse_version(std::string_view text);

// Precedence of SemVer 2.0.0, then build metadata as the last tie-break, so that only equal
// versions compare equal. Result <0, 0 or >0.
int compare_versions(const Version& a, const Version& b);

inline bool operator==(const Version& a, const Version& b) {
  return compare_versions(a, b) == 0;
}
inline bool operator!=(const Version& a, const Version& b) {
  return compare_versions(a, b) != 0;
}
inline bool operator<(const Version& a, const Version& b) {
  return compare_versions(a, b) < 0;
}
inline bool operator>(const Version& a, const Version& b) {
  return compare_versions(a, b) > 0;
}
inline bool operator<=(const Version& a, const Version& b) {
  return compare_versions(a, b) <= 0;
}
inline bool operator>=(const Version& a, const Version& b) {
  return compare_versions(a, b) >= 0;
}

}  // namespace corvanta::web
