// The default text form of values and numbers, as "%v" prints them.
#include "pkg/json/text.h"

#include <cmath>

#include "pkg/json/digits.h"

namespace kelv::json {
namespace {

// Appends to the caller's buffer, so nested values join the same string without temporaries.
// Strings and keys go in without quotes or escapes, so the text cannot be read back: a list of "a
// b" and "c" prints as [a b c], as a list of three would.
void textValue(const JSONValue& value, std::string& out) {
  switch (value.type()) {
    case JSONValue::value_t::boolean: out += value.get<bool>() ? "true" : "false"; break;
    case JSONValue::value_t::number_integer:
    case JSONValue::value_t::number_unsigned:
    // Integers are converted to double first, so magnitudes above 2^53 may print rounded.
    case JSONValue::value_t::number_float: out += FormatNumber(value.get<double>()); break;
    case JSONValue::value_t::string: out += value.get_ref<const std::string&>(); break;
    case JSONValue::value_t::array:
    case JSONValue::value_t::binary: {
      out += '[';
      bool first = true;
      for (const JSONValue& element : value) {
        if (!first) out += ' ';
        first = false;
        textValue(element, out);
      }
      out += ']';
      break;
    }
    case JSONValue::value_t::object: {
      out += "map[";
      bool first = true;
      for (const auto& [key, member] : value.items()) {
        if (!first) out += ' ';
        first = false;
        out += key;
        out += ':';
        textValue(member, out);
      }
      out += ']';
      break;
    }
    case JSONValue::value_t::null:
    case JSONValue::value_t::discarded: out += "<nil>"; break;
  }
}

}  // namespace

std::string Text(const JSONValue& value) {
  std::string out;
  textValue(value, out);
  return out;
}

std::string FormatNumber(double number) {
  // NaN and the infinities have no decimal exponent, so they must leave before DecimalExponent is
  // asked for one.
  if (std::isnan(number)) return "NaN";
  if (std::isinf(number)) return number > 0 ? "+Inf" : "-Inf";
  std::string out;
  // 999999 has exponent 5 and stays positional, while 1000000 has 6 and becomes 1e+06.
  if (const int exponent = internal::DecimalExponent(number); exponent < -4 || exponent >= 6) {
    internal::AppendExponentForm(out, number);
  } else {
    internal::AppendPositionalForm(out, number);
  }
  return out;
}

}  // namespace kelv::json
