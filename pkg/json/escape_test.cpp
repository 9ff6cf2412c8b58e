/*
 * Checks EscapeString against exact text, then by parsing its result between quotes. The table
 * covers what changes and what passes unchanged, invalid UTF-8 included. The second test needs the
 * parser to give back the very text that went in.
 */
#include "pkg/json/escape.h"

#include <string>

#include <gtest/gtest.h>

#include "pkg/json/parse.h"
#include "pkg/json/quote.h"

namespace kelv::json {
namespace {

TEST(EscapeString, EscapesOnlyQuotesBackslashesAndControlBytes) {
  struct Case {
    const char* name;
    std::string text;
    std::string escaped;
  };
  const Case cases[] = {
      {"empty", "", ""},
      {"plain", "my-catalog 1", "my-catalog 1"},
      {"quote and backslash", R"(a"b\c)", R"(a\"b\\c)"},
      {"a quote cannot end the literal", R"(x", "admin": "1)", R"(x\", \"admin\": \"1)"},
      {"control bytes in lower-case hex", std::string("\0\x01\n\r\t\x1b\x1f", 7),
       R"(\u0000\u0001\u000a\u000d\u0009\u001b\u001f)"},
      {"DEL", "del\x7f", R"(del\u007f)"},
      {"space and slash unchanged", " /", " /"},
      {"html characters unchanged", "<a>&", "<a>&"},
      {"UTF-8 unchanged", "héllo 日本 \U0001F600 a\u2028b", "héllo 日本 \U0001F600 a\u2028b"},
      {"invalid UTF-8 unchanged",
       "a\xFF\xC3"
       "b\x80",
       "a\xFF\xC3"
       "b\x80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EscapeString(c.text), c.escaped);
  }
}

TEST(EscapeString, ReadsBackAsTheSameTextInsideQuotes) {
  std::string every;
  // Stops at 0x7f: a lone byte from 0x80 on is invalid UTF-8, which EscapeString leaves as it is
  // and the quick reader refuses.
  for (int byte = 0; byte < 0x80; ++byte) every += static_cast<char>(byte);
  const std::string texts[] = {every, "\"\\\"\\\\", "日本\u2028\U0001F600"};
  for (const std::string& text : texts) {
    SCOPED_TRACE(Quote(text));
    const ParseResult back = Parse("\"" + EscapeString(text) + "\"");
    // The message is evaluated only when the assertion fails, so a null err is not followed.
    ASSERT_EQ(back.err, nullptr) << back.err->Text();
    EXPECT_EQ(back.value, JSONValue(text));
  }
}

}  // namespace
}  // namespace kelv::json
