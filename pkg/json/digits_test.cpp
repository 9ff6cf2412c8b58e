/*
 * Checks the digit layouts twice: against a table of exact texts, then by reading random doubles
 * back with strtod. The table pins zeros, signs and the ends of the double range; the random run
 * shows that no digit needed for the value is lost.
 */
#include "pkg/json/digits.h"

#include <cstdlib>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "pkg/json/json_testutil.h"

namespace kelv::json::internal {
namespace {

TEST(Digits, LaysOutTheShortestDigitsWithAndWithoutAnExponent) {
  struct Case {
    double number;
    int exponent;
    std::string exponentForm;
    std::string positionalForm;
  };
  // The rows reach each branch of the positional layout: 0.00001 has exponent -5, so four zeros
  // follow the point; 123.456 is split after 2 + 1 = 3 digits; the largest double has 17 digits
  // and exponent 308, so 309 - 17 = 292 zeros are added.
  const Case cases[] = {
      {0, 0, "0e+00", "0"},
      {-0.0, 0, "-0e+00", "-0"},
      {1.5, 0, "1.5e+00", "1.5"},
      {123.456, 2, "1.23456e+02", "123.456"},
      {1234567, 6, "1.234567e+06", "1234567"},
      {0.00001, -5, "1e-05", "0.00001"},
      {-2.25e-3, -3, "-2.25e-03", "-0.00225"},
      {0.1 + 0.2, -1, "3.0000000000000004e-01", "0.30000000000000004"},
      {1.2345678901234568e20, 20, "1.2345678901234568e+20", "123456789012345680000"},
      {5e-324, -324, "5e-324", "0." + std::string(323, '0') + "5"},
      {std::numeric_limits<double>::max(), 308, "1.7976931348623157e+308",
       "17976931348623157" + std::string(292, '0')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exponentForm);
    EXPECT_EQ(DecimalExponent(c.number), c.exponent);
    // The leading x shows that the text is appended, not assigned.
    std::string exponentForm = "x";
    AppendExponentForm(exponentForm, c.number);
    EXPECT_EQ(exponentForm, "x" + c.exponentForm);
    std::string positionalForm = "x";
    AppendPositionalForm(positionalForm, c.number);
    EXPECT_EQ(positionalForm, "x" + c.positionalForm);
  }
}

TEST(Digits, BothFormsReadBackToTheSameDouble) {
  for (double number : jsontest::RandomDoubles(20000)) {
    std::string exponentForm;
    AppendExponentForm(exponentForm, number);
    ASSERT_EQ(std::strtod(exponentForm.c_str(), nullptr), number) << exponentForm;
    std::string positionalForm;
    AppendPositionalForm(positionalForm, number);
    // strtod would accept an exponent too, so its absence is checked separately.
    ASSERT_EQ(positionalForm.find('e'), std::string::npos) << positionalForm;
    ASSERT_EQ(std::strtod(positionalForm.c_str(), nullptr), number) << positionalForm;
  }
}

}  // namespace
}  // namespace kelv::json::internal
