// Quoted forms of texts and the edit distance behind suggestions.
#include <gtest/gtest.h>

#include "pkg/cli/cli.h"
#include "pkg/cli/internal.h"

namespace kelv::cli {
namespace {

// Holds the exact output of the quoting functions and the distances that decide suggestions.
// Tables pair an input with its expected text: valid UTF-8 stays readable, while control
// characters and invalid bytes become escapes. QuoteChar and EditDistance are reached through the
// internal header, the other two through the public one.
TEST(Quote, EscapesQuotesBackslashesAndControls) {
  // The inputs built with an explicit length need it where a null byte would otherwise end the
  // literal.
  const std::pair<std::string, std::string> cases[] = {
      {"", "\"\""},
      {"abc", "\"abc\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"\n\t\r\a\b\f\v", "\"\\n\\t\\r\\a\\b\\f\\v\""},
      {std::string("\x01\x7f", 2), "\"\\x01\\x7f\""},
      {std::string("a\0b", 3), "\"a\\x00b\""},
      {"caf\xc3\xa9 \xe2\x82\xac", "\"caf\xc3\xa9 \xe2\x82\xac\""},
      {"\xff\xc3", "\"\\xff\\xc3\""},
      {"\xc2\x85", "\"\\u0085\""},
      {"\xc0\xaf", "\"\\xc0\\xaf\""},  // overlong form of '/'
  };
  for (const auto& [text, quoted] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(Quote(text), quoted);
  }
}

TEST(Quote, BackquoteFallsBackWhenTheTextCannotStandInBackQuotes) {
  const std::pair<std::string, std::string> cases[] = {
      {"nosuch", "`nosuch`"}, {"a b\tc", "`a b\tc`"}, {"say \"hi\"", "`say \"hi\"`"},
      {"a`b", "\"a`b\""},     {"a\nb", "\"a\\nb\""},  {"\xff", "\"\\xff\""},
  };
  for (const auto& [text, quoted] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(Backquote(text), quoted);
  }
}

TEST(Quote, OneCharacter) {
  EXPECT_EQ(internal::QuoteChar('y'), "'y'");
  EXPECT_EQ(internal::QuoteChar('\''), "'\\''");
  EXPECT_EQ(internal::QuoteChar('"'), "'\"'");
  EXPECT_EQ(internal::QuoteChar('\x01'), "'\\x01'");
  // The byte 0xe9 is taken as character U+00E9, whose UTF-8 form is the two bytes c3 a9.
  EXPECT_EQ(internal::QuoteChar('\xe9'), "'\xc3\xa9'");
}

// Swapped letters count as two edits, so "ab" and "ba" are 2 apart.
TEST(EditDistance, IgnoresCase) {
  const std::tuple<const char*, const char*, std::size_t> cases[] = {
      {"", "", 0},
      {"", "abc", 3},
      {"things", "THINGS", 0},
      {"thngs", "things", 1},
      {"kitten", "sitting", 3},
      {"ab", "ba", 2},
  };
  for (const auto& [a, b, distance] : cases) {
    SCOPED_TRACE(std::string(a) + " / " + b);
    EXPECT_EQ(internal::EditDistance(a, b), distance);
    // The distance must not depend on the order of the arguments.
    EXPECT_EQ(internal::EditDistance(b, a), distance);
  }
}

}  // namespace
}  // namespace kelv::cli
