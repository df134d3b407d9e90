// The module's soil-column operations: the tables built at set-up and the
// members handing the module's and the cell's values to the column kernels.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "soil/soil_column.h"
#include "soil/unsat_fixture.h"

namespace tarnu {
namespace {

using test::kNoData;
using test::UnsatBasin;
using test::UnsatOptions;

// Two columns start alike; one is stepped through the module's members in a loop written out here,
// the other by a single runFluxRounds call, and both must end with the same water contents.
TEST(UnsatColumnMembers, TablesAtSetUpAndTheRoundsOfOneSubStepThroughTheMembers) {
  UnsatBasin b({{1, 1}, {1, 1}});
  b.soils[1].maxratio = 1000.0;
  UnsatOptions o;
  auto m = b.build(test::unsatSection(o, "1 1", "2\n1\n0.1\n4\n0.5\n0.1\n"));
  ASSERT_EQ(b.err, 0) << b.out.str();
  const SoilType& soil = b.soils[1];
  // Fatal on a mismatch, because the loop below indexes the tables up to maxLayers.
  ASSERT_EQ(m->columnTables.layers, m->maxLayers);
  for (int l = 1; l <= m->maxLayers; ++l)
    EXPECT_DOUBLE_EQ(m->columnTables.drained(1)[l], soil.GetWaterContentAtSuction(l, kDrainedSuction)) << l;

  const SoilColumnSettings s = m->ColumnSettings(1, 1, 1, m->maxLayers, 0);
  EXPECT_EQ(s.maxLayers, m->maxLayers);
  EXPECT_DOUBLE_EQ(s.groundwaterDistance, m->groundwaterDistance[1][1]);
  EXPECT_DOUBLE_EQ(s.tangensBeta, m->tangensBeta[1][1]);

  // A uniform column drained by gravity: the members give the kernels' rounds.
  SoilColumnStorage a(m->maxLayers), k(m->maxLayers);
  for (SoilColumnStorage* st : {&a, &k}) {
    for (int l = 0; l <= m->maxLayers; ++l) {
      const auto u = static_cast<std::size_t>(l);
      st->theta0[u] = st->theta[u] = st->thetaBar[u] = 0.3;
      // Heights count downward from 0, so layer 3 lies at -0.3, and the head starts equal to the
      // height.
      st->z[u] = static_cast<float>(-0.1 * l);
      st->h[u] = st->z[u];  // the bottom layer keeps this head
    }
  }
  SoilColumnView va = a.view(soil, m->columnTables, 1);
  SoilColumnView vk = k.view(soil, m->columnTables, 1);
  const double dt = 3600.0;
  int rounds = 0;
  // Starting at 1.0 lets the first round run before any change is known.
  for (double change = 1.0; change > kFluxTolerance && rounds < kMaxFluxRounds;) {
    m->CalcLayerHeads(va, s, rounds);
    // The heads take the count of finished rounds (0 at first), the update below the count
    // including this one (1 at first); t.river carries the flux step's result into the correction.
    LayerFluxTotals t = m->CalcLayerFluxes(1, 1, va, s, dt, 1e-7);
    m->CorrectFluxes(va, s, dt, kCorrectionPasses, t.river);
    ++rounds;
    change = m->UpdateWaterContent(va, s, dt, rounds);
  }
  const FluxRoundsResult r = runFluxRounds(vk, s, dt, 1e-7);
  EXPECT_EQ(rounds, r.rounds);
  for (int l = 1; l <= m->maxLayers; ++l) {
    // NaN would fail the equality below too; this check tells it apart from a plain difference.
    EXPECT_FALSE(std::isnan(a.theta[static_cast<std::size_t>(l)]));
    EXPECT_EQ(a.theta[static_cast<std::size_t>(l)], k.theta[static_cast<std::size_t>(l)]);
  }
  // Both sides read a.theta, so only the soil, layer count and no-data value the member fills in
  // are compared.
  EXPECT_DOUBLE_EQ(m->CalcMoistureBetweenDepths(1, a.theta.data(), 1, 0.0, 9999.0),
                   CalcMoistureBetweenDepths(soil, m->maxLayers, a.theta.data(), 1, 0.0, 9999.0, kNoData));
}

}  // namespace
}  // namespace tarnu
