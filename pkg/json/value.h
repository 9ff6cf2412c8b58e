// The tree of a JSON value, shared by every reader and writer of the package.
#pragma once

#include <nlohmann/json.hpp>

namespace kelv::json {

// A decoded value: null, boolean, number (always a double once decoded by Parse), string,
// list or object. Objects are sorted maps, so iteration is in ascending byte order of keys.
using JSONValue = nlohmann::json;
// A JSONValue that holds an object.
using JSONObject = nlohmann::json;

}  // namespace kelv::json
