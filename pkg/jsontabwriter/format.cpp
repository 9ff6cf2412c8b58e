// Value formatters: turn one JSON value, or its absence, into the text of a cell or report line.
#include "pkg/jsontabwriter/format.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>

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

// The local date and time of a count of milliseconds since the epoch, or empty when the
// seconds do not fit the system's time type or cannot be converted.
std::string localDate(double milliseconds) {
  const double seconds = std::trunc(milliseconds / 1000);
  // The conversion to time_t is only defined for values it can hold; localtime_r then
  // refuses years that do not fit its int.
  if (!(seconds < 0x1p62)) return "";
  const auto t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  if (localtime_r(&t, &tm) == nullptr) return "";
  std::string zone = tm.tm_zone != nullptr ? tm.tm_zone : "";
  if (zone.empty()) zone = numericOffset(tm.tm_gmtoff);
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
