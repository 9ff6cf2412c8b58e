// Texts in double or back quotes, code point by code point.
#include "pkg/json/quote.h"

#include "pkg/json/escape.h"
#include "pkg/text/utf8.h"

namespace kelv::json {
namespace {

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
    internal::AppendHexEscape(out, 'x', rune, 2);
  } else if (rune < 0x10000) {
    internal::AppendHexEscape(out, 'u', rune, 4);
  } else {
    internal::AppendHexEscape(out, 'U', rune, 8);
  }
}

bool canBackQuote(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const text::Rune rune = text::DecodeRune(text, pos);
    if (!rune.valid || rune.value == 0xFEFF || rune.value == '`' || rune.value == 0x7F) {
      return false;
    }
    if (rune.value < 0x20 && rune.value != '\t') return false;
    pos += rune.size;
  }
  return true;
}

}  // namespace

std::string Quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (std::size_t pos = 0; pos < text.size();) {
    const text::Rune rune = text::DecodeRune(text, pos);
    if (rune.valid) {
      quoteRune(out, rune.value, text.substr(pos, rune.size));
    } else {
      internal::AppendHexEscape(out, 'x', static_cast<unsigned char>(text[pos]), 2);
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
