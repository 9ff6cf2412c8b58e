// Decoding of response bodies into one object or a list of objects.
#pragma once

#include <string_view>
#include <vector>

#include "pkg/errors/errors.h"
#include "pkg/json/json.h"
#include "pkg/json/project.h"

namespace kelv::client {

struct ParsedObject {
  json::JSONObject object;  // an object (empty for the body null) on success
  Err err;                  // plain error with the decoder's text
};

struct ParsedCollection {
  std::vector<json::JSONObject> objects;
  Err err;  // plain error with the decoder's text
};

// One JSON object; the literal null gives an empty object. A list, a string, an empty body
// or malformed text fails with the decoder's text ("json: cannot decode a list into an
// object" for a value of the wrong kind).
ParsedObject ParseObject(std::string_view body);

// A JSON list whose elements are objects, in the order sent; null gives an empty list.
// Any other shape fails with the decoder's text.
ParsedCollection ParseCollection(std::string_view body);
// The same for the rest of a longer body, its failures placed in that body (json::ParseAt).
ParsedCollection ParseCollection(std::string_view body, const json::Place& place);

// The objects ParseCollection decodes, handed to `each` one at a time in the order sent and
// cut to the members `keep` names (json::Project), without the whole list ever being held.
// Fails as ParseCollection fails, with its text; the failure may come after some objects
// were handed over, and the caller then drops what it made of them.
Err EachInCollection(std::string_view body, const json::Projection& keep,
                     const json::ObjectSink& each);

// EachInCollection's rest of a body streamed into a json::ListStream: the objects it still
// held are handed over, and the failure is the one EachInCollection gives for the whole body.
Err EachInRest(const json::ListRest& rest, const json::Projection& keep,
               const json::ObjectSink& each);

}  // namespace kelv::client
