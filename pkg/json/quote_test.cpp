/*
 * Tables of inputs and exact outputs for Quote and BackQuote. The expected texts are mostly raw
 * strings, so a backslash there is a character of the output, while in an input it forms an escape
 * the compiler has already resolved.
 */
#include "pkg/json/quote.h"

#include <string>

#include <gtest/gtest.h>

namespace kelv::json {
namespace {

TEST(Quote, EscapesWhatIsNotPrintable) {
  struct Case {
    std::string text;
    std::string quoted;
  };
  // The explicit length keeps the leading NUL from ending the string, and the \xFF literal is cut
  // in two because a hex escape would otherwise take in the letter a after it.
  const Case cases[] = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string("\0\x01\x1b\x7f", 4), R"("\x00\x01\x1b\x7f")"},
      {"héllo 日本 \U0001F600 ‘x’ €", "\"héllo 日本 \U0001F600 ‘x’ €\""},
      {"\u0085\u00a0\u00ad", R"("\u0085\u00a0\u00ad")"},
      {"a\u2028b\u200bc\ufeffd", R"("a\u2028b\u200bc\ufeffd")"},
      {"\ue000\U000F0000", R"("\ue000\U000f0000")"},
      {"\xFF"
       "a\xC3",
       R"("\xffa\xc3")"},
      {"\xED\xA0\x80", R"("\xed\xa0\x80")"},
      {"\uFFFD", "\"\uFFFD\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.quoted);
    EXPECT_EQ(Quote(c.text), c.quoted);
  }
}

TEST(BackQuote, UsesBackQuotesOnlyWhenTheTextAllowsThem) {
  struct Case {
    std::string text;
    std::string quoted;
  };
  // U+0085 stays raw here although Quote escapes it, since canBackQuote refuses no control
  // character above DEL.
  const Case cases[] = {
      {"", "``"},
      {"my-catalog", "`my-catalog`"},
      {"a\"b\\c", "`a\"b\\c`"},
      {"tab\there", "`tab\there`"},
      {"héllo \u0085", "`héllo \u0085`"},
      {"a`b", R"("a`b")"},
      {"line\nbreak", R"("line\nbreak")"},
      {"del\x7f", R"("del\x7f")"},
      {"bom\ufeff", R"("bom\ufeff")"},
      {"bad\xFF", R"("bad\xff")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.quoted);
    EXPECT_EQ(BackQuote(c.text), c.quoted);
  }
}

}  // namespace
}  // namespace kelv::json
