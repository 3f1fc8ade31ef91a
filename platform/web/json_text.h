#pragma once
// JSON text as script engines write it. JSON.stringify escapes a lone UTF-16 surrogate (a string cut
// inside an emoji) as "\uD83D", which is not text and which a strict JSON reader refuses.

#include <optional>
#include <string>
#include <string_view>

namespace corvanta::web {

// The text with every escaped lone surrogate replaced by "\uFFFD", as a browser shows such a string;
// escaped pairs and everything else are kept as they are.
std::string replace_lone_surrogates(std::string_view json);

// The text with every number too large for a double (1e400, which a script engine reads as Infinity and
// a strict JSON reader refuses) written as null; nothing when it holds no such number. Numbers too small
// for a double read as 0 and stay; text inside strings and whatever is not a well-formed number stays.
std::optional<std::string> null_out_of_range_numbers(std::string_view json);

}  // namespace corvanta::web
