// UTF-8 sequences: how long a lead byte says one is, which bytes may follow it, and decoding
// one code point at a time. Shared by the JSON and YAML writers, the tab-stop writer's
// widths and the terminal's escaping.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kelv::text {

// The length of the UTF-8 sequence that `lead` begins, or 0 when it begins none (ASCII, a
// continuation byte, an overlong lead C0/C1, or F5..FF past U+10FFFF).
constexpr std::size_t SequenceLength(unsigned char lead) {
  if (lead >= 0xc2 && lead <= 0xdf) return 2;
  if (lead >= 0xe0 && lead <= 0xef) return 3;
  if (lead >= 0xf0 && lead <= 0xf4) return 4;
  return 0;
}

// Whether `byte` may stand at `position` (1 to 3) of the sequence that `lead` begins. The
// second byte's range keeps out overlong forms (E0, F0), surrogates (ED) and code points
// past U+10FFFF (F4).
constexpr bool FitsAt(unsigned char lead, std::size_t position, unsigned char byte) {
  unsigned char low = 0x80, high = 0xbf;
  if (position == 1) {
    if (lead == 0xe0) low = 0xa0;
    if (lead == 0xed) high = 0x9f;
    if (lead == 0xf0) low = 0x90;
    if (lead == 0xf4) high = 0x8f;
  }
  return byte >= low && byte <= high;
}

// The length of the well-formed multi-byte sequence at the start of the `left` bytes at
// `s`, or 0 when none starts there (ASCII included).
constexpr std::size_t WellFormedLength(const unsigned char* s, std::size_t left) {
  const std::size_t length = SequenceLength(s[0]);
  if (length == 0 || length > left) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if (!FitsAt(s[0], i, s[i])) return 0;
  }
  return length;
}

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

}  // namespace kelv::text
