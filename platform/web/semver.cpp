/*
 * Parses and orders Semantic Versioning strings. parse_version splits off build metadata at the
 * first "+", then the pre-release at the first "-" of what remains, and then reads the three
 * numbers. compare_versions orders by the numbers, then by the pre-release rule, then by build
 * metadata through compare_identifiers. This gives the total order the header's operators rely on.
 */
#include "platform/web/semver.h"

namespace corvanta::web {

namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_ident_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}
bool all_digits(std::string_view s) {
  for (char c : s) {
    if (!is_digit(c)) return false;
  }
  return !s.empty();
}

// Refuses an empty string, any non-digit, a leading zero ("01") and any value above UINT64_MAX.
// The check before each step rejects the digit that would make the value wrap.
std::optional<std::uint64_t> parse_number(std::string_view s) {
  if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    const auto d = static_cast<std::uint64_t>(c - '0');
    if (v > (UINT64_MAX - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

// Dot-separated, non-empty identifiers of [0-9A-Za-z-]; numeric ones without leading zeros when strict.
bool valid_identifiers(std::string_view s, bool no_leading_zeros) {
  std::size_t start = 0;
  while (true) {
    auto end = s.find('.', start);
    if (end == std::string_view::npos) end = s.size();
    const auto id = s.substr(start, end - start);
    if (id.empty()) return false;
    for (char c : id) {
      if (!is_ident_char(c)) return false;
    }
    if (no_leading_zeros && all_digits(id) && id.size() > 1 && id[0] == '0') return false;
    if (end == s.size()) return true;
    start = end + 1;
  }
}

int sign(int v) {
  return (v > 0) - (v < 0);
}

// Numeric identifiers compare by value (digit strings of any length), alphanumeric ones by ASCII order,
// numeric before alphanumeric; a longer list wins when one is a prefix of the other.
int compare_identifiers(std::string_view a, std::string_view b) {
  // Walks both lists one identifier at a time; each pass either returns or moves past a dot on
  // both sides. Two empty lists compare as one empty identifier each and are equal.
  std::size_t ia = 0, ib = 0;
  while (ia <= a.size() && ib <= b.size()) {
    auto ea = a.find('.', ia);
    if (ea == std::string_view::npos) ea = a.size();
    auto eb = b.find('.', ib);
    if (eb == std::string_view::npos) eb = b.size();
    auto x = a.substr(ia, ea - ia);
    auto y = b.substr(ib, eb - ib);
    const bool nx = all_digits(x), ny = all_digits(y);
    int r = 0;
    // Leading zeros are dropped, and then the longer digit string is the larger value. "10" beats
    // "9", and digit strings of any length compare without overflow.
    if (nx && ny) {
      const auto rx = x, ry = y;
      while (x.size() > 1 && x[0] == '0') x.remove_prefix(1);
      while (y.size() > 1 && y[0] == '0') y.remove_prefix(1);
      if (x.size() != y.size()) {
        r = x.size() < y.size() ? -1 : 1;
      } else {
        r = sign(x.compare(y));
        // Equal values: fewer leading zeros first (only build metadata may have them).
        if (r == 0 && rx.size() != ry.size()) r = rx.size() < ry.size() ? -1 : 1;
      }
    } else if (nx != ny) {
      r = nx ? -1 : 1;
    } else {
      r = sign(x.compare(y));
    }
    if (r != 0) return r;
    const bool end_a = ea == a.size(), end_b = eb == b.size();
    // If all identifiers so far are equal, the list that ended first is smaller: "alpha" ranks
    // below "alpha.1".
    if (end_a || end_b) return end_a == end_b ? 0 : (end_a ? -1 : 1);
    ia = ea + 1;
    ib = eb + 1;
  }
  return 0;
}

int compare_numbers(std::uint64_t a, std::uint64_t b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}

}  // namespace

std::string Version::to_string() const {
  std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre_release.empty()) out += "-" + pre_release;
  if (!build.empty()) out += "+" + build;
  return out;
}

std::optional<Version> parse_version(std::string_view text) {
  Version v;
  // Build metadata is split off first, so a "-" inside it is not taken as the start of the
  // pre-release. Hyphens inside the pre-release stay part of it ("rc-1").
  const auto plus = text.find('+');
  if (plus != std::string_view::npos) {
    const auto build = text.substr(plus + 1);
    if (!valid_identifiers(build, false)) return std::nullopt;
    v.build.assign(build);
    text = text.substr(0, plus);
  }
  const auto dash = text.find('-');
  if (dash != std::string_view::npos) {
    const auto pre = text.substr(dash + 1);
    if (!valid_identifiers(pre, true)) return std::nullopt;
    v.pre_release.assign(pre);
    text = text.substr(0, dash);
  }
  const auto d1 = text.find('.');
  if (d1 == std::string_view::npos) return std::nullopt;
  const auto d2 = text.find('.', d1 + 1);
  if (d2 == std::string_view::npos) return std::nullopt;
  const auto major = parse_number(text.substr(0, d1));
  const auto minor = parse_number(text.substr(d1 + 1, d2 - d1 - 1));
  const auto patch = parse_number(text.substr(d2 + 1));
  if (!major || !minor || !patch) return std::nullopt;
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

int compare_versions(const Version& a, const Version& b) {
  if (int r = compare_numbers(a.major, b.major)) return r;
  if (int r = compare_numbers(a.minor, b.minor)) return r;
  if (int r = compare_numbers(a.patch, b.patch)) return r;
  // A version without a pre-release ranks above the same version with one.
  if (a.pre_release.empty() != b.pre_release.empty()) return a.pre_release.empty() ? 1 : -1;
  // Here both versions have a pre-release or neither has one; two empty strings compare equal.
  if (int r = compare_identifiers(a.pre_release, b.pre_release)) return r;
  // Build metadata has no precedence; it only breaks the tie, none ranking first.
  if (a.build.empty() != b.build.empty()) return a.build.empty() ? -1 : 1;
  return compare_identifiers(a.build, b.build);
}

}  // namespace corvanta::web
