// YAML documents as JSON trees, over libyaml's parser and emitter.
#pragma once

#include <string>
#include <string_view>

#include "pkg/errors/errors.h"
#include "pkg/json/json.h"

namespace kelv::yaml {

struct ParseResult {
  json::JSONValue value;  // null for an empty document
  Err err;                // null on success; the parser's problem, line and column
};

// Parses the first YAML document of the text into a JSON tree. Mappings become objects
// (keys as text), sequences lists; a plain scalar is resolved as null (~, null, empty),
// a boolean (true/false), a number (decimal integers and floats) or else text; a quoted
// scalar is always text. Aliases are resolved.
ParseResult Parse(std::string_view text);

// Emits a JSON tree as one block-style YAML document: two-space indentation, list items
// written as "- " at the indentation of their key, keys in ascending order, text scalars
// plain where YAML reads them back as the same text and quoted otherwise, numbers in
// their shortest form. The result ends with a line break.
std::string Emit(const json::JSONValue& value);

}  // namespace kelv::yaml
