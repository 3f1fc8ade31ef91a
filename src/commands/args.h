#pragma once
// Reads the JSON arguments of a page call strictly, with the error texts the pages already know
// ("invalid args `path` for command `show_main_window`: invalid type: integer `5`, expected a string").

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/app.h"
#include "platform/result.h"

namespace corvanta::shell {

// How a JSON value is named in a type or value error: "null", "boolean `true`", "integer `5`",
// "floating point `2.5`", "string \"x\"", "sequence", "map".
std::string describe_json_value(const platform::Json& value);

// "invalid type: {found}, expected {expected}"
std::string invalid_type_text(const platform::Json& found, std::string_view expected);
// "invalid value: {found}, expected {expected}"
std::string invalid_value_text(const platform::Json& found, std::string_view expected);

// Reads the arguments of one call in the order the command takes them. Every error text returned is
// already wrapped for the page: "invalid args `{key}` for command `{command}`: {reason}".
class ArgReader {
 public:
  ArgReader(std::string_view command, const std::variant<platform::Json, platform::RawBytes>& args);

  Result<std::string> string(std::string_view key) const;
  Result<std::optional<std::string>> optional_string(std::string_view key) const;
  Result<std::uint32_t> u32(std::string_view key) const;
  // The raw value under a required key, for records that have readers of their own.
  Result<const platform::Json*> required_value(std::string_view key) const;

  // Wraps a reason for the key as the page receives it.
  Error wrap(std::string_view key, std::string_view reason) const;

 private:
  // Nullptr when the key is absent (or the arguments are not an object); an error for a bytes payload.
  Result<const platform::Json*> lookup(std::string_view key) const;

  std::string_view m_command;
  const std::variant<platform::Json, platform::RawBytes>& m_args;
};

}  // namespace corvanta::shell
