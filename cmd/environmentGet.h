// The parts of `environments get` that read platform answers: the alarm summary and the
// lists inside an environment record.
#pragma once

#include "pkg/errors/errors.h"
#include "pkg/json/json.h"

#include <string>
#include <string_view>
#include <vector>

namespace kelv::cmd {

struct AlarmSummary {
  std::string text;
  Err err;  // text is empty when set
};

// The one-line summary of an environment's "currentAlarmSummary" answer: the counts at
// "categoryCounts" / "Environments" / "critical", "major" and "minor", in that order, and
// of those only the first that is 1 or more, as "1 critical alarm" or "3 minor alarms". A
// number counts truncated toward zero; so does a text that holds a decimal number as a
// whole ("3", "2.5", "1e1"); a missing member, any other value, and a number beyond the
// range of a 64-bit integer count as 0. No count of 1 or more gives the empty text.
// Fails with the JSON decoder's error, or with
//   "cannot decode the alarm summary: the answer is not an object".
AlarmSummary getAlarmSummary(std::string_view body);

// The object elements of a JSON list, in list order. Null (a missing member) and any value
// that is not a list give an empty list; elements that are not objects are passed over.
std::vector<json::JSONObject> extractCollection(const json::JSONValue* value);

}  // namespace kelv::cmd
