// A platform object as the client sees it: its identifier and its decoded data.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "pkg/client/id.h"
#include "pkg/errors/errors.h"
#include "pkg/json/json.h"

namespace kelv::client {

class Object {
 public:
  virtual ~Object() = default;
  // The identifier parsed from the data when the object was made.
  virtual IDPtr ID() const = 0;
  // The held data itself: what a caller changes through it is seen by later calls.
  virtual json::JSONObject& Data() = 0;
  virtual const json::JSONObject& Data() const = 0;
  // The member's text; "" when it is absent, null or not a string.
  virtual std::string GetString(std::string_view name) const = 0;
  // The identifier held by the member (the map form of another object's ID). Fails with
  // "Relation <name> not found" when the member is absent or null, "Relation <name> is not
  // an object" when it is another kind of value, and with ParseIDFromMap's errors.
  virtual ParsedID GetRelation(std::string_view name) const = 0;
};

struct NewObjectResult {
  std::unique_ptr<Object> object;
  Err err;  // plain error; object is null when set
};

// An Object holding the data and the identifier parsed from it by ParseIDFromMap; fails
// with that function's error and builds no object.
NewObjectResult NewObject(json::JSONObject data);

}  // namespace kelv::client
