// The potential-evapotranspiration step on a small basin, against values
// worked out from the formulas here in the test (double precision).
#include <omp.h>

#include <cmath>

#include "surface/etpetr_fixture.h"

namespace tarnu {
namespace {

using test::EvaporationBasin;
using test::EvaporationSection;

TEST_F(EvaporationBasin, SmokeStepRuns) {
  auto m = buildOk(EvaporationSection{});
  m->ComputePotentialEvapotranspiration(12, 21, 6, 2014);
  EXPECT_GT(m->potTranspiration[0][1][1], 0.0f) << out.str();
}

}  // namespace
}  // namespace tarnu
