// The land-use table: the record's defaults and accessors, both class forms and their faults.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "control/landuse_class.h"

namespace tarnu {
namespace {

TEST(LanduseClass, DefaultsOfTheConstructor) {
  const LanduseClass c;
  EXPECT_EQ(c.method, 0);
  EXPECT_EQ(c.fixPointCount, 0);
  EXPECT_EQ(c.StopVegetationPeriodForBalance, 1000);
  EXPECT_EQ(c.JDVegetationResetForBalance, 1);
  EXPECT_EQ(c.JDVegetationWriteForBalance, 0);
  EXPECT_FLOAT_EQ(c.GetIntercepCap(), -1.0f);
  EXPECT_EQ(c.monthLengths[0], 31);
  EXPECT_EQ(c.monthLengths[2], 28);
  EXPECT_EQ(c.monthLengths[12], 31);
  EXPECT_EQ(LanduseClass(7).GetCode(), 7);
}

TEST(LanduseClass, IndexedGettersOutsideTheFixPointsGiveTheirMarkers) {
  LanduseClass c;
  c.method = kLanduseDynamicPhenology3;
  c.fixPointCount = 2;
  c.JulDays = {-166, 1, 200};
  c.AltDep = {0.5f, 0.25f, 0.5f};
  c.ForcingThreshold = {30.0f, 10.0f, 30.0f};
  EXPECT_EQ(c.GetJulDay(0), -166);
  EXPECT_EQ(c.GetJulDay(2), 200);
  EXPECT_EQ(c.GetJulDay(3), -1);
  EXPECT_EQ(c.GetJulDay(-1), -1);
  EXPECT_FLOAT_EQ(c.GetAltDep(1), 0.25f);
  EXPECT_FLOAT_EQ(c.GetAltDep(3), 0.0f);
  EXPECT_FLOAT_EQ(c.GetForcingThreshold(1), 10.0f);
  EXPECT_FLOAT_EQ(c.GetForcingThreshold(-1), -1.0f);
  c.method = kLanduseDynamicPhenology2;
  EXPECT_FLOAT_EQ(c.GetForcingThreshold(1), -1.0f);
  // Record 0 has no arrays: the getters must not read past them.
  const LanduseClass head;
  EXPECT_EQ(head.GetJulDay(0), -1);
  float a = 1.0f, b = 1.0f, k = 1.0f;
  head.GetSR_rough_coeff1(a, b, k);
  EXPECT_EQ(a + b + k, 0.0f);
}

}  // namespace
}  // namespace tarnu
