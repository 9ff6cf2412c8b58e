// The library's reader building the tree Parse returns: the path for texts the quick
// reader refuses, which settles them and raises what is wrong.
#pragma once

#include <string_view>

#include "pkg/json/value.h"

namespace kelv::json::internal {

struct BuiltTree {
  JSONValue value;
  bool complete;  // the reader got to the end of the value
  bool tooDeep;   // lists and objects nested deeper than kMaxDepth, where reading stopped
};

// Reads a whole text with the library's reader into the tree Parse returns: every number
// a double, the last of repeated keys winning, at most kMaxDepth levels of nesting. A
// malformed text raises the library's own exception, as its tree reader does:
// nlohmann::json::parse_error, or out_of_range for a number beyond the range of a double.
// The library's reader stops at a NUL byte and ignores what follows it.
BuiltTree BuildTree(std::string_view text);

}  // namespace kelv::json::internal
