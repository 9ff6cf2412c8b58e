// How a read shapes its answer: the query parameters fields, query and mode.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "emulator/store.h"
#include "pkg/json/json.h"

namespace kelv::emulator {

enum class Mode { Default, Export, ExportDetails };

struct View {
  std::optional<std::vector<std::string>> fields;  // absent: every member
  json::JSONObject filter;                         // null: no filter
  Mode mode = Mode::Default;
};

struct ViewResult {
  View view;
  std::optional<Problem> problem;
};

// Reads the parameters "fields" (names separated by commas, blanks around them ignored),
// "query" (a JSON object whose members the objects must equal) and "mode" (default,
// export or exportDetails). Fails with 400 "malformed query: ..." when the query is not a
// JSON object of texts, numbers, booleans or nulls, and with 400 "unknown mode X".
ViewResult ParseView(const std::map<std::string, std::string>& params);

// True when every member of the filter equals the object's member of that name: a text
// matches a member of equal text or whose default text form is that text (so "true"
// matches true and "3" matches 3); another value matches an equal value.
bool Matches(const json::JSONObject& object, const json::JSONObject& filter);

// The object as a client is shown it: members owned by another user dropped (the viewer
// is the authenticated user's object), then the mode applied, then the fields kept.
//   default        the stored members;
//   export         no id, createdBy, createdOn or modifiedOn, and references written as
//                  {"modelIndex", "service", "name"} so that they do not depend on ids;
//   exportDetails  the stored members with each reference completed by the "name" of
//                  the object it refers to.
json::JSONObject Present(const Store& store, const json::JSONObject& object, const View& view,
                         const json::JSONObject& viewer);

// Present of each object that the filter keeps (the filter sees the members the viewer may
// see, before mode and fields), in the given order.
json::JSONValue PresentList(const Store& store, const std::vector<const json::JSONObject*>& objects,
                            const View& view, const json::JSONObject& viewer);

}  // namespace kelv::emulator
