/*
 * Wraps decoded data together with the identifier parsed from it. NewObject parses the identifier
 * first and builds nothing if that fails. The named getters look members up in the held data at
 * call time, so they see edits made through Data().
 */
#include "pkg/client/object.h"

#include <utility>

namespace kelv::client {
namespace {

class object final : public Object {
 public:
  object(IDPtr id, json::JSONObject data) : id_(std::move(id)), data_(std::move(data)) {}

  IDPtr ID() const override { return id_; }
  json::JSONObject& Data() override { return data_; }
  const json::JSONObject& Data() const override { return data_; }

  std::string GetString(std::string_view name) const override {
    const json::JSONValue* value = member(name);
    if (!value || !value->is_string()) return "";
    return value->get<std::string>();
  }

  ParsedID GetRelation(std::string_view name) const override {
    const json::JSONValue* value = member(name);
    if (!value) return {nullptr, NewError("Relation " + std::string(name) + " not found")};
    if (!value->is_object()) {
      return {nullptr, NewError("Relation " + std::string(name) + " is not an object")};
    }
    return ParseIDFromMap(*value);
  }

 private:
  // The member's value, or null when it is absent or null.
  const json::JSONValue* member(std::string_view name) const {
    // Data() hands out a mutable reference, so the kind of the held value is checked again at each
    // lookup.
    if (!data_.is_object()) return nullptr;
    auto it = data_.find(name);
    if (it == data_.end() || it->is_null()) return nullptr;
    return &*it;
  }

  // Set once at construction; edits made through Data() do not change it.
  IDPtr id_;
  json::JSONObject data_;
};

}  // namespace

NewObjectResult NewObject(json::JSONObject data) {
  // Parsing has to come before data is moved into the new object.
  auto [id, err] = ParseIDFromMap(data);
  if (err) return {nullptr, err};
  return {std::make_unique<object>(std::move(id), std::move(data)), nullptr};
}

}  // namespace kelv::client
