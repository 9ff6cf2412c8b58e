#include "pkg/json/json.h"

#include "pkg/json/fastParse.h"
#include "pkg/json/utf8.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kelv::json {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// ---- Parse ----------------------------------------------------------------------------

// Line and column (both from 1) of the byte at `offset`.
std::string positionOf(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  const std::string_view before = text.substr(0, offset);
  const std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  const std::size_t lineStart = before.rfind('\n') == std::string_view::npos ? 0 : before.rfind('\n') + 1;
  return "line " + std::to_string(line) + ", column " + std::to_string(offset - lineStart + 1);
}

// nlohmann's texts read "[json.exception.parse_error.101] parse error at line 1, column 5:
// syntax error while parsing value - invalid literal; ...": the bracketed id and the
// parser's state name mean nothing to a user, so only the position and the cause are
// kept. The position is recounted from the byte offset, because nlohmann counts a line
// break that it has just read as the start of the next line.
std::string describeParseError(std::string_view input, const JSONValue::parse_error& error) {
  std::string text = error.what();
  const auto colon = text.find(": ");
  if (text.find("parse error") == std::string::npos || colon == std::string::npos) {
    return ValidUTF8("invalid JSON: " + text);
  }
  text.erase(0, colon + 2);
  if (text.rfind("syntax error while parsing ", 0) == 0) {
    if (const auto dash = text.find(" - "); dash != std::string::npos) text.erase(0, dash + 3);
  }
  const std::size_t offset = error.byte == 0 ? 0 : error.byte - 1;
  return ValidUTF8("invalid JSON at " + positionOf(input, offset) + ": " + text);
}

std::string describeError(const std::string& what) {
  std::string text = what;
  if (const auto end = text.find("] "); text.rfind("[json.exception.", 0) == 0 && end != std::string::npos) {
    text.erase(0, end + 2);
  }
  return ValidUTF8("invalid JSON: " + text);
}

bool onlyWhitespace(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// ---- Encode ---------------------------------------------------------------------------

void appendUnicodeEscape(std::string& out, unsigned code) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(code >> shift) & 0xF];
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
        case '<': case '>': case '&': appendUnicodeEscape(out, byte); break;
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
    const Rune rune = DecodeRune(text, pos);
    if (!rune.valid) {
      AppendRune(out, 0xFFFD);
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

void appendChars(std::string& out, double number, std::chars_format format) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, number, format);
  out.append(buffer, result.ptr);
}

// The shortest digits of a finite number and their decimal exponent: x = d.ddd * 10^exponent.
struct Digits {
  bool negative;
  std::string digits;
  int exponent;
};

Digits shortestDigits(double number) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::scientific);
  const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
  Digits digits{text[0] == '-', "", 0};
  const std::size_t e = text.find('e');
  for (char c : text.substr(0, e)) {
    if (c >= '0' && c <= '9') digits.digits += c;
  }
  const std::size_t exponentStart = e + 1 + (text[e + 1] == '+' ? 1 : 0);
  std::from_chars(text.data() + exponentStart, text.data() + text.size(), digits.exponent);
  return digits;
}

// The shortest digits written without an exponent. (to_chars in fixed form would give
// the exact binary value of large numbers, 123456789012345683968 for 1.2345678901234568e20.)
void appendPositional(std::string& out, double number) {
  const Digits d = shortestDigits(number);
  if (d.negative) out += '-';
  const int count = static_cast<int>(d.digits.size());
  if (d.exponent < 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-d.exponent - 1), '0');
    out += d.digits;
  } else if (d.exponent + 1 >= count) {
    out += d.digits;
    out.append(static_cast<std::size_t>(d.exponent + 1 - count), '0');
  } else {
    out.append(d.digits, 0, static_cast<std::size_t>(d.exponent + 1));
    out += '.';
    out.append(d.digits, static_cast<std::size_t>(d.exponent + 1));
  }
}

void encodeNumber(double number, std::string& out) {
  if (!std::isfinite(number)) {
    out += "null";
    return;
  }
  const double magnitude = std::fabs(number);
  if (magnitude != 0 && (magnitude < 1e-6 || magnitude >= 1e21)) {
    const std::size_t start = out.size();
    appendChars(out, number, std::chars_format::scientific);
    // "1e-07" is written "1e-7"; positive exponents here have two digits anyway.
    const std::size_t e = out.find('e', start);
    if (out.size() - e == 4 && out[e + 1] == '-' && out[e + 2] == '0') out.erase(e + 2, 1);
    return;
  }
  appendPositional(out, number);
}

void encodeValue(const JSONValue& value, std::string& out) {
  switch (value.type()) {
    case JSONValue::value_t::boolean:
      out += value.get<bool>() ? "true" : "false";
      break;
    case JSONValue::value_t::number_integer:
      out += std::to_string(value.get<std::int64_t>());
      break;
    case JSONValue::value_t::number_unsigned:
      out += std::to_string(value.get<std::uint64_t>());
      break;
    case JSONValue::value_t::number_float:
      encodeNumber(value.get<double>(), out);
      break;
    case JSONValue::value_t::string:
      encodeString(value.get_ref<const std::string&>(), out);
      break;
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
    case JSONValue::value_t::discarded:
      out += "null";
      break;
  }
}

// ---- Text -----------------------------------------------------------------------------

void textValue(const JSONValue& value, std::string& out) {
  switch (value.type()) {
    case JSONValue::value_t::boolean:
      out += value.get<bool>() ? "true" : "false";
      break;
    case JSONValue::value_t::number_integer:
    case JSONValue::value_t::number_unsigned:
    case JSONValue::value_t::number_float:
      out += FormatNumber(value.get<double>());
      break;
    case JSONValue::value_t::string:
      out += value.get_ref<const std::string&>();
      break;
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
    case JSONValue::value_t::discarded:
      out += "<nil>";
      break;
  }
}

// ---- Quote ----------------------------------------------------------------------------

// A small stand-in for the Unicode tables: letters, marks, numbers, punctuation and
// symbols count as printable, and of the spaces only U+0020. Unassigned code points are
// not told apart from assigned ones.
bool isPrintable(char32_t rune) {
  if (rune < 0x20) return false;
  if (rune < 0x7F) return true;
  if (rune <= 0xA0) return false;
  if (rune == 0xAD) return false;
  if ((rune >= 0x600 && rune <= 0x605) || rune == 0x61C || rune == 0x6DD || rune == 0x70F) {
    return false;
  }
  if (rune == 0x180E || rune == 0x1680 || rune == 0x3000) return false;
  if (rune >= 0x2000 && rune <= 0x200F) return false;
  if (rune >= 0x2028 && rune <= 0x202F) return false;
  if (rune >= 0x205F && rune <= 0x206F) return false;
  if (rune >= 0xD800 && rune <= 0xF8FF) return false;  // surrogates and private use
  if (rune >= 0xFDD0 && rune <= 0xFDEF) return false;
  if (rune == 0xFEFF || (rune >= 0xFFF9 && rune <= 0xFFFB)) return false;
  if ((rune & 0xFFFE) == 0xFFFE) return false;  // the last two code points of each plane
  if (rune >= 0xE0000 && rune <= 0xE00FF) return false;
  if (rune >= 0xF0000) return false;  // private use planes and beyond
  return true;
}

void appendHexEscape(std::string& out, char letter, char32_t value, int digits) {
  out += '\\';
  out += letter;
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xF];
}

void quoteRune(std::string& out, char32_t rune, std::string_view bytes) {
  if (rune == '"' || rune == '\\') {
    out += '\\';
    out += static_cast<char>(rune);
    return;
  }
  if (isPrintable(rune)) {
    out.append(bytes);
    return;
  }
  switch (rune) {
    case '\a': out += "\\a"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\v': out += "\\v"; return;
    default: break;
  }
  if (rune < 0x20 || rune == 0x7F) {
    appendHexEscape(out, 'x', rune, 2);
  } else if (rune < 0x10000) {
    appendHexEscape(out, 'u', rune, 4);
  } else {
    appendHexEscape(out, 'U', rune, 8);
  }
}

bool canBackQuote(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const Rune rune = DecodeRune(text, pos);
    if (!rune.valid || rune.value == 0xFEFF || rune.value == '`' || rune.value == 0x7F) {
      return false;
    }
    if (rune.value < 0x20 && rune.value != '\t') return false;
    pos += rune.size;
  }
  return true;
}

// Builds the tree as the parser reads it: every number stored as a double, so that 3 and
// 3.0 compare equal, and nesting capped so that a hostile body cannot exhaust the stack of
// the recursive walks over the tree. (The library's callback parser could do both, but it
// rescans the enclosing list at the end of every object, which makes long lists quadratic.)
class treeBuilder {
 public:
  using number_integer_t = JSONValue::number_integer_t;
  using number_unsigned_t = JSONValue::number_unsigned_t;
  using number_float_t = JSONValue::number_float_t;
  using string_t = JSONValue::string_t;
  using binary_t = JSONValue::binary_t;

  explicit treeBuilder(JSONValue& root) : root_(root) {}

  bool tooDeep() const { return tooDeep_; }

  bool null() { return put(nullptr); }
  bool boolean(bool value) { return put(value); }
  bool number_integer(number_integer_t value) { return put(static_cast<double>(value)); }
  bool number_unsigned(number_unsigned_t value) { return put(static_cast<double>(value)); }
  bool number_float(number_float_t value, const string_t&) { return put(value); }
  bool string(string_t& value) { return put(std::move(value)); }
  bool binary(binary_t& value) { return put(JSONValue::binary(std::move(value))); }
  bool start_object(std::size_t) { return open(JSONValue::value_t::object); }
  bool key(string_t& name) {
    member_ = &(*open_.back())[std::move(name)];
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(JSONValue::value_t::array); }
  bool end_array() { return close(); }

  // Raises the parser's error as its own type, as the library's tree parser does.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
    switch ((error.id / 100) % 100) {
      case 1: throw *static_cast<const nlohmann::detail::parse_error*>(&error);
      case 2: throw *static_cast<const nlohmann::detail::invalid_iterator*>(&error);
      case 3: throw *static_cast<const nlohmann::detail::type_error*>(&error);
      case 4: throw *static_cast<const nlohmann::detail::out_of_range*>(&error);
      default: throw *static_cast<const nlohmann::detail::other_error*>(&error);
    }
  }

 private:
  // The place the next value goes: the root, a new element of the open list, or the member
  // named by the last key of the open object.
  JSONValue& slot() {
    if (open_.empty()) return root_;
    JSONValue& container = *open_.back();
    if (container.is_array()) {
      container.emplace_back();
      return container.back();
    }
    return *member_;
  }

  template <typename Value>
  bool put(Value&& value) {
    slot() = JSONValue(std::forward<Value>(value));
    return true;
  }

  bool open(JSONValue::value_t type) {
    if (open_.size() >= static_cast<std::size_t>(kMaxDepth)) {
      tooDeep_ = true;
      return false;
    }
    JSONValue& container = slot();
    container = JSONValue(type);
    open_.push_back(&container);
    return true;
  }

  bool close() {
    open_.pop_back();
    return true;
  }

  JSONValue& root_;
  // Pointers stay valid: a list only grows while none of its elements is open.
  std::vector<JSONValue*> open_;
  JSONValue* member_ = nullptr;
  bool tooDeep_ = false;
};

}  // namespace

ParseResult Parse(std::string_view text) {
  // The quick reader takes nearly every well-formed text; what it refuses goes to the
  // library's slower reader, which settles it and says what is wrong and where.
  if (std::optional<JSONValue> value = internal::FastParse(text)) return {std::move(*value), nullptr};
  if (onlyWhitespace(text)) return {JSONValue(), NewError("invalid JSON: unexpected end of input")};
  try {
    JSONValue value;
    treeBuilder builder(value);
    const bool complete = JSONValue::sax_parse(text.begin(), text.end(), &builder);
    if (builder.tooDeep()) {
      return {JSONValue(), NewError("invalid JSON: nested deeper than " + std::to_string(kMaxDepth) + " levels")};
    }
    if (!complete) return {JSONValue(), NewError("invalid JSON: unexpected end of input")};
    // The library stops reading at a NUL byte, so what follows one would go unread; JSON
    // has no place for a raw NUL, inside strings or out.
    if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos) {
      return {JSONValue(), NewError("invalid JSON at " + positionOf(text, nul) + ": unexpected NUL byte")};
    }
    return {std::move(value), nullptr};
  } catch (const JSONValue::parse_error& e) {
    return {JSONValue(), NewError(describeParseError(text, e))};
  } catch (const JSONValue::exception& e) {
    return {JSONValue(), NewError(describeError(e.what()))};
  }
}

std::string Encode(const JSONValue& value) {
  std::string out;
  encodeValue(value, out);
  return out;
}

std::string EscapeString(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7f) {
      appendUnicodeEscape(out, byte);
    } else {
      out += c;
    }
  }
  return out;
}

std::string Text(const JSONValue& value) {
  std::string out;
  textValue(value, out);
  return out;
}

std::string FormatNumber(double number) {
  if (std::isnan(number)) return "NaN";
  if (std::isinf(number)) return number > 0 ? "+Inf" : "-Inf";
  std::string out;
  if (const int exponent = shortestDigits(number).exponent; exponent < -4 || exponent >= 6) {
    appendChars(out, number, std::chars_format::scientific);
  } else {
    appendPositional(out, number);
  }
  return out;
}

std::string Quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (std::size_t pos = 0; pos < text.size();) {
    const Rune rune = DecodeRune(text, pos);
    if (rune.valid) {
      quoteRune(out, rune.value, text.substr(pos, rune.size));
    } else {
      appendHexEscape(out, 'x', static_cast<unsigned char>(text[pos]), 2);
    }
    pos += rune.size;
  }
  out += '"';
  return out;
}

std::string BackQuote(std::string_view text) {
  if (!canBackQuote(text)) return Quote(text);
  std::string out;
  out.reserve(text.size() + 2);
  out += '`';
  out.append(text);
  out += '`';
  return out;
}

}  // namespace kelv::json
