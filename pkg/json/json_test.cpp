/*
 * Holds the reading and writing functions to exact output, mostly through tables that pair an
 * input with the text expected for it. Values come either from Parse, which stores numbers as
 * doubles, or straight from C++, which is how integers reach Encode and Text. Round trips over
 * random doubles then cover digit patterns that no table would list. Comparisons mostly use
 * EXPECT, so one run reports several wrong rows; ASSERT stands where the following lines need the
 * checked condition.
 */
#include "pkg/json/json.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include <gtest/gtest.h>

namespace kelv::json {
namespace {

// Uses EXPECT because gtest's ASSERT macros return without a value and so do not compile in a
// function with a result. After a failed parse the caller goes on with the value Parse returned.
JSONValue mustParse(std::string_view text) {
  ParseResult result = Parse(text);
  EXPECT_EQ(result.err, nullptr) << (result.err ? result.err->Text() : "");
  return result.value;
}

// The innermost list is empty, so the argument is the exact depth: nested(2) is "[[]]". The
// parentheses matter, since braces would make a two-character string from the count and the
// bracket.
std::string nested(int levels) { return std::string(levels, '[') + std::string(levels, ']'); }

// Random doubles spread over the whole range by drawing their bit patterns.
std::vector<double> randomDoubles(int count) {
  // The fixed seed gives the same numbers on each run, so a failure can be repeated.
  std::mt19937_64 random(42);
  std::vector<double> numbers;
  while (static_cast<int>(numbers.size()) < count) {
    const std::uint64_t bits = random();
    double number;
    std::memcpy(&number, &bits, sizeof number);
    // Patterns whose eleven exponent bits are all ones are infinities or NaN, about 1 in 2048.
    // They are dropped because they have no JSON form and NaN never equals itself; the loop draws
    // again until the count is met.
    if (std::isfinite(number)) numbers.push_back(number);
  }
  return numbers;
}

TEST(Parse, EveryNumberBecomesADouble) {
  const JSONValue value = mustParse(R"({"whole": 3, "fraction": 3.0, "big": 12345678901234567890,
                                       "negative": -7, "list": [1, 2]})");
  for (const char* key : {"whole", "fraction", "big", "negative"}) {
    SCOPED_TRACE(key);
    // The stored type needs its own check: the library compares an integer 3 and a double 3.0 as
    // equal, so the equality checks below would pass even if integers were kept.
    EXPECT_TRUE(value[key].is_number_float());
  }
  EXPECT_TRUE(value["list"][0].is_number_float());
  EXPECT_EQ(value["whole"], value["fraction"]);
  EXPECT_EQ(value["big"].get<double>(), 12345678901234567890.0);
  EXPECT_EQ(value, mustParse(R"({"whole":3.0,"fraction":3,"big":1.2345678901234567890e19,"negative":-7.0,
                                 "list":[1.0,2.0]})"));
}

TEST(Parse, KeepsTheLastOfRepeatedKeysAndReadsAllKinds) {
  const JSONValue value = mustParse(R"( {"a": 1, "b": [true, false, null, "x\u00e9\n"], "a": {"c": {}}} )");
  EXPECT_EQ(Encode(value), R"({"a":{"c":{}},"b":[true,false,null,"xé\n"]})");
}

TEST(Parse, ReportsWhatIsWrongAndWhere) {
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"", "invalid JSON: unexpected end of input"},
      {" \n\t", "invalid JSON: unexpected end of input"},
      {R"({"a"x)", "invalid JSON at line 1, column 5: invalid literal; last read: '\"a\"x'; expected ':'"},
      {"[1] 2", "invalid JSON at line 1, column 5: unexpected number literal; expected end of input"},
      {"{\n  \"a\": tru\n}", "invalid JSON at line 2, column 11: invalid literal; last read: '\"a\": tru<U+000A>'"},
      {"[1,", "invalid JSON at line 1, column 4: unexpected end of input; expected '[', '{', or a literal"},
      {"\"a\xFF\"", "invalid JSON at line 1, column 3: invalid string: ill-formed UTF-8 byte; last read: '\"a\uFFFD'"},
      {"1e999", "invalid JSON: number overflow parsing '1e999'"},
      {std::string("[1]\0garbage", 11), "invalid JSON at line 1, column 4: unexpected NUL byte"},
      {nested(kMaxDepth + 1), "invalid JSON: nested deeper than 10000 levels"},
  };
  for (const Case& c : cases) {
    // Cut short because the nesting case is over 20000 characters long.
    SCOPED_TRACE(c.text.substr(0, 20));
    const ParseResult result = Parse(c.text);
    ASSERT_NE(result.err, nullptr);
    EXPECT_EQ(result.err->Text(), c.error);
    EXPECT_TRUE(result.value.is_null());
  }
}

// Together with the kMaxDepth + 1 row above, this fixes the limit from both sides. Encoding the
// result also sends the recursive writer to full depth.
TEST(Parse, AcceptsNestingUpToTheLimit) {
  const ParseResult result = Parse(nested(kMaxDepth));
  ASSERT_EQ(result.err, nullptr);
  EXPECT_EQ(Encode(result.value), nested(kMaxDepth));
}

TEST(Encode, WritesTheWireForm) {
  struct Case {
    const char* name;
    JSONValue value;
    std::string wire;
  };
  // Explicit lengths keep an embedded NUL in the string. Literals are split, as in "\xC3" "b",
  // because b is a hex digit and would otherwise join the escape. Each of the two bad bytes there
  // becomes its own U+FFFD.
  const Case cases[] = {
      {"keys in byte order", mustParse(R"({"b":1,"a":2,"B":3,"é":4,"aa":5})"), R"({"B":3,"a":2,"aa":5,"b":1,"é":4})"},
      {"nested and empty", mustParse(R"({"x":[{},[],null,true,false,""]})"), R"({"x":[{},[],null,true,false,""]})"},
      {"html characters", JSONValue("<a href='x'>&</a>"), R"("\u003ca href='x'\u003e\u0026\u003c/a\u003e")"},
      {"quote and backslash", JSONValue("a\"b\\c/d"), R"("a\"b\\c/d")"},
      {"control characters", JSONValue(std::string("\n\r\t\b\f\x01\x1f\x7f", 8)), "\"\\n\\r\\t\\u0008\\u000c\\u0001\\u001f\x7f\""},
      {"NUL", JSONValue(std::string("a\0b", 3)), R"("a\u0000b")"},
      {"line separators", JSONValue("a\u2028b\u2029c"), R"("a\u2028b\u2029c")"},
      {"unicode kept", JSONValue("héllo 日本 \U0001F600"), "\"héllo 日本 \U0001F600\""},
      {"invalid UTF-8", JSONValue("a\xFF\xC3" "b"), "\"a\xEF\xBF\xBD\xEF\xBF\xBD" "b\""},
      {"integers built in code", JSONValue({{"i", -5}, {"u", std::uint64_t{18446744073709551615u}}}),
       R"({"i":-5,"u":18446744073709551615})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Encode(c.value), c.wire);
  }
}

TEST(Encode, WritesNumbersInTheShortestFormWithPlainDecimalsInTheMiddleRange) {
  struct Case {
    double number;
    std::string wire;
  };
  // Plain decimals cover magnitudes from 1e-6 up to but not including 1e21, and zero, which keeps
  // its sign. 123456789012345680000 has 17 shortest digits and exponent 20, so 20 + 1 - 17 = 4
  // zeros are appended. Below the range, to_chars gives "1e-07" and the padding zero is removed.
  const Case cases[] = {
      {0, "0"},
      {-0.0, "-0"},
      {1, "1"},
      {60, "60"},
      {1.5, "1.5"},
      {-2.25, "-2.25"},
      {1000000, "1000000"},
      {0.000001, "0.000001"},
      {0.1 + 0.2, "0.30000000000000004"},
      {123456789012345680000.0, "123456789012345680000"},
      {1e21, "1e+21"},
      {1.5e300, "1.5e+300"},
      {1e-7, "1e-7"},
      {1.5e-7, "1.5e-7"},
      {-1.25e-10, "-1.25e-10"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {std::nan(""), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wire);
    EXPECT_EQ(Encode(JSONValue(c.number)), c.wire);
  }
}

TEST(Encode, NumbersReadBackToTheSameDouble) {
  for (double number : randomDoubles(20000)) {
    const std::string wire = Encode(JSONValue(number));
    const ParseResult back = Parse(wire);
    // ASSERT ends the test at the first bad number instead of reporting up to 20000 of them.
    ASSERT_EQ(back.err, nullptr) << wire;
    ASSERT_EQ(back.value.get<double>(), number) << wire;
  }
}

TEST(Encode, ParseOfEncodeGivesTheSameTree) {
  const JSONValue value = mustParse(R"({"a":[1,2.5,-3e-9,{"b":"<&>\u2028\u0001"}],"c":{"":null},"d":"\"\\"})");
  EXPECT_EQ(mustParse(Encode(value)), value);
}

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
      {"invalid UTF-8 unchanged", "a\xFF\xC3" "b\x80", "a\xFF\xC3" "b\x80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EscapeString(c.text), c.escaped);
  }
}

TEST(EscapeString, ReadsBackAsTheSameTextInsideQuotes) {
  std::string every;
  for (int byte = 0; byte < 0x80; ++byte) every += static_cast<char>(byte);
  for (const std::string& text : {every, std::string("\"\\\"\\\\"), std::string("日本\u2028\U0001F600")}) {
    SCOPED_TRACE(Quote(text));
    // EscapeString adds no quotes of its own, so they are put around its result to make a JSON
    // string.
    const ParseResult back = Parse("\"" + EscapeString(text) + "\"");
    // gtest evaluates the streamed message only when the check fails, and err is not null then.
    ASSERT_EQ(back.err, nullptr) << back.err->Text();
    EXPECT_EQ(back.value, JSONValue(text));
  }
}

TEST(FormatNumber, UsesTheShortestDigitsAndExponentFormOutsideTheMiddleRange) {
  struct Case {
    double number;
    std::string text;
  };
  // The choice depends on the decimal exponent: -4 to 5 is written plainly, anything else with an
  // exponent. So 999999 (exponent 5) stays plain and 1e6 does not, while 0.0001 is plain and
  // 0.00001 is "1e-05". Unlike in Encode, the two-digit exponent stays.
  const Case cases[] = {
      {0, "0"},
      {-0.0, "-0"},
      {3, "3"},
      {-2.5, "-2.5"},
      {0.5, "0.5"},
      {123456, "123456"},
      {999999, "999999"},
      {1e6, "1e+06"},
      {1234567, "1.234567e+06"},
      {0.0001, "0.0001"},
      {0.00012345, "0.00012345"},
      {0.00001, "1e-05"},
      {1.5e-7, "1.5e-07"},
      {1e21, "1e+21"},
      {1e100, "1e+100"},
      {0.1 + 0.2, "0.30000000000000004"},
      {std::numeric_limits<double>::infinity(), "+Inf"},
      {-std::numeric_limits<double>::infinity(), "-Inf"},
      {std::nan(""), "NaN"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FormatNumber(c.number), c.text);
  }
}

TEST(FormatNumber, ReadsBackToTheSameDouble) {
  for (double number : randomDoubles(20000)) {
    const std::string text = FormatNumber(number);
    // Reads with strtod, so the check does not depend on Parse.
    ASSERT_EQ(std::strtod(text.c_str(), nullptr), number) << text;
  }
}

TEST(Text, WritesTheDefaultTextForm) {
  struct Case {
    const char* name;
    JSONValue value;
    std::string text;
  };
  // Integers go through double and FormatNumber, so 1000000 becomes "1e+06" where Encode would
  // write the digits out. Strings are not quoted even inside lists, so ["a b"] and ["a","b"] give
  // the same text.
  const Case cases[] = {
      {"text unchanged", JSONValue("a \"b\"\n"), "a \"b\"\n"},
      {"number", JSONValue(1e6), "1e+06"},
      {"integer built in code", JSONValue(1000000), "1e+06"},
      {"small integer built in code", JSONValue(42), "42"},
      {"booleans", JSONValue::array({true, false}), "[true false]"},
      {"null", JSONValue(), "<nil>"},
      {"empty list", JSONValue::array(), "[]"},
      {"empty object", JSONValue::object(), "map[]"},
      {"object in key order", mustParse(R"({"name":"dev","id":"u1","count":2,"ready":true,"gone":null})"),
       "map[count:2 gone:<nil> id:u1 name:dev ready:true]"},
      {"nested", mustParse(R"({"b":{"y":[1,"two",{"z":[]}],"x":{}},"a":[[],[0.5]]})"),
       "map[a:[[] [0.5]] b:map[x:map[] y:[1 two map[z:[]]]]]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Text(c.value), c.text);
  }
}

TEST(Quote, EscapesWhatIsNotPrintable) {
  struct Case {
    std::string text;
    std::string quoted;
  };
  // The escape width follows the rune: two hex digits for ASCII controls without a letter form,
  // four up to U+FFFF, eight above. Undecodable input is escaped byte by byte, as with the encoded
  // surrogate \xED\xA0\x80, while a genuine U+FFFD is valid and stays as it is.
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
      {"\xFF" "a\xC3", R"("\xffa\xc3")"},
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
  // Text between back quotes is copied raw, so a back quote, an invalid byte or a control
  // character other than tab forces the Quote form. U+0085 stays raw here, although Quote would
  // escape it.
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
