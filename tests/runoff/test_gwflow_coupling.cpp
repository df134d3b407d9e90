// Kernels of the aquifer's steps on the soils' steps: the ratio of the steps,
// where an aquifer step ends on the clock, and what a soil kept of the
// baseflow asked of it.
#include <gtest/gtest.h>

#include "framework/dates.h"
#include "runoff/gwflow_coupling.h"

namespace tarnu {
namespace {

TEST(GwflowCoupling, SoilStepsPerAquiferStep_WholeMultiplesOnly) {
  struct Case {
    double aquifer, soil;  // [min]
    int steps;
  } cases[] = {{1440, 60, 24}, {60, 60, 1}, {120, 60, 2}, {45, 15, 3}, {1440, 1440, 1},
               {90, 60, 0},    {100, 60, 0}, {60, 1440, 0}, {30, 60, 0}, {1440, 0, 0}};
  for (const Case& k : cases)
    EXPECT_EQ(soilStepsPerAquiferStep(k.aquifer, k.soil), k.steps) << k.aquifer << " over " << k.soil;
}

// Hourly soils stamped at the end of their hour (1 May 2014): a daily aquifer's
// step ends with the soil step of hour 24; with the stamps half an hour before
// the steps' ends, with the step that crosses midnight.
TEST(GwflowCoupling, AquiferStepEndsAtTheSoilStepThatReachesItsEndOnTheClock) {
  const auto end = [](std::int64_t hour, std::int64_t shift) {
    return calendarMinutes(ModelDate{hour, 1, 5, 2014}) + shift;
  };
  struct Case {
    std::int64_t hour, shift;  // stamp [h], minutes to the step's end
    std::int64_t aquifer;      // [min]
    bool ends;
    int stepsToEnd;  // soil steps up to the one that ends it, this one counted
  } cases[] = {
      {24, 0, 1440, true, 1},  {1, 0, 1440, false, 24}, {13, 0, 1440, false, 12}, {23, 0, 1440, false, 2},
      {0, 30, 1440, true, 1},  {23, 30, 1440, false, 1 + 1}, {6, 0, 360, true, 1},  {7, 0, 360, false, 6},
      {24, 0, 60, true, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "hour " << k.hour << " + " << k.shift << " min, aquifer " << k.aquifer);
    EXPECT_EQ(endsAquiferStep(end(k.hour, k.shift), 60, k.aquifer), k.ends);
    EXPECT_EQ(soilStepsToAquiferStepEnd(end(k.hour, k.shift), 60, k.aquifer), k.stepsToEnd);
  }
}

TEST(GwflowCoupling, BaseflowKept_IsWhatTheSoilDidNotGiveOfWhatWasAsked) {
  struct Case {
    double asked, given, kept;  // [m of water]
  } cases[] = {
      {0.024, 0.010, 0.014},             // a soil that ran dry after ten of 24 hours
      {0.024, 0.024, 0.0},               // all of it
      {0.024, 0.024 * (1 - 1e-7), 0.0},  // all of it, written in float millimetres
      {0.024, 0.024 * (1 - 1e-5), 0.024e-5},
      {0.024, 0.030, 0.0},               // more than asked is no deficit
      {-0.024, 0.0, 0.0},                // water given to the soil: it takes all
      {0.0, 0.0, 0.0},
  };
  for (const Case& k : cases) EXPECT_NEAR(baseflowKept(k.asked, k.given), k.kept, 1e-15) << k.asked << " " << k.given;
}

}  // namespace
}  // namespace tarnu
