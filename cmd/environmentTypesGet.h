// The cell of an environment type's resource limits in `environments types`.
#pragma once

#include "pkg/json/json.h"
#include "pkg/jsontabwriter/format.h"

#include <string>

namespace kelv::cmd {

// An object of limits as "name: value" pieces in ascending byte order of the names, joined
// by ", " ("limits.cpu: 4, limits.memory: 8Gi"); each value in its default text form (a text
// unchanged, a number in its shortest form). An empty object, a missing member and JSON
// null give the empty text; any other value its default text form.
class resourceLimitsFormatter : public jsontabwriter::Formatter {
 public:
  std::string Apply(const json::JSONValue* value) const override;
};

}  // namespace kelv::cmd
