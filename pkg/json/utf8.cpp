/*
 * Decodes UTF-8 from the lead byte: classify gives the sequence length, the lead's payload bits
 * and the range allowed for the second byte, then DecodeRune checks the remaining bytes and
 * assembles the value. Ill-formed input yields size 1, so a loop that advances by rune.size still
 * makes progress. ValidUTF8 is such a loop, copying good sequences and writing kReplacement for
 * each bad byte.
 */
#include "pkg/json/utf8.h"

namespace kelv::json {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The accepted range of the second byte of a multi-byte sequence, which is where
// overlong forms, surrogates and values above U+10FFFF are told apart.
struct Lead {
  std::size_t size;
  unsigned char low;
  unsigned char high;
  char32_t bits;
};

// Size 0 marks a byte that cannot start a multi-byte sequence: a continuation byte, C0 or C1, or
// F5 and above.
Lead classify(unsigned char byte) {
  if (byte >= 0xC2 && byte <= 0xDF) return {2, 0x80, 0xBF, char32_t(byte & 0x1F)};
  if (byte == 0xE0) return {3, 0xA0, 0xBF, 0};
  // Must come before the E1 to EF range, which contains ED; a second byte of A0 or more would give
  // a surrogate.
  if (byte == 0xED) return {3, 0x80, 0x9F, 0xD};
  if (byte >= 0xE1 && byte <= 0xEF) return {3, 0x80, 0xBF, char32_t(byte & 0x0F)};
  if (byte == 0xF0) return {4, 0x90, 0xBF, 0};
  if (byte >= 0xF1 && byte <= 0xF3) return {4, 0x80, 0xBF, char32_t(byte & 0x07)};
  if (byte == 0xF4) return {4, 0x80, 0x8F, 4};
  return {0, 0, 0, 0};
}

}  // namespace

Rune DecodeRune(std::string_view text, std::size_t pos) {
  const auto first = static_cast<unsigned char>(text[pos]);
  if (first < 0x80) return {first, 1, true};
  const Lead lead = classify(first);
  const Rune invalid{kReplacement, 1, false};
  // The length check comes before any further byte is read, so a sequence cut off by the end of
  // the text is never read past it.
  if (lead.size == 0 || pos + lead.size > text.size()) return invalid;
  const auto second = static_cast<unsigned char>(text[pos + 1]);
  if (second < lead.low || second > lead.high) return invalid;
  // For E2 82 AC the lead gives 2, the second byte makes 0x82, and the third makes 0x20AC.
  char32_t value = (lead.bits << 6) | (second & 0x3F);
  for (std::size_t i = 2; i < lead.size; ++i) {
    const auto byte = static_cast<unsigned char>(text[pos + i]);
    if (!isContinuation(byte)) return invalid;
    value = (value << 6) | (byte & 0x3F);
  }
  return {value, lead.size, true};
}

void AppendRune(std::string& out, char32_t rune) {
  if (rune < 0x80) {
    out += static_cast<char>(rune);
  } else if (rune < 0x800) {
    out += static_cast<char>(0xC0 | (rune >> 6));
    out += static_cast<char>(0x80 | (rune & 0x3F));
  } else if (rune < 0x10000) {
    out += static_cast<char>(0xE0 | (rune >> 12));
    out += static_cast<char>(0x80 | ((rune >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (rune & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (rune >> 18));
    out += static_cast<char>(0x80 | ((rune >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((rune >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (rune & 0x3F));
  }
}

std::string ValidUTF8(std::string_view text) {
  std::string out;
  // Only a first estimate: each bad byte grows to the three bytes of U+FFFD.
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const Rune rune = DecodeRune(text, pos);
    if (rune.valid) {
      out.append(text.substr(pos, rune.size));
    } else {
      AppendRune(out, kReplacement);
    }
    pos += rune.size;
  }
  return out;
}

}  // namespace kelv::json
