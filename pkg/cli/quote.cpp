// Quoted forms of texts for messages: double-quoted with escapes, back-quoted, one character.
#include <cstdint>
#include <string>

#include "pkg/cli/cli.h"
#include "pkg/cli/internal.h"

namespace kelv::cli {
namespace {

constexpr char kHex[] = "0123456789abcdef";

struct Rune {
  std::uint32_t value = 0;
  std::size_t size = 0;  // 0: the byte at that place starts no valid sequence
};

// Decodes the UTF-8 sequence at text[i], rejecting overlong forms, surrogates and values
// past U+10FFFF.
Rune decodeRune(const std::string& text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char b0 = byte(i);
  if (b0 < 0x80) return {b0, 1};
  std::size_t size = 0;
  std::uint32_t value = 0;
  std::uint32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    size = 2, value = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    size = 3, value = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    size = 4, value = b0 & 0x07, min = 0x10000;
  } else {
    return {};
  }
  if (i + size > text.size()) return {};
  for (std::size_t k = 1; k < size; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return {};
    value = (value << 6) | (byte(i + k) & 0x3F);
  }
  if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return {};
  return {value, size};
}

bool printable(std::uint32_t r) {
  if (r < 0x20 || r == 0x7F || (r >= 0x80 && r < 0xA0) || r == 0xAD) return false;
  return r != 0x2028 && r != 0x2029 && r != 0xFEFF;
}

void appendHex(std::string& out, std::uint32_t value, int digits) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xF];
}

// Appends one valid character, escaped for a literal quoted with `quote`.
void appendEscaped(std::string& out, const std::string& text, Rune r, char quote) {
  if (r.value == static_cast<unsigned char>(quote) || r.value == '\\') {
    out += '\\';
    out += static_cast<char>(r.value);
    return;
  }
  if (printable(r.value)) {
    out.append(text, 0, r.size);
    return;
  }
  switch (r.value) {
    case '\a': out += "\\a"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\v': out += "\\v"; return;
    default: break;
  }
  if (r.value < 0x80) {
    out += "\\x";
    appendHex(out, r.value, 2);
  } else if (r.value < 0x10000) {
    out += "\\u";
    appendHex(out, r.value, 4);
  } else {
    out += "\\U";
    appendHex(out, r.value, 8);
  }
}

bool canBackquote(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    const Rune r = decodeRune(text, i);
    if (r.size == 0) return false;
    if (r.value == '`' || r.value == 0xFEFF || r.value == 0x7F) return false;
    if (r.value < 0x20 && r.value != '\t') return false;
    i += r.size;
  }
  return true;
}

}  // namespace

std::string Quote(const std::string& text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    const Rune r = decodeRune(text, i);
    if (r.size == 0) {
      out += "\\x";
      appendHex(out, static_cast<unsigned char>(text[i]), 2);
      ++i;
      continue;
    }
    appendEscaped(out, text.substr(i, r.size), r, '"');
    i += r.size;
  }
  return out + "\"";
}

std::string Backquote(const std::string& text) {
  return canBackquote(text) ? "`" + text + "`" : Quote(text);
}

namespace internal {

std::string QuoteChar(char c) {
  // A byte stands for the character of the same number, as in a character literal.
  const auto value = static_cast<unsigned char>(c);
  std::string utf8;
  if (value < 0x80) {
    utf8 = std::string(1, c);
  } else {
    utf8 += static_cast<char>(0xC0 | (value >> 6));
    utf8 += static_cast<char>(0x80 | (value & 0x3F));
  }
  std::string out = "'";
  appendEscaped(out, utf8, Rune{value, utf8.size()}, '\'');
  return out + "'";
}

}  // namespace internal
}  // namespace kelv::cli
