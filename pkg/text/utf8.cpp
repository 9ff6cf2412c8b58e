/*
 * Converts between UTF-8 bytes and single code points, and repairs text by substituting a
 * replacement for bytes that do not decode. Validation happens before any bits are combined, and
 * the repair loop advances by the size each decode reports.
 */
#include "pkg/text/utf8.h"

namespace kelv::text {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

}  // namespace

Rune DecodeRune(std::string_view text, std::size_t pos) {
  const auto first = static_cast<unsigned char>(text[pos]);
  if (first < 0x80) return {first, 1, true};
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data()) + pos;
  // Passing the bytes left makes a sequence cut off by the end of the text ill-formed, so the loop
  // below stays in bounds.
  const std::size_t size = WellFormedLength(bytes, text.size() - pos);
  if (size == 0) return {kReplacement, 1, false};
  // The bits of the lead byte that a sequence of this length leaves for the value.
  char32_t value = first & (0x7f >> size);
  // For E2 82 AC the lead leaves 2, then 0x82, then 0x20AC.
  for (std::size_t i = 1; i < size; ++i) value = (value << 6) | (bytes[i] & 0x3F);
  return {value, size, true};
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
  // Only a first estimate: each replaced byte grows to three.
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const Rune rune = DecodeRune(text, pos);
    if (rune.valid) {
      out.append(text.substr(pos, rune.size));
    } else {
      AppendRune(out, kReplacement);
    }
    // An invalid rune has size 1, so the loop still advances.
    pos += rune.size;
  }
  return out;
}

}  // namespace kelv::text
