// Value formatters: turn one JSON value, or its absence, into the text of a cell or report line.
#include "pkg/jsontabwriter/format.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <ctime>
#include <limits>
#include <vector>

namespace kelv::jsontabwriter {
namespace {

bool absent(const json::JSONValue* value) { return value == nullptr || value->is_null(); }

std::string twoDigits(int n) {
  const char digits[] = {static_cast<char>('0' + n / 10 % 10), static_cast<char>('0' + n % 10)};
  return std::string(digits, 2);
}

// "+0530": the offset from UTC of a zone that has no abbreviation.
std::string numericOffset(long seconds) {
  const char sign = seconds < 0 ? '-' : '+';
  const long minutes = std::labs(seconds) / 60;
  return sign + twoDigits(static_cast<int>(minutes / 60)) +
         twoDigits(static_cast<int>(minutes % 60));
}

// English names whatever the process locale is, so the text does not depend on it.
constexpr const char* kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The offset and zone name of one hour of UTC, in one setting of TZ. When they are the same
// at its first and last second (and no zone changes twice in an hour), every second of the
// hour has them, and its local time is worked out from the offset alone; else localtime_r
// is asked for each second.
struct ZoneHour {
  std::time_t hour = std::numeric_limits<std::time_t>::min();
  std::string tz;  // the value of TZ it was found under; "\1" when unset
  bool uniform = false;
  long offset = 0;
  std::string zone;  // the abbreviation, or the numeric offset where there is none
};

std::string zoneOf(const std::tm& tm) {
  std::string zone = tm.tm_zone != nullptr ? tm.tm_zone : "";
  return zone.empty() ? numericOffset(tm.tm_gmtoff) : zone;
}

// The hours met so far, each in the slot of its number modulo their count: a listing's dates
// lie in a few hours at a time, or come back to them.
const ZoneHour& zoneHourOf(std::time_t t) {
  static thread_local std::vector<ZoneHour> hours(1024);
  const char* tz = std::getenv("TZ");
  const std::string_view setting = tz != nullptr ? tz : "\1";
  const std::time_t hour = t / 3600;  // t is positive
  ZoneHour& cached = hours[static_cast<std::size_t>(hour) % hours.size()];
  if (cached.hour == hour && cached.tz == setting) return cached;
  cached = ZoneHour{hour, std::string(setting), false, 0, ""};
  const std::time_t first = hour * 3600;
  const std::time_t last = first + 3599;
  std::tm start{};
  std::tm end{};
  if (localtime_r(&first, &start) != nullptr && localtime_r(&last, &end) != nullptr &&
      start.tm_gmtoff == end.tm_gmtoff && start.tm_isdst == end.tm_isdst &&
      zoneOf(start) == zoneOf(end)) {
    cached.uniform = true;
    cached.offset = start.tm_gmtoff;
    cached.zone = zoneOf(start);
  }
  return cached;
}

// The calendar date of a count of days since 1970-01-01 (proleptic Gregorian, days >= 0).
void civilDate(long long days, std::tm& tm) {
  tm.tm_wday = static_cast<int>((days + 4) % 7);  // 1970-01-01 was a Thursday
  const long long z = days + 719468;
  const long long era = z / 146097;
  const long long dayOfEra = z - era * 146097;
  const long long yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const long long shifted = (5 * dayOfYear + 2) / 153;  // months from March
  tm.tm_mday = static_cast<int>(dayOfYear - (153 * shifted + 2) / 5 + 1);
  tm.tm_mon = static_cast<int>(shifted < 10 ? shifted + 2 : shifted - 10);
  tm.tm_year = static_cast<int>(yearOfEra + era * 400 + (tm.tm_mon <= 1 ? 1 : 0) - 1900);
}

// The local date and time of a count of milliseconds since the epoch (at least one second),
// or empty when the seconds do not fit the system's time type or cannot be converted.
std::string localDate(double milliseconds) {
  const double seconds = std::trunc(milliseconds / 1000);
  // The conversion to time_t is only defined for values it can hold; localtime_r then
  // refuses years that do not fit its int.
  if (!(seconds < 0x1p62)) return "";
  const auto t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  std::string zone;
  // Up to the year 36,000 the date is worked out here once the hour's zone is known.
  const ZoneHour* hour = t < (std::time_t{1} << 40) ? &zoneHourOf(t) : nullptr;
  const long long local = static_cast<long long>(t) + (hour != nullptr ? hour->offset : 0);
  if (hour != nullptr && hour->uniform && local >= 0) {
    const long long days = local / 86400;
    const long long inDay = local % 86400;
    civilDate(days, tm);
    tm.tm_hour = static_cast<int>(inDay / 3600);
    tm.tm_min = static_cast<int>(inDay / 60 % 60);
    tm.tm_sec = static_cast<int>(inDay % 60);
    zone = hour->zone;
  } else {
    if (localtime_r(&t, &tm) == nullptr) return "";
    zone = zoneOf(tm);
  }
  std::string text;
  text.reserve(32);
  text += kWeekdays[tm.tm_wday];
  text += ' ';
  text += kMonths[tm.tm_mon];
  text += ' ';
  text += std::to_string(tm.tm_mday);
  text += ' ';
  text += std::to_string(tm.tm_year + 1900);
  text += ' ';
  text += twoDigits(tm.tm_hour) + ':' + twoDigits(tm.tm_min) + ':' + twoDigits(tm.tm_sec);
  text += ' ';
  text += zone;
  return text;
}

class dateFormatter final : public Formatter {
 public:
  std::string Apply(const json::JSONValue* value) const override {
    if (absent(value)) return "<nil>";
    if (value->is_string()) return value->get_ref<const std::string&>();
    if (value->is_number()) {
      const double number = value->get<double>();
      if (std::trunc(number) >= 1) {
        std::string date = localDate(number);
        if (!date.empty()) return date;
      }
    }
    return json::Text(*value);
  }
};

class percentFormatter final : public Formatter {
 public:
  std::string Apply(const json::JSONValue* value) const override {
    if (absent(value)) return "--";
    if (!value->is_number()) return json::Text(*value);
    char text[400];  // "%.2f" of the largest double has 309 digits before the point
    std::snprintf(text, sizeof text, "%.2f%%", value->get<double>());
    return text;
  }
};

class countFormatter final : public Formatter {
 public:
  std::string Apply(const json::JSONValue* value) const override {
    if (absent(value)) return "--";
    if (!value->is_array()) return json::Text(*value);
    return std::to_string(value->size());
  }
};

const dateFormatter kDateFormatter;
const percentFormatter kPercentFormatter;
const countFormatter kCountFormatter;

}  // namespace

const Formatter& DateFormatter = kDateFormatter;
const Formatter& PercentFormatter = kPercentFormatter;
const Formatter& CountFormatter = kCountFormatter;

}  // namespace kelv::jsontabwriter
