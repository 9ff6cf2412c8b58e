// The identifier of one platform object (service, model name, uuid) and its map form.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "pkg/client/services.h"
#include "pkg/errors/errors.h"
#include "pkg/json/json.h"

namespace kelv::client {

// Immutable. The uuid accessor is UUID() (the platform's member "id"), so that it does not
// clash with the type's own name.
class ID {
 public:
  virtual ~ID() = default;
  virtual client::Service Service() const = 0;
  virtual std::string ModelIndex() const = 0;
  virtual std::string UUID() const = 0;
  // A new object {"id": uuid, "modelIndex": model, "service": Name(service)}: how one
  // object refers to another in request bodies.
  virtual json::JSONObject Map() const = 0;
};

// Shared by reference, since an identifier never changes; null only beside an error.
using IDPtr = std::shared_ptr<const ID>;

IDPtr NewID(Service service, std::string modelIndex, std::string uuid);

// True when service, model name and uuid are equal.
bool operator==(const ID& a, const ID& b);

struct ParsedID {
  IDPtr id;
  Err err;  // plain error; id is null when set
};

// The identifier held by an object's "id", "modelIndex" and "service" members. Checked in
// that order, stopping at the first failure; a null member counts as missing:
//   "Failed to parse ID. Missing attribute 'id' in <%+v of the object>" (likewise
//   'modelIndex', 'service'); a member that is not a string fails with
//   "Failed to parse ID. Attribute '<name>' is not a string in <%+v>";
//   an unknown service name fails with ParseService's error, unchanged.
ParsedID ParseIDFromMap(const json::JSONObject& object);

// The identifier of the first element of a JSON list of objects. Fails with the decoder's
// error (see ParseCollection), "Failed to parse ID. Empty list" for [] (or null), or the
// error of ParseIDFromMap.
ParsedID ParseID(std::string_view body);

}  // namespace kelv::client
