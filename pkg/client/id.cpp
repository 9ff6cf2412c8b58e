/*
 * Makes object identifiers and reads them back from JSON. ParseID decodes a list and passes its
 * first element to ParseIDFromMap, which checks the three members before it builds the identifier
 * through NewID. The first failure ends the chain and is returned beside a null identifier. Map()
 * writes the same three members that ParseIDFromMap reads, so the two must change together.
 */
#include "pkg/client/id.h"

#include <utility>

#include "pkg/client/parse.h"

namespace kelv::client {
namespace {

class id final : public ID {
 public:
  // Inside this class the bare name Service means the accessor, so the type has to be written
  // client::Service.
  id(client::Service service, std::string modelIndex, std::string uuid)
      : service_(service), modelIndex_(std::move(modelIndex)), uuid_(std::move(uuid)) {}

  client::Service Service() const override { return service_; }
  std::string ModelIndex() const override { return modelIndex_; }
  std::string UUID() const override { return uuid_; }

  json::JSONObject Map() const override {
    return json::JSONObject{
        {"id", uuid_}, {"modelIndex", modelIndex_}, {"service", Name(service_)}};
  }

 private:
  client::Service service_;
  std::string modelIndex_;
  std::string uuid_;
};

// The member's value, or null when the member is absent or null.
const json::JSONValue* member(const json::JSONObject& object, const char* name) {
  // A value that is not an object counts as having no members, so ParseIDFromMap reports it as
  // missing 'id'.
  if (!object.is_object()) return nullptr;
  auto it = object.find(name);
  if (it == object.end() || it->is_null()) return nullptr;
  // Points into object, so it is valid only while object lives unchanged.
  return &*it;
}

}  // namespace

IDPtr NewID(Service service, std::string modelIndex, std::string uuid) {
  return std::make_shared<const id>(service, std::move(modelIndex), std::move(uuid));
}

bool operator==(const ID& a, const ID& b) {
  return a.Service() == b.Service() && a.ModelIndex() == b.ModelIndex() && a.UUID() == b.UUID();
}

ParsedID ParseIDFromMap(const json::JSONObject& object) {
  const char* const names[] = {"id", "modelIndex", "service"};
  for (const char* name : names) {
    if (!member(object, name)) {
      return {nullptr, NewError(std::string("Failed to parse ID. Missing attribute '") + name +
                                "' in " + json::Text(object))};
    }
  }
  // Types are checked only once all three members are known to be present, which also makes the
  // dereference valid. Thus {"id":7} reports the missing 'modelIndex', not the type of 'id'.
  for (const char* name : names) {
    if (!member(object, name)->is_string()) {
      return {nullptr, NewError(std::string("Failed to parse ID. Attribute '") + name +
                                "' is not a string in " + json::Text(object))};
    }
  }
  auto [service, err] = ParseService(member(object, "service")->get<std::string>());
  if (err) return {nullptr, err};
  return {NewID(service, member(object, "modelIndex")->get<std::string>(),
                member(object, "id")->get<std::string>()),
          nullptr};
}

ParsedID ParseID(std::string_view body) {
  auto [objects, err] = ParseCollection(body);
  if (err) return {nullptr, err};
  // front() on an empty list is undefined, so this check must come first.
  if (objects.empty()) return {nullptr, NewError("Failed to parse ID. Empty list")};
  return ParseIDFromMap(objects.front());
}

}  // namespace kelv::client
