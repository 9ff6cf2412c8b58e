/*
 * Pins the exact strings FormatNumber and Text produce. A table fixes where exponent form begins
 * and how the special values are spelled, and random doubles then show that the shortened digits
 * lose nothing. The Text table covers scalars and containers, and its expected strings carry the
 * same number forms into nested values.
 */
#include "pkg/json/text.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "pkg/json/json_testutil.h"

namespace kelv::json {
namespace {

using jsontest::MustParse;
using jsontest::RandomDoubles;

TEST(FormatNumber, UsesTheShortestDigitsAndExponentFormOutsideTheMiddleRange) {
  struct Case {
    double number;
    std::string text;
  };
  // 999999 has decimal exponent 5 and stays plain, while 1e6 has 6 and switches; 0.0001 (-4) and
  // 0.00001 (-5) mark the lower edge.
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
    // Comparing text also checks what comparing doubles could not: -0.0 equals 0, and NaN does not
    // equal itself.
    EXPECT_EQ(FormatNumber(c.number), c.text);
  }
}

TEST(FormatNumber, ReadsBackToTheSameDouble) {
  for (double number : RandomDoubles(20000)) {
    const std::string text = FormatNumber(number);
    // Stops at the first mismatch instead of reporting up to 20000.
    ASSERT_EQ(std::strtod(text.c_str(), nullptr), number) << text;
  }
}

TEST(Text, WritesTheDefaultTextForm) {
  struct Case {
    const char* name;
    JSONValue value;
    std::string text;
  };
  // Keys are given out of order to show the sorting, and strings inside containers print without
  // quotes.
  const Case cases[] = {
      {"text unchanged", JSONValue("a \"b\"\n"), "a \"b\"\n"},
      {"number", JSONValue(1e6), "1e+06"},
      {"integer built in code", JSONValue(1000000), "1e+06"},
      {"small integer built in code", JSONValue(42), "42"},
      {"booleans", JSONValue::array({true, false}), "[true false]"},
      {"null", JSONValue(), "<nil>"},
      {"empty list", JSONValue::array(), "[]"},
      {"empty object", JSONValue::object(), "map[]"},
      {"object in key order",
       MustParse(R"({"name":"dev","id":"u1","count":2,"ready":true,"gone":null})"),
       "map[count:2 gone:<nil> id:u1 name:dev ready:true]"},
      {"nested", MustParse(R"({"b":{"y":[1,"two",{"z":[]}],"x":{}},"a":[[],[0.5]]})"),
       "map[a:[[] [0.5]] b:map[x:map[] y:[1 two map[z:[]]]]]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Text(c.value), c.text);
  }
}

}  // namespace
}  // namespace kelv::json
