#pragma once
// application/x-www-form-urlencoded, as the URL Standard defines it.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvanta::web {

// Serializes pairs as "name=value&..." (blank as "+", other bytes outside the form set as %XX).
std::string form_urlencode(const std::vector<std::pair<std::string, std::string>>& pairs);

// Parses a query: pairs split at "&", name and value at the first "=", "+" read as a blank, percent
// escapes decoded, ill-formed UTF-8 replaced by U+FFFD. Empty sequences between "&" are skipped.
std::vector<std::pair<std::string, std::string>> form_urldecode(std::string_view query);

// The decoded value of the first pair whose decoded name equals name; nothing when there is none.
std::optional<std::string> form_value(std::string_view query, std::string_view name);

}  // namespace corvanta::web
