// The quick reader behind Parse: strict JSON straight into a tree, no error reporting.
#pragma once

#include <cstddef>
#include <memory>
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

// The same reader one element of such a list at a time, over texts that follow one another
// (the room of the members read is kept from one element to the next).
class ElementReader {
 public:
  ElementReader();
  ~ElementReader();
  ElementReader(const ElementReader&) = delete;
  ElementReader& operator=(const ElementReader&) = delete;

  // Reads the element at the start of text into `object`: an object cut to keep's members,
  // or null, which leaves `object` with no members. Returns the bytes read, or 0 when the
  // text does not begin with a whole element: malformed, of another kind, or cut short.
  std::size_t Read(std::string_view text, const Projection& keep, JSONValue& object);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace kelv::json::internal
