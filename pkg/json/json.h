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

// The deepest nesting of lists and objects that Parse (and the YAML reader) accepts.
constexpr int kMaxDepth = 10000;

// Decodes a whole JSON text. Every number becomes a double, also when written as a whole
// number, so 3 and 3.0 compare equal. When a key appears twice in an object the last
// value wins. Failures: "invalid JSON at line L, column C: <cause>" for malformed text
// (for example "...: invalid literal; last read: '{\"a\"x'; expected ':'"),
// "invalid JSON: unexpected end of input" for an empty or blank text, "invalid JSON:
// nested deeper than 10000 levels", "invalid JSON: number overflow parsing '1e999'".
// Trailing data after the value is an error.
ParseResult Parse(std::string_view text);

// The wire form used for request bodies: compact, keys in ascending byte order,
// '<' '>' '&' written as \u003c \u003e \u0026 (and U+2028, U+2029 as \u2028, \u2029),
// other control characters as \n \r \t or \u00XX, each byte of invalid UTF-8 replaced
// by U+FFFD (written as its three UTF-8 bytes). Numbers in the shortest form that reads
// back to the same double: plain decimal (1, 60, 0.5, 1000000) while 1e-6 <= |x| < 1e21,
// otherwise exponent form (1e+21, 1e-7); NaN and infinities as null. Integers held as
// nlohmann integer types (values built in code) are written as integers.
std::string Encode(const JSONValue& value);

// The text as the inside of a JSON string literal, for texts written by hand around it:
// `"` as \", `\` as \\, bytes below 0x20 and 0x7f as \u00xx (four lower-case hex
// digits), every other byte unchanged (so '<', U+2028 and invalid UTF-8 pass as they are).
std::string EscapeString(std::string_view text);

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

// "%q": the text in double quotes with escapes: \" \\ \a \b \f \n \r \t \v; other
// bytes below 0x20 and 0x7f as \xNN; each byte of invalid UTF-8 as \xNN; other
// non-printable code points as \uXXXX or \UXXXXXXXX. Printable code points (letters,
// marks, numbers, punctuation, symbols, the ASCII space) stay as they are.
std::string Quote(std::string_view text);

// "%#q": the text in back quotes when it can be written so (no back quote, no control
// character other than tab, no DEL, no U+FEFF, valid UTF-8); otherwise as Quote.
std::string BackQuote(std::string_view text);

}  // namespace kelv::json
