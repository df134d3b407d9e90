// Model dates, the time-code key and the calendar rules.
//
// The model clock has no calendar of its own: dates come from the input data
// as (hour, day, month, year) with hours 0..24. TimeCode orders them on a
// calendar of 12 months of 31 days, so hour 24 of a day and hour 0 of the
// next share one key. Two owners use February rules that differ from each
// other; both are kept, each under its own name, because files and results
// depend on each.
#pragma once

#include <array>
#include <cstdint>

namespace tarnu {

struct ModelDate {
  std::int64_t hour = 0;
  std::int64_t day = 0;
  std::int64_t month = 0;
  std::int64_t year = 0;
  friend bool operator==(const ModelDate&, const ModelDate&) = default;
};

inline constexpr std::int64_t kYearFactor = 8928;  // 12 * 744
inline constexpr std::int64_t kMonthFactor = 744;  // 31 * 24
inline constexpr std::int64_t kDayFactor = 24;
inline constexpr std::int64_t kHourFactor = 1;

constexpr std::int64_t TimeCode(std::int64_t year, std::int64_t month, std::int64_t day,
                                std::int64_t hour) {
  return year * kYearFactor + month * kMonthFactor + day * kDayFactor + hour * kHourFactor;
}
constexpr std::int64_t TimeCode(const ModelDate& d) { return TimeCode(d.year, d.month, d.day, d.hour); }

// Month lengths 1..12 with no leap-year rule (entry 0 unused).
using MonthTable = std::array<int, 13>;
constexpr MonthTable kMonthLengths = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// February of the settings object's model period: 29 days when the year is
// divisible by 4 and not by 100, else 28.
constexpr int februaryDaysOfModelPeriod(std::int64_t year) {
  return (year % 4 == 0 && year % 100 != 0) ? 29 : 28;
}

// February of the land-use date conversions: 28 days when the year is not
// divisible by 4 or is divisible by 400, else 29.
constexpr int februaryDaysOfLanduseCalendar(std::int64_t year) {
  return (year % 4 != 0 || year % 400 == 0) ? 28 : 29;
}

}  // namespace tarnu
