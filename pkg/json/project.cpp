// Decoding a long list of objects into the few members a caller shows, one object at a time.
#include "pkg/json/project.h"

#include <algorithm>
#include <utility>

#include "pkg/json/fastParse.h"

namespace kelv::json {
namespace {

bool named(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

JSONObject Project(JSONObject object, const Projection& keep) {
  JSONObject kept = JSONObject::object();
  if (!object.is_object()) return kept;
  for (auto& [name, value] : object.get_ref<JSONObject::object_t&>()) {
    if (named(keep.counted, name) && value.is_array()) {
      kept[name] = JSONValue::array_t(value.size());
    } else if (named(keep.members, name) || named(keep.counted, name)) {
      kept[name] = std::move(value);
    }
  }
  return kept;
}

ListRead ReadProjectedList(std::string_view text, const Projection& keep, const ObjectSink& each) {
  return internal::FastParseList(text, keep, each);
}

}  // namespace kelv::json
