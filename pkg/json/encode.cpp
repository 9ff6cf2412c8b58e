// The compact wire form of a value: one walk over the tree into a string.
#include "pkg/json/encode.h"

#include <cmath>
#include <cstdint>
#include <string_view>

#include "pkg/json/digits.h"
#include "pkg/json/escape.h"
#include "pkg/text/utf8.h"

namespace kelv::json {
namespace {

void appendUnicodeEscape(std::string& out, unsigned code) {
  internal::AppendHexEscape(out, 'u', code, 4);
}

void encodeString(std::string_view text, std::string& out) {
  out += '"';
  for (std::size_t pos = 0; pos < text.size();) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80) {
      switch (byte) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '<':
        case '>':
        case '&': appendUnicodeEscape(out, byte); break;
        default:
          if (byte < 0x20) {
            appendUnicodeEscape(out, byte);
          } else {
            out += static_cast<char>(byte);
          }
      }
      ++pos;
      continue;
    }
    const text::Rune rune = text::DecodeRune(text, pos);
    if (!rune.valid) {
      // Written as the bytes EF BF BD, not as an escape; pos then moves on by rune.size, as for a
      // valid rune.
      text::AppendRune(out, 0xFFFD);
    } else if (rune.value == 0x2028 || rune.value == 0x2029) {
      // Valid JSON, but these end a line inside a script.
      appendUnicodeEscape(out, rune.value);
    } else {
      out.append(text.substr(pos, rune.size));
    }
    pos += rune.size;
  }
  out += '"';
}

void encodeNumber(double number, std::string& out) {
  // Must come first: NaN fails both range comparisons below and would reach the positional layout,
  // which takes finite numbers only.
  if (!std::isfinite(number)) {
    out += "null";
    return;
  }
  const double magnitude = std::fabs(number);
  // Zero is below 1e-6 but must stay plain, or it would come out as 0e+00; -0.0 keeps its sign as
  // -0.
  if (magnitude != 0 && (magnitude < 1e-6 || magnitude >= 1e21)) {
    // The search for the exponent starts here because out may already hold an e from earlier text,
    // such as true or a key.
    const std::size_t start = out.size();
    internal::AppendExponentForm(out, number);
    // "1e-07" is written "1e-7"; positive exponents here have two digits anyway.
    const std::size_t e = out.find('e', start);
    // The tail e-07 has 4 characters and a 0 after the sign, so it loses that 0; e-10 has no such
    // 0, and e-324 is too long.
    if (out.size() - e == 4 && out[e + 1] == '-' && out[e + 2] == '0') out.erase(e + 2, 1);
    return;
  }
  internal::AppendPositionalForm(out, number);
}

// Appends to one shared string and calls itself for nested values, so stack use grows with the
// depth of the tree.
void encodeValue(const JSONValue& value, std::string& out) {
  switch (value.type()) {
    case JSONValue::value_t::boolean: out += value.get<bool>() ? "true" : "false"; break;
    // Integers skip the double path, which would round: 18446744073709551615 held as a double
    // would be written 18446744073709552000.
    case JSONValue::value_t::number_integer:
      out += std::to_string(value.get<std::int64_t>());
      break;
    case JSONValue::value_t::number_unsigned:
      out += std::to_string(value.get<std::uint64_t>());
      break;
    case JSONValue::value_t::number_float: encodeNumber(value.get<double>(), out); break;
    case JSONValue::value_t::string: encodeString(value.get_ref<const std::string&>(), out); break;
    case JSONValue::value_t::array:
    case JSONValue::value_t::binary: {
      out += '[';
      bool first = true;
      for (const JSONValue& element : value) {
        if (!first) out += ',';
        first = false;
        encodeValue(element, out);
      }
      out += ']';
      break;
    }
    case JSONValue::value_t::object: {
      out += '{';
      bool first = true;
      // Keys are written in the order the object yields them; nothing is sorted here.
      for (const auto& [key, member] : value.items()) {
        if (!first) out += ',';
        first = false;
        encodeString(key, out);
        out += ':';
        encodeValue(member, out);
      }
      out += '}';
      break;
    }
    case JSONValue::value_t::null:
    case JSONValue::value_t::discarded: out += "null"; break;
  }
}

}  // namespace

std::string Encode(const JSONValue& value) {
  std::string out;
  encodeValue(value, out);
  return out;
}

}  // namespace kelv::json
