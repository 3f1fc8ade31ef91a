#pragma once
// Text from outside made fit for a one-line message.

#include <cstddef>
#include <string>
#include <string_view>

namespace corvanta::web {

// `text` with its control characters (line breaks, tabs, escape sequences, DEL) and backslashes written
// as escapes ("\n", "\x1b", "\\"), cut after `limit` bytes of the original with "..." added, so the
// message stays one line of a bounded length. Bytes of UTF-8 are kept as they are.
std::string printable(std::string_view text, std::size_t limit = 200);

}  // namespace corvanta::web
