// Decoding UTF-8 one code point at a time, shared by the JSON and YAML writers.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kelv::json {

// One decoded code point. An ill-formed sequence (a stray continuation byte, an overlong
// form, a surrogate, a value above U+10FFFF, a truncated sequence) decodes as invalid with
// size 1, so that a caller can handle the offending byte alone and resynchronise.
struct Rune {
  char32_t value;  // U+FFFD when invalid
  std::size_t size;
  bool valid;
};

// Decodes the code point that starts at text[pos]; pos must be below text.size().
Rune DecodeRune(std::string_view text, std::size_t pos);

// Appends the UTF-8 form of a valid code point.
void AppendRune(std::string& out, char32_t rune);

// The text with every byte that is not part of a well-formed UTF-8 sequence replaced by
// U+FFFD (one replacement per offending byte).
std::string ValidUTF8(std::string_view text);

}  // namespace kelv::json
