/*
 * Checks the JSON reader at two levels: Parse by the values and exact error texts it gives, and
 * the quick reader FastParse against the library's own reader as the reference. Valid texts must
 * give trees with equal dumps, and malformed ones must be refused by both. Underflowing numbers
 * and a NUL after the value have tests of their own, because there the quick reader refuses what
 * the library takes. Such a refusal is no error in itself: Parse then settles the text with the
 * slower reader. The tests share no state, so their order does not matter.
 */
#include "pkg/json/parse.h"

#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pkg/json/encode.h"
#include "pkg/json/fastParse.h"
#include "pkg/json/json_testutil.h"

namespace kelv::json {
namespace {

using internal::FastParse;
using jsontest::LibraryTree;
using jsontest::MustParse;
using jsontest::NestedLists;

// dump() tells integers from doubles ("3" against "3.0") and -0.0 from 0.0, which == does not.
void expectSameTree(const std::optional<JSONValue>& fast, const std::string& text) {
  // A failed ASSERT leaves only this helper, not the calling test. It is needed before the next
  // line, which dereferences the optional.
  ASSERT_TRUE(fast.has_value());
  EXPECT_EQ(fast->dump(), LibraryTree(text).dump());
}

// Lists and objects taking turns, `levels` deep, with an empty object innermost.
std::string nestedMixed(int levels) {
  std::string open, close;
  // The innermost {} counts as a level, so only levels - 1 wrappers are added. Closers go in at
  // the front to mirror the openers: for 3 levels, open is [{"k": and close is }], giving
  // [{"k":{}}].
  for (int i = 0; i < levels - 1; ++i) {
    open += i % 2 == 0 ? "[" : R"({"k":)";
    close.insert(0, i % 2 == 0 ? "]" : "}");
  }
  return open + "{}" + close;
}

// Strings that put the byte of interest at every offset across the eight-byte steps.
std::vector<std::string> atEveryOffset(const std::string& inner) {
  std::vector<std::string> texts;
  // The opening quote takes byte 0, so `inner` starts at offsets 1 to 18 in turn. The padding
  // always adds up to 17, which keeps the 18 texts equally long while `inner` moves from right
  // after the opening quote to right before the closing one.
  for (int before = 0; before <= 17; ++before) {
    texts.push_back('"' + std::string(before, 'x') + inner + std::string(17 - before, 'y') + '"');
  }
  return texts;
}

TEST(Parse, EveryNumberBecomesADouble) {
  const JSONValue value = MustParse(R"({"whole": 3, "fraction": 3.0, "big": 12345678901234567890,
                                       "negative": -7, "list": [1, 2]})");
  for (const char* key : {"whole", "fraction", "big", "negative"}) {
    SCOPED_TRACE(key);
    // The stored kind is asked for directly, because == treats 3 and 3.0 as equal and the
    // comparisons below would pass even if an integer were left in the tree.
    EXPECT_TRUE(value[key].is_number_float());
  }
  EXPECT_TRUE(value["list"][0].is_number_float());
  EXPECT_EQ(value["whole"], value["fraction"]);
  EXPECT_EQ(value["big"].get<double>(), 12345678901234567890.0);
  EXPECT_EQ(value,
            MustParse(R"({"whole":3.0,"fraction":3,"big":1.2345678901234567890e19,"negative":-7.0,
                                 "list":[1.0,2.0]})"));
}

TEST(Parse, KeepsTheLastOfRepeatedKeysAndReadsAllKinds) {
  const JSONValue value =
      MustParse(R"( {"a": 1, "b": [true, false, null, "x\u00e9\n"], "a": {"c": {}}} )");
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
      {R"({"a"x)",
       "invalid JSON at line 1, column 5: invalid literal; last read: '\"a\"x'; expected ':'"},
      {"[1] 2",
       "invalid JSON at line 1, column 5: unexpected number literal; expected end of input"},
      {"{\n  \"a\": tru\n}",
       "invalid JSON at line 2, column 11: invalid literal; last read: '\"a\": tru<U+000A>'"},
      {"[1,",
       "invalid JSON at line 1, column 4: unexpected end of input; expected '[', '{', or a "
       "literal"},
      {"\"a\xFF\"",
       "invalid JSON at line 1, column 3: invalid string: ill-formed UTF-8 byte; last read: "
       "'\"a\uFFFD'"},
      {"1e999", "invalid JSON: number overflow parsing '1e999'"},
      {std::string("[1]\0garbage", 11), "invalid JSON at line 1, column 4: unexpected NUL byte"},
      {NestedLists(kMaxDepth + 1), "invalid JSON: nested deeper than 10000 levels"},
  };
  for (const Case& c : cases) {
    // Only the start of the text goes into the trace, as the nested case is over twenty thousand
    // bytes long.
    SCOPED_TRACE(c.text.substr(0, 20));
    const ParseResult result = Parse(c.text);
    ASSERT_NE(result.err, nullptr);
    EXPECT_EQ(result.err->Text(), c.error);
    EXPECT_TRUE(result.value.is_null());
  }
}

TEST(Parse, AcceptsNestingUpToTheLimit) {
  const ParseResult result = Parse(NestedLists(kMaxDepth));
  ASSERT_EQ(result.err, nullptr);
  EXPECT_EQ(Encode(result.value), NestedLists(kMaxDepth));
}

TEST(FastParse, BuildsTheLibrarysTreeForValidTexts) {
  std::vector<std::string> texts = {
      // structure and whitespace
      "{}",
      "[]",
      R"({"":""})",
      " \t\r\n[ 1 , { \"a\" : [ ] } ]\n\t ",
      R"([[],{},[{}],{"a":{"b":[]}}])",
      "true",
      "false",
      "null",
      R"([true,false,null])",
      "\xEF\xBB\xBF[1]",
      // repeated keys: the last wins, also over a container
      R"({"a":1,"a":2})",
      R"({"a":{"b":1},"a":[2]})",
      R"({"a":[1,2],"b":0,"a":{}})",
      R"({"a":{"x":1},"a":{"y":2}})",
      // strings
      R"("")",
      R"("plain")",
      R"("a\"b\\c\/d\b\f\n\r\t")",
      R"("\u0041\u00e9\u4e2d\uFFFF\u0000")",
      R"("\ud83d\ude00 \uD83D\uDE00 \udbff\udfff \ud800\udc00")",
      "\"h\xC3\xA9llo \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80\"",
      "\"\xC2\x80 \xDF\xBF \xE0\xA0\x80 \xED\x9F\xBF \xEE\x80\x80 \xEF\xBF\xBF \xF0\x90\x80\x80 "
      "\xF4\x8F\xBF\xBF\"",
      "\"del \x7f\"",
      R"("ends in an escape\n")",
      R"("\\\\\\")",
      // numbers
      "0",
      "-0",
      "-0.0",
      "0e0",
      "1e5",
      "1E-2",
      "0.5",
      "-12.5e+3",
      "1.5E+300",
      "0.1",
      "123.456e-7",
      "9007199254740993",
      "-9007199254740993",
      "9223372036854775807",
      "9223372036854775808",
      "-9223372036854775808",
      "-9223372036854775809",
      "9999999999999999999",
      "-9999999999999999999",
      "18446744073709551615",
      "18446744073709551616",
      "123456789012345678901234567890",
      "-123456789012345678901234567890",
      "1.7976931348623157e308",
      "5e-324",
      "[1,2.5,-3,1e2]",
  };
  // An escape of two bytes, one of six, UTF-8 sequences of two and four bytes, and DEL, which JSON
  // allows unescaped: each can thus straddle an eight-byte boundary.
  for (const std::string& inner :
       {std::string("\\n"), std::string("\\u00e9"), std::string("\xC3\xA9"),
        std::string("\xF0\x9F\x98\x80"), std::string("\x7f")}) {
    for (std::string& text : atEveryOffset(inner)) texts.push_back(std::move(text));
  }
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 40));
    expectSameTree(FastParse(text), text);
  }
}

TEST(FastParse, RefusesWhatTheLibraryRefuses) {
  std::vector<std::string> texts = {
      // structure
      "",
      " ",
      "[",
      "]",
      "{",
      "[1,]",
      R"({"a":1,})",
      "[,1]",
      "{,}",
      R"({"a"})",
      R"({"a" 1})",
      "{1:2}",
      "{'a':1}",
      "[1 2]",
      "[1]]",
      "[1] x",
      "1 2",
      "nul",
      "tru",
      "truex",
      "[true1]",
      "[1}",
      R"({"a":1])",
      // whitespace other than space, tab, CR and LF
      "\v[1]",
      "[1]\f",
      "\xC2\xA0[1]",
      // numbers
      "01",
      "-01",
      "00",
      "+1",
      ".5",
      "1.",
      "1.e5",
      "1e",
      "1e+",
      "-",
      "--1",
      "-.5",
      "0x10",
      "1.5e",
      "Infinity",
      "NaN",
      "-Infinity",
      "1e999",
      "-1e999",
      "[1e400]",
      // strings
      "\"abc",
      "\"abc\\",
      "\"abc\\\"",
      R"("\x")",
      R"("\u12")",
      R"("\u12G4")",
      R"("\U0041")",
      R"("\')",
      "\"a\tb\"",
      "\"a\nb\"",
      "\"\x01\"",
      "\"\x1f\"",
      std::string("\"\0\"", 3),
      "'a'",
      R"("\ud800")",
      R"("\udc00")",
      R"("\ud800\u0041")",
      R"("\ud800x")",
      R"("\ud800\udbff")",
      R"("\udfff\ud800")",
      // UTF-8: stray continuation bytes, overlong forms, surrogates, beyond U+10FFFF, truncated
      "\"\x80\"",
      "\"\xBF\"",
      "\"\xC0\xAF\"",
      "\"\xC1\xBF\"",
      "\"\xE0\x80\xAF\"",
      "\"\xE0\x9F\xBF\"",
      "\"\xF0\x80\x80\xAF\"",
      "\"\xF0\x8F\xBF\xBF\"",
      "\"\xED\xA0\x80\"",
      "\"\xED\xBF\xBF\"",
      "\"\xF4\x90\x80\x80\"",
      "\"\xF5\x80\x80\x80\"",
      "\"\xFE\"",
      "\"\xFF\"",
      "\"\xC3\"",
      "\"\xE2\x82\"",
      "\"\xF0\x9F\x98\"",
      "\"\xC3\x28\"",
      "\"\xE2\x28\xA1\"",
      "\"\xC3",
      "\xC3\xA9",
  };
  // The last piece is a three-byte sequence lacking its final byte. It is followed by a y in all
  // placements but the last, where the closing quote follows it at once.
  for (const std::string& inner :
       {std::string("\x01"), std::string("\\q"), std::string("\xFF"), std::string("\xE2\x82")}) {
    for (std::string& text : atEveryOffset(inner)) texts.push_back(std::move(text));
  }
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 40));
    // Asking the library first proves that the text really is malformed, so a valid text added
    // here by mistake fails on this line.
    EXPECT_FALSE(JSONValue::accept(text));
    EXPECT_FALSE(FastParse(text).has_value());
  }
}

// Compared through Encode, whose walk is light enough for ten thousand levels.
TEST(FastParse, AcceptsNestingAtTheLimit) {
  // Pure lists and alternating lists and objects are both tried, since each kind of container must
  // count towards the same limit.
  for (const std::string& text : {NestedLists(kMaxDepth), nestedMixed(kMaxDepth)}) {
    const std::optional<JSONValue> value = FastParse(text);
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(Encode(*value), text);
  }
}

TEST(FastParse, RefusesNestingBeyondTheLimit) {
  for (const std::string& text : {NestedLists(kMaxDepth + 1), nestedMixed(kMaxDepth + 1)}) {
    EXPECT_FALSE(FastParse(text).has_value());
    // The quick reader's refusal carries no reason; the message comes from the tree builder, which
    // Parse falls back on and which reports the excess depth.
    const ParseResult result = Parse(text);
    ASSERT_NE(result.err, nullptr);
    EXPECT_EQ(result.err->Text(), "invalid JSON: nested deeper than 10000 levels");
  }
}

// The library's reader takes a NUL byte for the end of the text and ignores what follows.
TEST(FastParse, RefusesDataAfterTheValueEvenAfterANulByte) {
  // The lengths are given so that the NUL and what follows it stay in the string. accept is not
  // asked here, because the library would take these texts.
  for (const std::string& text :
       {std::string("[1]\0", 4), std::string("[1]\0[2]", 7), std::string("\"a\"\0x", 5)}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(FastParse(text).has_value());
  }
}

// A number too small for a double is refused by the quick reader; Parse still reads it as
// the library does, as zero.
TEST(FastParse, LeavesNumbersThatUnderflowToTheLibrary) {
  for (const std::string text : {"1e-400", "[-2e-330]"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(FastParse(text).has_value());
    const ParseResult result = Parse(text);
    ASSERT_EQ(result.err, nullptr);
    // Dumps are compared because the second number is negative: its zero keeps the minus sign,
    // which == would not notice.
    EXPECT_EQ(result.value.dump(), LibraryTree(text).dump());
  }
}

// Damaged copies of a text with every kind of token: the quick reader must accept exactly
// what the library accepts (nothing here underflows or nests deeply) and build the same tree.
TEST(FastParse, AgreesWithTheLibraryOnDamagedTexts) {
  const std::string seed =
      R"({"id":"6f1c2a4e","n":[0,-1,2.5e-3,1E+2,18446744073709551616],"s":"a\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00)"
      "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"
      R"(","t":true,"f":false,"z":null,"o":{"a":[{}],"a":[]}})";
  // Besides JSON's own characters this holds stray UTF-8 lead and continuation bytes. It must not
  // hold a NUL: after a complete value the library would accept one and the quick reader would
  // not, and the two would seem to disagree.
  const std::string alphabet = "{}[]:,\"\\ \t\nu0123456789abcdefE.+-eltrsn\x80\xBF\xC3\xED\xF4\xFF";
  // The fixed seed, used with plain remainders instead of a standard distribution, gives the same
  // texts in every run and with every standard library, so a failure can be repeated.
  std::mt19937 random(7);
  for (int round = 0; round < 20000; ++round) {
    std::string text = seed;
    for (int edits = 1 + static_cast<int>(random() % 3); edits > 0; --edits) {
      // The size is taken anew for each edit, as the one before may have changed it. At most three
      // bytes can be erased from a much longer seed, so it never reaches zero, and an insertion
      // always lands before an existing byte.
      const std::size_t at = random() % text.size();
      switch (random() % 3) {
        case 0: text[at] = alphabet[random() % alphabet.size()]; break;
        case 1: text.erase(at, 1); break;
        default: text.insert(at, 1, alphabet[random() % alphabet.size()]); break;
      }
    }
    SCOPED_TRACE(text);
    const std::optional<JSONValue> fast = FastParse(text);
    // ASSERT ends the test at the first disagreement, with the damaged text in the trace. Trees
    // are compared only when both readers accept, since expectSameTree requires a value.
    ASSERT_EQ(fast.has_value(), JSONValue::accept(text));
    if (fast) expectSameTree(fast, text);
  }
}

}  // namespace
}  // namespace kelv::json
