// Expansion of the irrigation schemes of method 2 into single events.
#include "control/irrigation_table.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace tarnu {

namespace {

// A calendar date without a year. The helpers below expect month in 1..12 and day within that
// month, which readMonthDay guarantees by clamping.
struct MonthDay {
  std::int64_t month = 1;
  std::int64_t day = 1;
};

// A whole number at text[pos] (leading white space skipped); false when there is none.
bool readInteger(const std::string& text, std::size_t pos, std::size_t& end, std::int64_t& value) {
  if (pos >= text.size()) return false;
  const char* start = text.c_str() + pos;
  char* stop = nullptr;
  // strtoll sets errno on overflow but never clears it, so an earlier ERANGE would otherwise
  // reject a good number.
  errno = 0;
  const long long v = std::strtoll(start, &stop, 10);
  if (stop == start || errno == ERANGE) return false;
  value = v;
  // Handing back the position after the number lets the caller read the next one from there, as
  // readMonthDay does for the day.
  end = pos + static_cast<std::size_t>(stop - start);
  return true;
}

bool readNumber(const std::string& text, std::size_t pos, double& value) {
  if (pos >= text.size()) return false;
  const char* start = text.c_str() + pos;
  char* stop = nullptr;
  const double v = std::strtod(start, &stop);
  if (stop == start) return false;
  value = v;
  return true;
}

// Month and day read after a keyword, the month limited to 1..12 first, then the day to its month.
bool readMonthDay(const std::string& text, std::size_t pos, const MonthTable& months, MonthDay& date) {
  std::size_t end = 0;
  std::int64_t month = 0;
  std::int64_t day = 0;
  if (!readInteger(text, pos, end, month) || !readInteger(text, end, end, day)) return false;
  date.month = std::clamp<std::int64_t>(month, 1, 12);
  // The day limit depends on the month already clamped: with a 28-day February, "2 30" becomes 28
  // February.
  date.day = std::clamp<std::int64_t>(day, 1, months[static_cast<std::size_t>(date.month)]);
  return true;
}

// The date `days` days after `from`, crossing as many month ends as it takes
// (whole years are left out: the calendar repeats).
MonthDay advance(MonthDay from, std::int64_t days, const MonthTable& months) {
  std::int64_t yearLength = 0;
  for (int m = 1; m <= 12; ++m) yearLength += months[static_cast<std::size_t>(m)];
  // Dropping whole years keeps the loop below to about one pass through the months, however large
  // the interval. 30 January plus 10 days gives day 40, and taking off 31 leaves 9 February.
  std::int64_t day = from.day + days % yearLength;
  std::int64_t month = from.month;
  while (day > months[static_cast<std::size_t>(month)]) {
    day -= months[static_cast<std::size_t>(month)];
    month = month % 12 + 1;
  }
  return {month, day};
}

// Days from `from` forward to `to` (0..length of the year - 1).
std::int64_t daysForward(MonthDay from, MonthDay to, const MonthTable& months) {
  std::int64_t days = 0;
  MonthDay d = from;
  while (d.month != to.month) {
    // Counts the rest of the month plus the step onto the first of the next: 20 December to 5
    // January is 12 + 4 = 16 days. Within one month `to` must not precede `from`, or the result is
    // negative; the caller rules that out.
    days += months[static_cast<std::size_t>(d.month)] - d.day + 1;
    d = {d.month % 12 + 1, 1};
  }
  return days + (to.day - d.day);
}

void appendEvent(IrrigationType& type, MonthDay date, double amount) {
  type.eventMonth.push_back(date.month);
  type.eventDay.push_back(date.day);
  type.eventAmount.push_back(amount);
  // Element 0 is a placeholder, so the count is one less than the array size and also the index of
  // the newest event.
  type.eventCount = static_cast<int>(type.eventMonth.size()) - 1;
}

constexpr std::size_t npos = std::string::npos;
constexpr std::size_t kStartingFromLength = 13;  // "starting from"

}  // namespace

SchemeStatus expandIrrigationSchemes(const std::string& text, const MonthTable& months, IrrigationType& type) {
  if (type.eventMonth.empty()) {
    type.eventMonth.assign(1, 0);
    type.eventDay.assign(1, 0);
    type.eventAmount.assign(1, 0.0);
    type.eventCount = 0;
  }
  std::string rest = text;
  if (rest.find("starting from") == npos) return SchemeStatus::Faulty;
  // Each pass erases the text it has used, so the next search finds the following scheme. Events
  // of earlier schemes stay in `type` when a later one fails.
  for (std::size_t p = rest.find("starting from"); p != npos; p = rest.find("starting from")) {
    const int first = type.eventCount + 1;
    if (rest.find("to", p) == npos && rest.find("times", p) == npos) return SchemeStatus::Faulty;
    MonthDay start;
    if (!readMonthDay(rest, p + kStartingFromLength, months, start)) return SchemeStatus::Faulty;
    const std::size_t with = rest.find("with", p);
    double xx = 0.0;
    if (with == npos || !readNumber(rest, with + 4, xx)) return SchemeStatus::Faulty;
    // Cutting up to "with" keeps the searches for "to" and "times" from matching anything before
    // the amount. They still run to the end of the whole text, so schemes of different forms
    // cannot be mixed.
    rest.erase(0, with);

    const std::size_t to = rest.find("to");
    const std::size_t times = rest.find("times");
    if (to != npos) {
      MonthDay end;
      if (!readMonthDay(rest, to + 2, months, end)) return SchemeStatus::Faulty;
      rest.erase(0, to);
      const std::size_t with2 = rest.find("with");
      double yy = 0.0;
      if (with2 == npos || !readNumber(rest, with2 + 4, yy)) return SchemeStatus::Faulty;
      rest.erase(0, with2 + 4);
      const std::size_t every = rest.find("every");
      std::size_t stop = 0;
      std::int64_t zz = 0;
      if (every == npos || !readInteger(rest, every + 5, stop, zz) || zz < 1) return SchemeStatus::Faulty;
      rest.erase(0, stop);

      // A start after the end in the same month gives the start alone.
      const bool single = start.month == end.month && start.day > end.day;
      const std::int64_t span = single ? 0 : daysForward(start, end, months);
      // Checked before anything is appended: a span of 16 days every 5 days gives 1 + 16 / 5 = 4
      // events.
      if (type.eventCount + 1 + span / zz > kMaxIrrigationEvents) return SchemeStatus::TooManyEvents;
      appendEvent(type, start, xx);
      if (!single) {
        MonthDay date = start;
        // Comparing day offsets instead of dates lets the series run past the end of the year.
        for (std::int64_t offset = zz; offset <= span; offset += zz) {
          date = advance(date, zz, months);
          appendEvent(type, date, xx);
        }
      }
      const int last = type.eventCount;
      // Weights go by event index, not by date: 10 to 4 mm over four events gives 10, 8, 6, 4.
      // With a single event the loop is skipped, which avoids dividing by zero, and that event
      // takes YY.
      for (int l = first; l < last; ++l)
        type.eventAmount[static_cast<std::size_t>(l)] =
            xx * (last - l) / (last - first) + yy * (l - first) / (last - first);
      type.eventAmount[static_cast<std::size_t>(last)] = yy;
    } else if (times != npos) {
      const std::size_t mm = rest.find("mm");
      std::size_t stop = 0;
      std::int64_t aa = 0;
      if (mm == npos || !readInteger(rest, mm + 2, stop, aa) || aa < 1) return SchemeStatus::Faulty;
      rest.erase(0, stop);
      const std::size_t every = rest.find("every");
      std::int64_t zz = 0;
      if (every == npos || !readInteger(rest, every + 5, stop, zz) || zz < 1) return SchemeStatus::Faulty;
      rest.erase(0, stop);
      // Subtracting from the limit instead of adding to `aa` cannot overflow for a huge repeat
      // count.
      if (aa > kMaxIrrigationEvents - type.eventCount) return SchemeStatus::TooManyEvents;
      MonthDay date = start;
      appendEvent(type, date, xx);
      // The start date is already event 1, so counting begins at 2: 3 times every 20 days from 20
      // April gives 20 April, 10 May and 30 May.
      for (std::int64_t k = 2; k <= aa; ++k) {
        date = advance(date, zz, months);
        appendEvent(type, date, xx);
      }
    } else {
      // Reached when the form keyword stands only before "with", since the check at the top of the
      // loop accepts it there.
      return SchemeStatus::NoFormKeyword;
    }
  }
  return SchemeStatus::Expanded;
}

}  // namespace tarnu
