// The quick reader behind Parse: strict JSON straight into a tree, no error reporting.
#pragma once

#include <optional>
#include <string_view>

#include "pkg/json/project.h"
#include "pkg/json/value.h"

namespace kelv::json::internal {

// Decodes a whole JSON text into the tree Parse returns (numbers as doubles, the last of
// repeated keys wins, at most kMaxDepth levels of nesting), or nullopt when the text is
// not JSON, nests too deep, or holds a number outside the range of a double, overflowing
// or underflowing. It never accepts a text that the library's reader rejects; a caller
// that needs to know why a text was refused asks that reader.
std::optional<JSONValue> FastParse(std::string_view text);

// ReadProjectedList (project.h): the same reader over a list of objects, building only the
// members that `keep` names and checking the rest as strictly.
ListRead FastParseList(std::string_view text, const Projection& keep, const ObjectSink& each);

}  // namespace kelv::json::internal
