// ASCII character classes and case, byte by byte whatever the locale.
#pragma once

#include <string>
#include <string_view>

namespace kelv::text {

constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The value of a hexadecimal digit (either case), or -1 for any other byte.
constexpr int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr bool isHex(char c) { return hexValue(c) >= 0; }

constexpr char lowerByte(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// The text with A-Z as a-z; every other byte as it is.
std::string lower(std::string_view text);

// Whether the two are the same but for the case of A-Z (header names, schemes).
bool sameName(std::string_view a, std::string_view b);

}  // namespace kelv::text
