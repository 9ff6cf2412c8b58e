#include "pkg/client/parse.h"

#include <cstddef>
#include <string>
#include <utility>

namespace kelv::client {
namespace {

std::string kindName(const json::JSONValue& value) {
  switch (value.type()) {
    case json::JSONValue::value_t::array: return "a list";
    case json::JSONValue::value_t::object: return "an object";
    case json::JSONValue::value_t::string: return "a string";
    case json::JSONValue::value_t::boolean: return "a boolean";
    case json::JSONValue::value_t::null: return "null";
    // Integers, unsigned integers and floating-point numbers all end up here.
    default: return "a number";
  }
}

Err wrongKind(const json::JSONValue& value, std::string_view wanted) {
  return NewError("json: cannot decode " + kindName(value) + " into " + std::string(wanted));
}

// The objects of the list `text`, the first `dummies` of them left out, as EachInCollection
// hands them.
Err eachIn(std::string_view text, const json::Place& place, std::size_t dummies,
           const json::Projection& keep, const json::ObjectSink& each);

}  // namespace

ParsedObject ParseObject(std::string_view body) {
  json::ParseResult parsed = json::Parse(body);
  if (parsed.err) return {json::JSONObject(), parsed.err};
  if (parsed.value.is_null()) return {json::JSONObject::object(), nullptr};
  if (!parsed.value.is_object()) return {json::JSONObject(), wrongKind(parsed.value, "an object")};
  return {std::move(parsed.value), nullptr};
}

ParsedCollection ParseCollection(std::string_view body) {
  return ParseCollection(body, json::Place{});
}

ParsedCollection ParseCollection(std::string_view body, const json::Place& place) {
  json::ParseResult parsed = json::ParseAt(body, place);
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

Err EachInCollection(std::string_view body, const json::Projection& keep,
                     const json::ObjectSink& each) {
  return eachIn(body, json::Place{}, 0, keep, each);
}

Err EachInRest(const json::ListRest& rest, const json::Projection& keep,
               const json::ObjectSink& each) {
  return eachIn(rest.text, rest.place, rest.dummies, keep, each);
}

namespace {

Err eachIn(std::string_view text, const json::Place& place, std::size_t dummies,
           const json::Projection& keep, const json::ObjectSink& each) {
  // The objects that stand for those handed before are not handed again.
  const json::ObjectSink handOn = [&](json::JSONObject& object) {
    if (dummies > 0) {
      --dummies;
      return;
    }
    each(object);
  };
  const json::ListRead read = json::ReadProjectedList(text, keep, handOn);
  if (read.read) return nullptr;
  // The quick reader stops at whatever it does not settle itself; the full decoding says
  // why, or reads what the quick one could not, to be handed on from where it stopped.
  auto [objects, err] = ParseCollection(text, place);
  if (err) return err;
  for (std::size_t i = read.handed; i < objects.size(); ++i) {
    json::JSONObject object = json::Project(std::move(objects[i]), keep);
    handOn(object);
  }
  return nullptr;
}

}  // namespace

}  // namespace kelv::client
