// Dynamic JSON values: decoding, the compact wire form and the default text form.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "pkg/errors/errors.h"

namespace kelv::json {

// A decoded value: null, boolean, number (always a double once decoded by Parse), string,
// list or object. Objects are sorted maps, so iteration is in ascending byte order of keys.
using JSONValue = nlohmann::json;
// A JSONValue that holds an object.
using JSONObject = nlohmann::json;

struct ParseResult {
  JSONValue value;
  Err err;  // null on success; otherwise a text naming what was wrong and where
};

// Decodes a whole JSON text. Every number becomes a double, also when written as a whole
// number, so 3 and 3.0 compare equal. Trailing data after the value is an error.
ParseResult Parse(std::string_view text);

// The wire form used for request bodies: compact, keys in ascending byte order,
// '<' '>' '&' written as \u003c \u003e \u0026, invalid UTF-8 replaced by U+FFFD.
// Numbers in the shortest form that reads back to the same double: plain decimal
// (1, 60, 0.5, 1000000) while 1e-6 <= |x| < 1e21, otherwise exponent form (1e+21, 1e-7).
std::string Encode(const JSONValue& value);

// The default text form of a value (what "%v" prints): text unchanged; numbers as
// FormatNumber; true/false; null as "<nil>"; lists "[a b]"; objects "map[k1:v1 k2:v2]"
// in ascending key order, nested values in the same form.
std::string Text(const JSONValue& value);

// The shortest decimal form of a number that reads back to the same double, in exponent
// form when the decimal exponent is below -4 or at least 6: 3, 0.5, 123456, 1e+06,
// 1.234567e+06, 1e-05; "+Inf", "-Inf" and "NaN" for the special values.
std::string FormatNumber(double number);

// "%q": the text in double quotes with escapes (\" \\ \n \t \xNN for invalid bytes,
// \u/\U for non-printable runes).
std::string Quote(std::string_view text);

// "%#q": the text in back quotes when it can be written so (no back quote, no control
// character other than tab, valid UTF-8); otherwise as Quote.
std::string BackQuote(std::string_view text);

}  // namespace kelv::json
