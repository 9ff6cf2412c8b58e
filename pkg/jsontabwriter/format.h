// Value formatters: turn one JSON value, or its absence, into the text of a cell or report line.
#pragma once

#include <string>

#include "pkg/json/json.h"

namespace kelv::jsontabwriter {

// One operation: Apply(value) -> text. The value is absent when value is null; the writers
// pass null both for a missing member and for a member whose value is JSON null, and the
// standard formatters below treat a pointer to a JSON null the same as null. Apply never
// throws and returns text for every input.
class Formatter {
 public:
  virtual ~Formatter() = default;
  virtual std::string Apply(const json::JSONValue* value) const = 0;
};

// A number whose integer part (truncated toward zero) is 1 or more is taken as
// milliseconds since 1970-01-01 00:00:00 UTC, the milliseconds dropped, and shown in the
// local time zone as "Wed Jun 10 2020 16:40:48 UTC" (day of the month without leading
// zero; the zone's abbreviation, or its offset as "+0530" when it has none). Text comes
// back unchanged. Anything else (numbers below 1, booleans, lists, objects, a time the
// system cannot convert) gives its default text form, absence "<nil>".
extern const Formatter& DateFormatter;

// A number as a percentage with two decimals ("99.50%"); absence "--"; any other value its
// default text form.
extern const Formatter& PercentFormatter;

// A list as its number of elements ("3"); absence "--"; any other value its default text
// form.
extern const Formatter& CountFormatter;

}  // namespace kelv::jsontabwriter
