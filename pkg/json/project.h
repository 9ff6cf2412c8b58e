// Decoding a long list of objects into the few members a caller shows, one object at a time.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/json/value.h"

namespace kelv::json {

// The members kept of each object of a list. A member named in `counted` whose value is a
// list is kept as a list of as many nulls (its length is all that is shown, and its
// elements are never built); with any other value it is kept whole, as are the `members`.
struct Projection {
  std::vector<std::string> members;
  std::vector<std::string> counted;
};

// Called with each object of a list, in order; it may move the object's members away.
using ObjectSink = std::function<void(JSONObject& object)>;

// The object with only the members that `keep` names, counted lists cut to their length.
JSONObject Project(JSONObject object, const Projection& keep);

struct ListRead {
  bool read;           // the whole text was read as a list of objects
  std::size_t handed;  // objects handed to the sink, also when `read` is false
};

// Reads a JSON list of objects (null for no objects; a null element for an object with no
// members) in one pass, handing each object to `each` with only the members `keep` names,
// as Project would cut the object Parse decodes; the values of the other members are checked
// but never built, so the cost is the text plus one object at a time. Stops with `read`
// false at anything Parse might refuse or that is no list of objects (an element of another
// kind, a text of another kind), after `handed` objects that are exactly those Parse gives
// first: the caller settles the text with Parse, which says why, and goes on from there.
ListRead ReadProjectedList(std::string_view text, const Projection& keep, const ObjectSink& each);

}  // namespace kelv::json
