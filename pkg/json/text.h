// The default text form of values and numbers, as "%v" prints them.
#pragma once

#include <string>

#include "pkg/json/value.h"

namespace kelv::json {

// The default text form of a value (what "%v" prints): text unchanged; numbers as
// FormatNumber; true/false; null as "<nil>"; lists "[a b]"; objects "map[k1:v1 k2:v2]"
// in ascending key order, nested values in the same form. "%+v" of these values is the
// same text, so Text serves both. Integers held as nlohmann integer types follow the
// number rule too (one million is "1e+06").
std::string Text(const JSONValue& value);

// The shortest decimal form of a number that reads back to the same double, in exponent
// form when the decimal exponent is below -4 or at least 6: 3, 0.5, 123456, 1e+06,
// 1.234567e+06, 1e-05; "+Inf", "-Inf" and "NaN" for the special values.
std::string FormatNumber(double number);

}  // namespace kelv::json
