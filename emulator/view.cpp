// Field selection, filters and output modes of the emulator's reads.
#include "emulator/view.h"

#include <algorithm>

namespace kelv::emulator {
namespace {

using json::JSONObject;
using json::JSONValue;

// Turns query parameters into a View and applies it to stored objects without changing them.
// ParseView must succeed first; its View then goes to Present for one object or PresentList for
// many. Each object passes through the same steps in order: members private to another user are
// dropped, the mode rewrites the references, and the field list picks what is left. The store is
// consulted to find an object's model and to look up the names behind references.
std::string trim(const std::string& text) {
  const char* blanks = " \t";
  size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::vector<std::string> splitFields(const std::string& text) {
  std::vector<std::string> names;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    std::string name = trim(text.substr(start, end - start));
    // Empty names are skipped, so "a, ,b" gives a and b, and an empty text gives an empty list.
    if (!name.empty()) names.push_back(std::move(name));
    start = end + 1;
  }
  return names;
}

std::optional<Problem> parseFilter(const std::string& text, JSONObject* filter) {
  // Leaves the filter null, which Matches takes as accepting every object.
  if (text.empty()) return std::nullopt;
  json::ParseResult parsed = json::Parse(text);
  if (parsed.err) return Problem{400, "malformed query: " + parsed.err->Text()};
  if (!parsed.value.is_object()) return Problem{400, "malformed query: not a JSON object"};
  for (const auto& [name, value] : parsed.value.items()) {
    // Arrays and objects are refused as wanted values, so a filter can't select by a reference or
    // a list.
    if (value.is_structured()) {
      return Problem{400, "malformed query: member " + name + " is not a single value"};
    }
  }
  *filter = std::move(parsed.value);
  return std::nullopt;
}

bool ownedByOther(const ModelKind* model, const std::string& member, const JSONObject& object,
                  const JSONObject& viewer) {
  // An object whose model isn't known has no owner-only members, so nothing of it is hidden.
  if (model == nullptr) return false;
  const auto& owned = model->ownerOnlyMembers;
  if (std::find(owned.begin(), owned.end(), member) == owned.end()) return false;
  // Both id and service must agree for the viewer to count as the owner.
  return object.value("id", "") != viewer.value("id", "") ||
         object.value("service", "") != viewer.value("service", "");
}

JSONObject visible(const Store& store, const JSONObject& object, const JSONObject& viewer) {
  const ModelKind* model = store.ModelOf(object);
  JSONObject shown = JSONObject::object();
  for (const auto& [name, value] : object.items()) {
    if (!ownedByOther(model, name, object, viewer)) shown[name] = value;
  }
  return shown;
}

// Rewrites every reference in a value, at any depth, with the function.
template <typename Rewrite>
JSONValue mapReferences(const JSONValue& value, const Rewrite& rewrite) {
  // Has to come before the object case, or a reference would be walked member by member and never
  // rewritten. The rewritten result isn't searched again.
  if (IsIdentityMap(value)) return rewrite(value);
  if (value.is_array()) {
    JSONValue list = JSONValue::array();
    for (const JSONValue& element : value) list.push_back(mapReferences(element, rewrite));
    return list;
  }
  if (value.is_object()) {
    JSONValue copy = JSONValue::object();
    for (const auto& [name, member] : value.items()) copy[name] = mapReferences(member, rewrite);
    return copy;
  }
  return value;
}

JSONObject applyMode(const Store& store, JSONObject object, Mode mode) {
  if (mode == Mode::Default) return object;
  auto referredName = [&](const JSONValue& reference) {
    const JSONObject* target = store.Resolve(reference);
    // A reference that doesn't resolve, or whose target has no name, gets a null name instead of
    // failing the read.
    return target != nullptr ? target->value("name", JSONValue()) : JSONValue();
  };
  JSONObject shaped = JSONObject::object();
  // Goes member by member rather than passing the whole object to mapReferences: a stored object
  // has id, modelIndex and service itself and would be taken for a reference.
  for (const auto& [name, value] : object.items()) {
    if (mode == Mode::Export) {
      // Drops these only at the top level; inside a nested object that isn't a reference they
      // stay.
      if (name == "id" || name == "createdBy" || name == "createdOn" || name == "modifiedOn") {
        continue;
      }
      shaped[name] = mapReferences(value, [&](const JSONValue& reference) {
        return JSONValue{{"modelIndex", reference["modelIndex"]},
                         {"service", reference["service"]},
                         {"name", referredName(reference)}};
      });
    } else {
      shaped[name] = mapReferences(value, [&](const JSONValue& reference) {
        // Starts from a copy, so extra members of the reference survive, while a "name" it already
        // had is replaced by the current one.
        JSONValue completed = reference;
        completed["name"] = referredName(reference);
        return completed;
      });
    }
  }
  return shaped;
}

JSONObject selectFields(const JSONObject& object, const std::vector<std::string>& fields) {
  JSONObject selected = JSONObject::object();
  for (const std::string& name : fields) {
    auto it = object.find(name);
    // An unknown field is left out without an error.
    if (it != object.end()) selected[name] = *it;
  }
  return selected;
}

}  // namespace

ViewResult ParseView(const std::map<std::string, std::string>& params) {
  ViewResult result;
  if (auto it = params.find("fields"); it != params.end()) {
    // Set even when no name was given: an empty list shows no members, whereas an absent parameter
    // shows them all.
    result.view.fields = splitFields(it->second);
  }
  if (auto it = params.find("query"); it != params.end()) {
    result.problem = parseFilter(it->second, &result.view.filter);
    // With both a bad query and an unknown mode, the query's problem is the one reported.
    if (result.problem) return result;
  }
  if (auto it = params.find("mode"); it != params.end()) {
    const std::string& mode = it->second;
    if (mode == "export") {
      result.view.mode = Mode::Export;
    } else if (mode == "exportDetails") {
      // Mode names are case-sensitive, and an empty mode counts as default.
      result.view.mode = Mode::ExportDetails;
    } else if (mode != "default" && !mode.empty()) {
      result.problem = Problem{400, "unknown mode " + mode};
    }
  }
  return result;
}

bool Matches(const JSONObject& object, const JSONObject& filter) {
  if (!filter.is_object()) return true;
  for (const auto& [name, wanted] : filter.items()) {
    auto it = object.find(name);
    if (it == object.end()) return false;
    if (wanted.is_string() && !it->is_structured()) {
      // Works one way only: wanted "3" matches a stored 3, but wanted 3 doesn't match a stored
      // "3", which is compared by value below.
      if (json::Text(*it) != wanted.get<std::string>()) return false;
    } else if (*it != wanted) {
      return false;
    }
  }
  return true;
}

JSONObject Present(const Store& store, const JSONObject& object, const View& view,
                   const JSONObject& viewer) {
  JSONObject shaped = applyMode(store, visible(store, object, viewer), view.mode);
  // Selecting after the mode means that asking for "id" in export mode yields nothing, since the
  // mode has already dropped it.
  return view.fields ? selectFields(shaped, *view.fields) : shaped;
}

JSONValue PresentList(const Store& store, const std::vector<const JSONObject*>& objects,
                      const View& view, const JSONObject& viewer) {
  JSONValue list = JSONValue::array();
  for (const JSONObject* object : objects) {
    // Filtering on the visible members keeps a match from revealing a hidden value: a query on
    // another user's owner-only member finds it missing and drops the object. The mode isn't
    // applied yet, so an export can still be filtered by id.
    if (Matches(visible(store, *object, viewer), view.filter)) {
      list.push_back(Present(store, *object, view, viewer));
    }
  }
  return list;
}

}  // namespace kelv::emulator
