// Decoding a JSON text into a tree, with errors that say what is wrong and where.
#pragma once

#include <cstddef>
#include <string_view>

#include "pkg/errors/errors.h"
#include "pkg/json/value.h"

namespace kelv::json {

struct ParseResult {
  JSONValue value;
  Err err;  // null on success; otherwise a text naming what was wrong and where
};

// The deepest nesting of lists and objects that Parse (and the YAML reader) accepts.
constexpr int kMaxDepth = 10000;

// Decodes a whole JSON text. Every number becomes a double, also when written as a whole
// number, so 3 and 3.0 compare equal. When a key appears twice in an object the last
// value wins. Failures: "invalid JSON at line L, column C: <cause>" for malformed text
// (for example "...: invalid literal; last read: '{\"a\"x'; expected ':'"),
// "invalid JSON: unexpected end of input" for an empty or blank text, "invalid JSON:
// nested deeper than 10000 levels", "invalid JSON: number overflow parsing '1e999'".
// Trailing data after the value is an error.
ParseResult Parse(std::string_view text);

// Where a text read on its own stood in a longer one: its first `standIn` bytes stand for
// everything before (they leave the reader as that did), and the rest began at `line` and
// `column` (from 1) of the longer text.
struct Place {
  std::size_t standIn = 0;
  std::size_t line = 1;
  std::size_t column = 1;
};

// Parse of such a text, the positions of its failures those in the longer text.
ParseResult ParseAt(std::string_view text, const Place& place);

}  // namespace kelv::json
