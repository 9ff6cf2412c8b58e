// The compact wire form of a value, as request bodies carry it.
#pragma once

#include <string>

#include "pkg/json/value.h"

namespace kelv::json {

// The wire form used for request bodies: compact, keys in ascending byte order,
// '<' '>' '&' written as \u003c \u003e \u0026 (and U+2028, U+2029 as \u2028, \u2029),
// other control characters as \n \r \t or \u00XX, each byte of invalid UTF-8 replaced
// by U+FFFD (written as its three UTF-8 bytes). Numbers in the shortest form that reads
// back to the same double: plain decimal (1, 60, 0.5, 1000000) while 1e-6 <= |x| < 1e21,
// otherwise exponent form (1e+21, 1e-7); NaN and infinities as null. Integers held as
// nlohmann integer types (values built in code) are written as integers.
std::string Encode(const JSONValue& value);

}  // namespace kelv::json
