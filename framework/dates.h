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
#include <limits>
#include <string>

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

// Range of the years a date read from input may carry (after a reader's
// two-digit rule). It keeps every TimeCode of such a date far from overflow.
inline constexpr std::int64_t kEarliestInputYear = 1;
inline constexpr std::int64_t kLatestInputYear = 9999;
static_assert(TimeCode(kLatestInputYear, 12, 31, 24) < std::numeric_limits<std::int64_t>::max() / 2 &&
              TimeCode(kEarliestInputYear, 1, 1, 0) > 0);

// Days of a month in the calendar that dated data follow (29 February in
// years divisible by 4, except centuries not divisible by 400); 0 for a
// month outside 1..12.
constexpr int calendarMonthLength(std::int64_t month, std::int64_t year) {
  constexpr int kDays[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  if (month != 2) return kDays[month];
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return leap ? 29 : 28;
}

// Why a date read from input cannot be a model date, or "" when it can: the
// year must lie in kEarliestInputYear..kLatestInputYear, the month in 1..12,
// the day in 1..the month's length and the hour in 0..24.
std::string inputDateFault(const ModelDate& d);

// Minutes from 1 January of year 1, hour 0, to the date on the calendar of
// dated data, so that dates a whole number of steps apart differ by that many
// step lengths (hour 24 of a day is hour 0 of the next). Takes dates that
// inputDateFault accepts.
std::int64_t calendarMinutes(const ModelDate& d);

// "d.m.y h", as dates are printed in messages.
std::string dateText(const ModelDate& d);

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
