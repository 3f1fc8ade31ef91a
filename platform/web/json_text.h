#pragma once
// JSON text as script engines write it. JSON.stringify escapes a lone UTF-16 surrogate (a string cut
// inside an emoji) as "\uD83D", which is not text and which a strict JSON reader refuses.

#include <string>
#include <string_view>

namespace corvanta::web {

// The text with every escaped lone surrogate replaced by "\uFFFD", as a browser shows such a string;
// escaped pairs and everything else are kept as they are.
std::string replace_lone_surrogates(std::string_view json);

}  // namespace corvanta::web
