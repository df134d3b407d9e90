// The meteorology of a step depends on the step's records and the set-up only:
// a run begun on that step and a run begun a step earlier write the same
// temperature and precipitation grids for it, bit for bit.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "app/example_copy.h"

namespace tarnu {
namespace {

using test::ExampleCopy;

struct StartCase {
  const char* tag;
  const char* source;
  const char* control;
  const char* out;
  // The period lines of the control file as given, and the last step's date.
  const char* startHour;
  const char* startDay;
  const char* endHour;
  const char* endDay;
  int hourBefore, dayBefore;  // the step before the compared one
  int hour, day;              // the compared step, the last of both runs
};

// Hourly steps: 7 May hour 1 after 6 May hour 24; daily steps: 4 January
// after 3 January. Both examples' station values are decimals no 32-bit
// float holds exactly, which the step's values are made of.
const StartCase kCases[] = {
    {"example", test::kExampleBasin, "basin.cntrl", "out", "1       start hour", "1       start day",
     "24      end hour", "31      end day", 24, 6, 1, 7},
    {"tiny", test::kTinyBasin, "basin.cntrl", "out", "24      start hour", "1       start day",
     "24      end hour", "5       end day", 24, 3, 24, 4},
};

// The period lines hold the value in their first eight columns.
std::string periodLine(int value, const char* given) {
  std::string v = std::to_string(value);
  v.resize(8, ' ');
  return v + std::string(given).substr(8);
}

void setPeriod(const ExampleCopy& copy, const StartCase& c, int startHour, int startDay) {
  copy.edit(c.control, c.startHour, periodLine(startHour, c.startHour));
  copy.edit(c.control, c.startDay, periodLine(startDay, c.startDay));
  copy.edit(c.control, c.endHour, periodLine(c.hour, c.endHour));
  copy.edit(c.control, c.endDay, periodLine(c.day, c.endDay));
}

std::size_t differingBytes(const std::string& a, const std::string& b) {
  std::size_t n = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) n += a[i] != b[i] ? 1 : 0;
  return n;
}

TEST(MeteoStartRun, AStepBegunOnGivesTheGridsOfTheStepReachedFromTheStepBefore) {
  for (const StartCase& c : kCases) {
    SCOPED_TRACE(c.tag);
    ExampleCopy before(std::string("meteo_start_before_") + c.tag, c.source);
    ExampleCopy on(std::string("meteo_start_on_") + c.tag, c.source);
    setPeriod(before, c, c.hourBefore, c.dayBefore);
    setPeriod(on, c, c.hour, c.day);
    const auto rb = before.run(c.control);
    ASSERT_EQ(rb.exitCode, 0) << rb.output;
    const auto ro = on.run(c.control);
    ASSERT_EQ(ro.exitCode, 0) << ro.output;
    // The grids written at the end of the run are those of its last step.
    for (const char* grid : {"temperature.bin", "precipitation.bin"}) {
      const std::string name = std::string(c.out) + "/" + grid;
      const std::string a = test::readFile(before.file(name));
      const std::string b = test::readFile(on.file(name));
      ASSERT_FALSE(a.empty()) << name;
      EXPECT_EQ(differingBytes(a, b), 0u) << name << " of " << c.day << " at hour " << c.hour;
    }
  }
}

}  // namespace
}  // namespace tarnu
