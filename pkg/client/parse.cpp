#include "pkg/client/parse.h"

#include <string>

namespace kelv::client {
namespace {

std::string kindName(const json::JSONValue& value) {
  switch (value.type()) {
    case json::JSONValue::value_t::array: return "a list";
    case json::JSONValue::value_t::object: return "an object";
    case json::JSONValue::value_t::string: return "a string";
    case json::JSONValue::value_t::boolean: return "a boolean";
    case json::JSONValue::value_t::null: return "null";
    default: return "a number";
  }
}

Err wrongKind(const json::JSONValue& value, std::string_view wanted) {
  return NewError("json: cannot decode " + kindName(value) + " into " + std::string(wanted));
}

}  // namespace

ParsedObject ParseObject(std::string_view body) {
  json::ParseResult parsed = json::Parse(body);
  if (parsed.err) return {json::JSONObject(), parsed.err};
  if (parsed.value.is_null()) return {json::JSONObject::object(), nullptr};
  if (!parsed.value.is_object()) return {json::JSONObject(), wrongKind(parsed.value, "an object")};
  return {std::move(parsed.value), nullptr};
}

ParsedCollection ParseCollection(std::string_view body) {
  json::ParseResult parsed = json::Parse(body);
  if (parsed.err) return {{}, parsed.err};
  if (parsed.value.is_null()) return {{}, nullptr};
  if (!parsed.value.is_array()) return {{}, wrongKind(parsed.value, "a list of objects")};
  std::vector<json::JSONObject> objects;
  objects.reserve(parsed.value.size());
  for (json::JSONValue& element : parsed.value) {
    // A null element stands for an object with no members.
    if (element.is_null()) {
      objects.push_back(json::JSONObject::object());
    } else if (element.is_object()) {
      objects.push_back(std::move(element));
    } else {
      return {{}, wrongKind(element, "an object (a list element)")};
    }
  }
  return {std::move(objects), nullptr};
}

}  // namespace kelv::client
