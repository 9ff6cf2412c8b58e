/*
 * Checks the text that the date, percent and count formatters give for JSON values of many kinds,
 * including JSON null and an absent value. Tables of cases pass through one helper, which parses
 * the JSON text and compares the result of Apply with the expected text. The date tests set the
 * process's time zone before formatting, since the expected text depends on it. One of them builds
 * its expectations from localtime_r instead of fixed strings, over thousands of times in several
 * zones.
 */
#include "pkg/jsontabwriter/format.h"

#include <ctime>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "pkg/json/json.h"
#include "tests/harness/env.h"

namespace kelv::jsontabwriter {
namespace {

constexpr double kJune10 = 1591807248000;  // 2020-06-10 16:40:48.000 UTC
constexpr double kMarch1 = 1583020805999;  // 2020-03-01 00:00:05.999 UTC
// Indexed by tm_wday, which counts from Sunday as 0, so the order matters; tm_mon likewise counts
// January as 0 in the table below.
constexpr const char* kWeekdayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// As value is JSON text, a string case carries its own quotes: "\"high\"" is the text high.
struct Case {
  const char* value;  // JSON text; null pointer for an absent value
  std::string text;
};

void expectFormats(const Formatter& formatter, std::initializer_list<Case> cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value != nullptr ? c.value : "absent");
    // An absent value is a null pointer handed to Apply, while the case "null" is parsed and
    // arrives as a pointer to a JSON null.
    if (c.value == nullptr) {
      EXPECT_EQ(formatter.Apply(nullptr), c.text);
      continue;
    }
    json::ParseResult parsed = json::Parse(c.value);
    // A failed assertion returns from this helper only: the remaining cases are skipped, but the
    // calling test goes on.
    ASSERT_EQ(parsed.err, nullptr);
    EXPECT_EQ(formatter.Apply(&parsed.value), c.text);
  }
}

// Dates print in the local time zone, which each test sets.
TEST(LocalZone, DatesInUTC) {
  testing::ScopedTimeZone utc("UTC");
  // Numbers from 1 up are read as milliseconds and lose their fraction of a second, so 1.9 is the
  // epoch's first second, while 0.999, 0 and negatives keep their plain number form.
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
  // In the POSIX zone strings a positive offset lies west of UTC: IST-5:30 is five and a half
  // hours ahead, so 16:40:48 becomes 22:10:48.
  const ZoneCase cases[] = {
      {"EST5EDT,M3.2.0,M11.1.0", kJune10, "Wed Jun 10 2020 12:40:48 EDT"},
      {"EST5EDT,M3.2.0,M11.1.0", kMarch1, "Sat Feb 29 2020 19:00:05 EST"},
      {"IST-5:30", kJune10, "Wed Jun 10 2020 22:10:48 IST"},
      {"Asia/Tokyo", kMarch1, "Sun Mar 1 2020 09:00:05 JST"},
  };
  for (const ZoneCase& c : cases) {
    SCOPED_TRACE(c.zone);
    // The same formatter runs under one zone after another, so an offset kept from an earlier zone
    // would show as a wrong hour.
    testing::ScopedTimeZone zone(c.zone);
    const json::JSONValue value = c.milliseconds;
    EXPECT_EQ(DateFormatter.Apply(&value), c.text);
  }
}

// Dates are worked out from the zone of their hour: they read as localtime_r has them, across
// changes to and from summer time, zones half or three quarters of an hour off, old offsets
// in seconds, and the first hours after the epoch in zones west of UTC, at times from a fixed
// seed.
TEST(LocalZone, DatesAsTheSystemConvertsThem) {
  const char* zones[] = {"UTC",           "EST5EDT,M3.2.0,M11.1.0", "Europe/Amsterdam",
                         "Asia/Kathmandu", "Australia/Lord_Howe",    "America/St_Johns",
                         "Pacific/Kiritimati", "America/Los_Angeles"};
  // Created once outside the loop, so each zone gets different times.
  std::mt19937_64 random(5);
  for (const char* name : zones) {
    SCOPED_TRACE(name);
    testing::ScopedTimeZone zone(name);
    // The hourly steps run from 100 hours before 1583647200 to 99 after it, and i % 7 adds up to
    // 3600 seconds to vary the minutes.
    for (int i = 0; i < 20000; ++i) {
      // The first hours after the epoch, every hour near one change of summer time, then
      // times all over 1970 to 2100.
      const std::time_t t =
          i < 10    ? 1 + i * 997
          : i < 210 ? 1583647200 - 100 * 3600 + (i - 10) * 3600 + (i % 7) * 600
                    : static_cast<std::time_t>(1 + random() % 4102444800ULL);
      std::tm tm{};
      ASSERT_NE(localtime_r(&t, &tm), nullptr);
      // The clock takes eight characters and the terminating null.
      char clock[16];
      std::strftime(clock, sizeof clock, "%H:%M:%S", &tm);
      const std::string expected = std::string(kWeekdayNames[tm.tm_wday]) + " " +
                                   kMonthNames[tm.tm_mon] + " " + std::to_string(tm.tm_mday) +
                                   " " + std::to_string(tm.tm_year + 1900) + " " + clock + " " +
                                   tm.tm_zone;
      // The extra 999 milliseconds must be dropped: rounding would print the next second.
      const json::JSONValue value = static_cast<double>(t) * 1000 + 999;
      // Stops the whole test at the first mismatch, so later zones are not tried.
      ASSERT_EQ(DateFormatter.Apply(&value), expected) << t;
    }
  }
}

TEST(PercentFormatter, TwoDecimalsOrTwoDashes) {
  // Zero is a real value and prints as 0.00%, not as dashes; 99.999 rounds up to 100.00%, and 1e21
  // is written out without an exponent.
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
  // Elements count whatever their kind, so the empty object in the first list makes it 3; an
  // object's members are not counted.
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
