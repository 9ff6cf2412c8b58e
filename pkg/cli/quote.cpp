// Quoted forms of texts for messages: double-quoted with escapes, back-quoted, one character.
// The escaping is the JSON package's, so that every message of the program quotes alike.
#include <string>

#include "pkg/cli/cli.h"
#include "pkg/cli/internal.h"
#include "pkg/json/json.h"
#include "pkg/text/utf8.h"

namespace kelv::cli {

std::string Quote(const std::string& text) { return json::Quote(text); }

std::string Backquote(const std::string& text) { return json::BackQuote(text); }

namespace internal {

std::string QuoteChar(char c) {
  // A byte stands for the character of the same number, as in a character literal; inside
  // single quotes it is the single quote that needs a backslash, not the double one.
  if (c == '\'') return "'\\''";
  if (c == '"') return "'\"'";
  std::string utf8;
  text::AppendRune(utf8, static_cast<unsigned char>(c));
  const std::string quoted = json::Quote(utf8);
  return "'" + quoted.substr(1, quoted.size() - 2) + "'";
}

}  // namespace internal
}  // namespace kelv::cli
