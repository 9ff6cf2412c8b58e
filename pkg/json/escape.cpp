// Backslash escapes: the inside of a JSON string literal, and the hex escapes of the writers.
#include "pkg/json/escape.h"

namespace kelv::json {

std::string EscapeString(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7f) {
      internal::AppendHexEscape(out, 'u', byte, 4);
    } else {
      out += c;
    }
  }
  return out;
}

namespace internal {

void AppendHexEscape(std::string& out, char letter, char32_t value, int digits) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '\\';
  out += letter;
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xF];
}

}  // namespace internal
}  // namespace kelv::json
