// Backslash escapes: the inside of a JSON string literal, and the hex escapes of the writers.
#pragma once

#include <string>
#include <string_view>

namespace kelv::json {

// The text as the inside of a JSON string literal, for texts written by hand around it:
// `"` as \", `\` as \\, bytes below 0x20 and 0x7f as \u00xx (four lower-case hex
// digits), every other byte unchanged (so '<', U+2028 and invalid UTF-8 pass as they are).
std::string EscapeString(std::string_view text);

namespace internal {

// Appends a backslash, `letter` and the low `digits` hex digits of `value` in lower case:
// \u00e9 for ('u', 0xE9, 4), \x7f for ('x', 0x7F, 2).
void AppendHexEscape(std::string& out, char letter, char32_t value, int digits);

}  // namespace internal
}  // namespace kelv::json
