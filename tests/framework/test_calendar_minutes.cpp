// Minutes on the calendar of dated data: dates a whole number of steps apart
// differ by that many step lengths, across month, year and leap-day ends.
#include <gtest/gtest.h>

#include "framework/dates.h"

namespace tarnu {
namespace {

TEST(CalendarMinutes, DatesDifferByTheMinutesBetweenThem) {
  struct Case {
    ModelDate earlier, later;  // (hour, day, month, year)
    std::int64_t minutes;
  };
  const Case cases[] = {
      {{0, 1, 1, 1}, {0, 1, 1, 1}, 0},
      {{23, 1, 1, 2001}, {0, 2, 1, 2001}, 60},
      {{24, 31, 12, 2000}, {0, 1, 1, 2001}, 0},        // hour 24 is hour 0 of the next day
      {{24, 28, 2, 2000}, {24, 29, 2, 2000}, 1440},    // 2000 has a 29 February
      {{24, 28, 2, 1900}, {24, 1, 3, 1900}, 1440},     // 1900 has none
      {{24, 28, 2, 2004}, {24, 1, 3, 2004}, 2 * 1440},
      {{0, 1, 1, 2000}, {0, 1, 1, 2001}, 366 * 1440},
      {{0, 1, 1, 2001}, {0, 1, 1, 2002}, 365 * 1440},
      {{12, 31, 1, 2014}, {12, 1, 2, 2014}, 1440},
  };
  for (const Case& c : cases)
    EXPECT_EQ(calendarMinutes(c.later) - calendarMinutes(c.earlier), c.minutes)
        << dateText(c.earlier) << " -> " << dateText(c.later);
  EXPECT_EQ(calendarMinutes(ModelDate{0, 1, 1, 1}), 0);
}

}  // namespace
}  // namespace tarnu
