/*
 * Compares encoded values with exact expected text, then checks that encoding loses nothing by
 * parsing the result back. The two tables fix the strings, key order and number layouts; the round
 * trips cover 20000 random doubles and one nested tree. The round trips also depend on the parser,
 * so a failure there may lie on either side.
 */
#include "pkg/json/encode.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "pkg/json/parse.h"
#include "pkg/json/json_testutil.h"

namespace kelv::json {
namespace {

using jsontest::MustParse;
using jsontest::RandomDoubles;

TEST(Encode, WritesTheWireForm) {
  struct Case {
    const char* name;
    JSONValue value;
    std::string wire;
  };
  // The NUL case carries an explicit length, since a plain literal would end at the NUL. The
  // invalid UTF-8 literal is split before b, a hex digit that would otherwise join the \xC3
  // escape; its two bad bytes give two replacements.
  const Case cases[] = {
      {"keys in byte order", MustParse(R"({"b":1,"a":2,"B":3,"é":4,"aa":5})"),
       R"({"B":3,"a":2,"aa":5,"b":1,"é":4})"},
      {"nested and empty", MustParse(R"({"x":[{},[],null,true,false,""]})"),
       R"({"x":[{},[],null,true,false,""]})"},
      {"html characters", JSONValue("<a href='x'>&</a>"),
       R"("\u003ca href='x'\u003e\u0026\u003c/a\u003e")"},
      {"quote and backslash", JSONValue("a\"b\\c/d"), R"("a\"b\\c/d")"},
      {"control characters", JSONValue(std::string("\n\r\t\b\f\x01\x1f\x7f", 8)),
       "\"\\n\\r\\t\\u0008\\u000c\\u0001\\u001f\x7f\""},
      {"NUL", JSONValue(std::string("a\0b", 3)), R"("a\u0000b")"},
      {"line separators", JSONValue("a\u2028b\u2029c"), R"("a\u2028b\u2029c")"},
      {"unicode kept", JSONValue("héllo 日本 \U0001F600"), "\"héllo 日本 \U0001F600\""},
      {"invalid UTF-8",
       JSONValue("a\xFF\xC3"
                 "b"),
       "\"a\xEF\xBF\xBD\xEF\xBF\xBD"
       "b\""},
      {"integers built in code",
       JSONValue({{"i", -5}, {"u", std::uint64_t{18446744073709551615u}}}),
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
  // 0.000001 lies on the lower end of the plain range and stays plain, while 1e21 lies on the
  // upper end and already takes an exponent.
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
  for (double number : RandomDoubles(20000)) {
    const std::string wire = Encode(JSONValue(number));
    const ParseResult back = Parse(wire);
    // Checked before the value, so a refused text is reported as such and not as a wrong number.
    ASSERT_EQ(back.err, nullptr) << wire;
    ASSERT_EQ(back.value.get<double>(), number) << wire;
  }
}

TEST(Encode, ParseOfEncodeGivesTheSameTree) {
  const JSONValue value =
      MustParse(R"({"a":[1,2.5,-3e-9,{"b":"<&>\u2028\u0001"}],"c":{"":null},"d":"\"\\"})");
  // Trees are compared, not texts, so -3e-9 may be spelled differently and the escaped characters
  // must read back as themselves.
  EXPECT_EQ(MustParse(Encode(value)), value);
}

}  // namespace
}  // namespace kelv::json
