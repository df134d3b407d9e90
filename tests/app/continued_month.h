// An example run over its whole month, and as a user continues it: 1 to 15
// May, then 16 to 31 May from that run's state, only the dates and the read
// flags of the modules changed. The read flags, and the outlet's daily
// discharge of both ways.
#pragma once

#include <filesystem>
#include <map>
#include <regex>
#include <string>

#include "support/test_support.h"

namespace tarnu::test {

// Every module's read flag of the control text set to 1 ("readgrid",
// "read flag", "grid read" on the line of a 0).
inline std::string readEveryState(const std::string& control) {
  return std::regex_replace(control, std::regex(R"(\n0(\s+)(read flag|readgrid|grid read))"), "\n1$1$2");
}

struct OutletDays {
  std::map<int, double> whole, continued;  // day of May -> outlet discharge [m3/s]
};

// The outlet, sub-basin 6 (the sixth sub-basin column in both examples; the
// full example lists its glacier, sub-basin 7, after it), of every daily row
// of `table`, by day.
inline std::map<int, double> outletByDay(const std::string& table) {
  constexpr std::size_t kOutletColumn = 4 + 5;
  std::map<int, double> days;
  for (const auto& row : statisticsRows(table))
    if (row.size() > kOutletColumn && row[1] == 5.0) days[static_cast<int>(row[2])] = row[kOutletColumn];
  return days;
}

// Each day of the continued run gives the whole run's outlet within `relative`.
inline void expectContinuedIsWhole(const OutletDays& days, double relative) {
  ASSERT_EQ(days.continued.size(), 16u);
  for (const auto& [day, got] : days.continued) {
    SCOPED_TRACE(day);
    ASSERT_EQ(days.whole.count(day), 1u);
    const double want = days.whole.at(day);
    EXPECT_GT(want, 0.0);
    EXPECT_NEAR(got, want, relative * want);
  }
}

}  // namespace tarnu::test
