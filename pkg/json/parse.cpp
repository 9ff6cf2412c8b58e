// Decoding a JSON text: the quick reader first, the library's reader for what it refuses.
#include "pkg/json/parse.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "pkg/json/fastParse.h"
#include "pkg/json/treeBuilder.h"
#include "pkg/text/utf8.h"

namespace kelv::json {
namespace {

// Line and column (both from 1) of the byte at `offset`, in the longer text that `place`
// tells of.
std::string positionOf(std::string_view text, std::size_t offset, const Place& place) {
  offset = std::clamp(offset, place.standIn, std::max(text.size(), place.standIn));
  const std::string_view before = text.substr(place.standIn, offset - place.standIn);
  const std::size_t line =
      place.line + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  const std::size_t lastBreak = before.rfind('\n');
  const std::size_t column =
      lastBreak == std::string_view::npos ? place.column + before.size() : before.size() - lastBreak;
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// nlohmann's texts read "[json.exception.parse_error.101] parse error at line 1, column 5:
// syntax error while parsing value - invalid literal; ...": the bracketed id and the
// parser's state name mean nothing to a user, so only the position and the cause are
// kept. The position is recounted from the byte offset, because nlohmann counts a line
// break that it has just read as the start of the next line.
std::string describeParseError(std::string_view input, const JSONValue::parse_error& error,
                               const Place& place) {
  std::string text = error.what();
  const auto colon = text.find(": ");
  if (text.find("parse error") == std::string::npos || colon == std::string::npos) {
    return text::ValidUTF8("invalid JSON: " + text);
  }
  text.erase(0, colon + 2);
  if (text.rfind("syntax error while parsing ", 0) == 0) {
    if (const auto dash = text.find(" - "); dash != std::string::npos) text.erase(0, dash + 3);
  }
  const std::size_t offset = error.byte == 0 ? 0 : error.byte - 1;
  return text::ValidUTF8("invalid JSON at " + positionOf(input, offset, place) + ": " + text);
}

std::string describeError(const std::string& what) {
  std::string text = what;
  if (const auto end = text.find("] ");
      text.rfind("[json.exception.", 0) == 0 && end != std::string::npos) {
    text.erase(0, end + 2);
  }
  return text::ValidUTF8("invalid JSON: " + text);
}

bool onlyWhitespace(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

}  // namespace

ParseResult Parse(std::string_view text) { return ParseAt(text, Place{}); }

ParseResult ParseAt(std::string_view text, const Place& place) {
  // The quick reader takes nearly every well-formed text; what it refuses goes to the
  // library's slower reader, which settles it and says what is wrong and where.
  if (std::optional<JSONValue> value = internal::FastParse(text))
    return {std::move(*value), nullptr};
  if (onlyWhitespace(text)) return {JSONValue(), NewError("invalid JSON: unexpected end of input")};
  try {
    internal::BuiltTree tree = internal::BuildTree(text);
    if (tree.tooDeep) {
      return {JSONValue(), NewError("invalid JSON: nested deeper than " +
                                    std::to_string(kMaxDepth) + " levels")};
    }
    if (!tree.complete) return {JSONValue(), NewError("invalid JSON: unexpected end of input")};
    // The library stops reading at a NUL byte, so what follows one would go unread; JSON
    // has no place for a raw NUL, inside strings or out.
    if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos) {
      return {JSONValue(),
              NewError("invalid JSON at " + positionOf(text, nul, place) + ": unexpected NUL byte")};
    }
    return {std::move(tree.value), nullptr};
  } catch (const JSONValue::parse_error& e) {
    return {JSONValue(), NewError(describeParseError(text, e, place))};
  } catch (const JSONValue::exception& e) {
    return {JSONValue(), NewError(describeError(e.what()))};
  }
}

}  // namespace kelv::json
