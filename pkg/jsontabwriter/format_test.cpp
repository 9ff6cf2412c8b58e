/*
 * Runs JSON values through the date, percent and count formatters and compares the text that comes
 * back. Most cases go through one helper, which parses a JSON text and hands the formatter a
 * pointer to the result, or null for absence. Date texts depend on the local time zone, so a
 * scoped zone has to be in force before the formatter runs.
 */
#include "pkg/jsontabwriter/format.h"

#include <string>

#include <gtest/gtest.h>

#include "pkg/json/json.h"
#include "tests/harness/env.h"

namespace kelv::jsontabwriter {
namespace {

constexpr double kJune10 = 1591807248000;  // 2020-06-10 16:40:48.000 UTC
// The 999 milliseconds would round up to second 06, so the :05 in the expected texts shows that
// they are dropped.
constexpr double kMarch1 = 1583020805999;  // 2020-03-01 00:00:05.999 UTC

struct Case {
  const char* value;  // JSON text; null pointer for an absent value
  std::string text;
};

void expectFormats(const Formatter& formatter, std::initializer_list<Case> cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value != nullptr ? c.value : "absent");
    if (c.value == nullptr) {
      EXPECT_EQ(formatter.Apply(nullptr), c.text);
      continue;
    }
    // The formatter gets a pointer into parsed, which therefore has to live until the comparison
    // is done.
    json::ParseResult parsed = json::Parse(c.value);
    ASSERT_EQ(parsed.err, nullptr);
    EXPECT_EQ(formatter.Apply(&parsed.value), c.text);
  }
}

// Dates print in the local time zone, which each test sets.
TEST(LocalZone, DatesInUTC) {
  testing::ScopedTimeZone utc("UTC");
  // The integer part decides: 1.9 truncates to 1 and is a date, while 0.999 truncates to 0 and
  // stays a number. JSON null and a null pointer are separate inputs that must give the same text.
  expectFormats(DateFormatter, {
                                   {"1591807248000", "Wed Jun 10 2020 16:40:48 UTC"},
                                   {"1583020805999", "Sun Mar 1 2020 00:00:05 UTC"},
                                   {"1583020805999.9", "Sun Mar 1 2020 00:00:05 UTC"},
                                   {"1.9", "Thu Jan 1 1970 00:00:00 UTC"},
                                   {"0", "0"},
                                   {"0.999", "0.999"},
                                   {"-5000", "-5000"},
                                   {"\"2020-06-10\"", "2020-06-10"},
                                   {"true", "true"},
                                   {"[1, 2]", "[1 2]"},
                                   {"{\"a\": 1}", "map[a:1]"},
                                   {"null", "<nil>"},
                                   {nullptr, "<nil>"},
                                   {"1e300", "1e+300"},  // too far off to convert
                               });
}

TEST(LocalZone, DatesInOtherZones) {
  struct ZoneCase {
    const char* zone;
    double milliseconds;
    std::string text;
  };
  // In zone strings of this form a positive offset lies west of UTC: EST5EDT is five hours behind,
  // IST-5:30 five and a half ahead, so 16:40:48 becomes 22:10:48. Summer time begins on the second
  // Sunday of March, so March 1 still has standard time and 00:00:05 falls back to 19:00:05 on
  // February 29.
  const ZoneCase cases[] = {
      {"EST5EDT,M3.2.0,M11.1.0", kJune10, "Wed Jun 10 2020 12:40:48 EDT"},
      {"EST5EDT,M3.2.0,M11.1.0", kMarch1, "Sat Feb 29 2020 19:00:05 EST"},
      {"IST-5:30", kJune10, "Wed Jun 10 2020 22:10:48 IST"},
      {"Asia/Tokyo", kMarch1, "Sun Mar 1 2020 09:00:05 JST"},
  };
  for (const ZoneCase& c : cases) {
    SCOPED_TRACE(c.zone);
    testing::ScopedTimeZone zone(c.zone);
    const json::JSONValue value = c.milliseconds;
    EXPECT_EQ(DateFormatter.Apply(&value), c.text);
  }
}

TEST(PercentFormatter, TwoDecimalsOrTwoDashes) {
  // 1e21 is larger than a 64-bit integer can hold and must still print all its digits; 99.999
  // rounds up at the second decimal.
  expectFormats(PercentFormatter, {
                                      {"99.5", "99.50%"},
                                      {"0", "0.00%"},
                                      {"99.999", "100.00%"},
                                      {"-1.5", "-1.50%"},
                                      {"1e21", "1000000000000000000000.00%"},
                                      {nullptr, "--"},
                                      {"null", "--"},
                                      {"\"high\"", "high"},
                                      {"[1]", "[1]"},
                                  });
}

TEST(CountFormatter, NumberOfElementsOrTwoDashes) {
  // An empty list counts as 0, which keeps it apart from absence, and an object is not counted by
  // its members.
  expectFormats(CountFormatter, {
                                    {"[1, \"a\", {}]", "3"},
                                    {"[]", "0"},
                                    {nullptr, "--"},
                                    {"null", "--"},
                                    {"{\"a\": 1}", "map[a:1]"},
                                    {"2", "2"},
                                    {"\"two\"", "two"},
                                });
}

}  // namespace
}  // namespace kelv::jsontabwriter
