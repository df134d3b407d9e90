// Range checks of dates read from input.
#include "framework/dates.h"

#include "framework/cfile.h"

namespace tarnu {

// Checks a date field by field from the year down and returns the text of the first fault, and
// turns an accepted date into minutes by counting whole days; calendarMonthLength serves both, so
// they agree on leap years.
std::string inputDateFault(const ModelDate& d) {
  if (d.year < kEarliestInputYear || d.year > kLatestInputYear)
    return formatText("year %lld is outside %lld..%lld", static_cast<long long>(d.year),
                      static_cast<long long>(kEarliestInputYear), static_cast<long long>(kLatestInputYear));
  if (d.month < 1 || d.month > 12)
    return formatText("month %lld is outside 1..12", static_cast<long long>(d.month));
  // The month is known to be 1..12 here; otherwise the length would be 0. For 29.2.1900 it is 28,
  // so day 29 is refused.
  const int days = calendarMonthLength(d.month, d.year);
  if (d.day < 1 || d.day > days)
    return formatText("day %lld is outside 1..%d of month %lld", static_cast<long long>(d.day), days,
                      static_cast<long long>(d.month));
  if (d.hour < 0 || d.hour > 24)
    return formatText("hour %lld is outside 0..24", static_cast<long long>(d.hour));
  return {};
}

std::int64_t calendarMinutes(const ModelDate& d) {
  const std::int64_t y = d.year - 1;
  // Days in the full years before this one: for 2001, y = 2000 gives 730000 + 500 - 20 + 5 =
  // 730485.
  std::int64_t days = 365 * y + y / 4 - y / 100 + y / 400;
  for (std::int64_t m = 1; m < d.month; ++m) days += calendarMonthLength(m, d.year);
  days += d.day - 1;
  return days * 1440 + d.hour * 60;
}

std::string dateText(const ModelDate& d) {
  return formatText("%lld.%lld.%lld %lld", static_cast<long long>(d.day), static_cast<long long>(d.month),
                    static_cast<long long>(d.year), static_cast<long long>(d.hour));
}

}  // namespace tarnu
