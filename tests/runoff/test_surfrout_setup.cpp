// Surface routing set-up: section, the grids it takes and creates, the plan
// curvature, travel-time zones, the runoff tables and the faults of its input.
#include <gtest/gtest.h>

#include <filesystem>

#include "framework/errors.h"
#include "runoff/surfrout_fixture.h"

namespace tarnu {
namespace {

using test::SurfaceRoutingBasin;
using test::SurfaceRoutingSection;

// Derives nothing of its own: the separate name groups the set-up tests, while the pool, the grids
// and the build helpers come from the basin fixture.
class SurfaceRoutingSetup : public SurfaceRoutingBasin {};

TEST_F(SurfaceRoutingSetup, CreatesItsGridsInConsecutiveEntriesWithNodataOutsideTheBasin) {
  addSoilGrids();
  // Cell (1,1) leaves the basin before the module is built, because the new grids get their nodata
  // cells during the build.
  grid("[zone_grid]")[1][1] = kNodata;
  const int first = pool.firstFreeEntry();
  auto m = buildOk();
  // The names stand in the order of creation, since entry i must lie at first + i; a grid created
  // in another order or in between fails here.
  const char* const names[] = {"SurfaceRoutingVelocity", "SurfaceRoutingFluxes", "SurfaceRoutingWeights",
                               "SurfaceRoutingTotalInput", "Plancurvature",     "SurfaceRoutingQIn",
                               "SurfaceRoutingQOut",      "CriticalShearStress"};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(pool.indexOf(names[i]), first + i) << names[i];
  EXPECT_EQ(m->flowpathMethod, 1);
  EXPECT_EQ(m->maxSubStep, 600.0);
  EXPECT_EQ(m->velocity.maxStepsVelocity, 20);
  EXPECT_EQ(m->criticalShear.own[2][2], 0.9f);
  EXPECT_EQ(m->criticalShear.own[1][1], kNodata);
  EXPECT_EQ(m->totalInput.grid[1][1], kNodata);
  for (int k = 0; k < 10; ++k) EXPECT_EQ(m->velocityStack.values[1][1][k], kNodata) << k;
  for (int k = 0; k < 8; ++k) EXPECT_EQ(m->weightsStack.values[1][1][k], kNodata) << k;
  // Only values 0 to 7 of a weights cell are marked nodata outside the basin; value 8 starts at 0
  // there too.
  EXPECT_EQ(m->weightsStack.values[1][1][8], 0.0f);
  EXPECT_EQ(m->fluxesStack.values[2][2][3], 0.0f);
  m->ReleaseMemory();
  // An index of 0 means that the pool has no grid of that name, so the release has taken out what
  // the build added.
  for (const char* n : names) EXPECT_EQ(pool.indexOf(n), 0) << n;
}

TEST_F(SurfaceRoutingSetup, GridsAlreadyInThePoolAreTakenOverAndKept) {
  addSoilGrids();
  add("Plancurvature", 7.0f);
  add("CriticalShearStress", 2.5f);
  auto m = buildOk();
  // The same address, not just equal values: the module works on the pool's matrix instead of a
  // copy.
  EXPECT_EQ(m->planCurvature.grid, &grid("Plancurvature"));
  EXPECT_EQ(grid("Plancurvature")[2][2], 7.0f);  // not recomputed
  EXPECT_EQ((*m->criticalShear.grid)[2][2], 2.5f);
  m->ReleaseMemory();
  EXPECT_GT(pool.indexOf("Plancurvature"), 0);
  EXPECT_GT(pool.indexOf("CriticalShearStress"), 0);
}

TEST_F(SurfaceRoutingSetup, PlanCurvatureOfTheElevationModel_BorderFilledFromNeighbours) {
  addSoilGrids();
  // z = c^2 + r [m] on 100 m cells: D = 1e-4, E = F = 0, G = 4c / 200, H = -0.01:
  // curvature = 2 D H^2 / (G^2 + H^2) = 2e-8 / (G^2 + 1e-4).
  FloatMatrix& z = grid("[elevation_model]");
  for (int r = 1; r <= nRows; ++r)
    for (int c = 1; c <= nCols; ++c) z[r][c] = static_cast<float>(c * c + r);
  auto m = buildOk();
  const FloatMatrix& k = *m->planCurvature.grid;
  // In column 2, G = (9 - 1) / 200 = 0.04, so G^2 + H^2 = 0.0016 + 0.0001 = 0.0017; in column 3, G
  // = 0.06 gives 0.0037.
  EXPECT_NEAR(k[2][2], 2e-8 / 0.0017, 1e-10);
  EXPECT_NEAR(k[2][3], 2e-8 / 0.0037, 1e-10);
  // Row-major filling: (1,1) from (2,2) alone, then (1,2) from (1,1), (2,2) and (2,3).
  EXPECT_NEAR(k[1][1], k[2][2], 1e-12);
  // The filling works in place, so the value just given to (1,1) counts as a neighbour: (1.176e-5
  // + 1.176e-5 + 0.541e-5) / 3 = 9.65e-6. From the two computed cells alone it would be 8.59e-6.
  EXPECT_NEAR(k[1][2], (k[1][1] + k[2][2] + k[2][3]) / 3.0, 1e-10);
  m->ReleaseMemory();
}

// Sub-basin 1 has 9 cells in columns 1 to 3. Columns 1 and 3 fall in zone 1 (6 cells, share 0.667)
// and column 2 in zone 2 (3 cells, share 0.333). Column 4 is sub-basin 2 and keeps its travel time
// of 1, which gives it a single zone with a share of 1.
TEST_F(SurfaceRoutingSetup, TravelTimeZones_ShareAndCumulativeWeight_ZeroCountsInZoneOne) {
  addSoilGrids();
  FloatMatrix& ft = grid("flow_times");
  for (int r = 1; r <= nRows; ++r) {
    ft[r][1] = 1.0f;
    ft[r][2] = 2.0f;
    ft[r][3] = 0.0f;  // a travel time of 0 arrives in the step
  }
  auto m = buildOk();
  int err = 0;
  m->InitTracers(err, 0, nullptr, nullptr, 0);
  ASSERT_EQ(err, 0) << out.str();
  EXPECT_EQ(m->maxzeit[1], 2.0f);
  EXPECT_EQ(m->maxzeit[2], 1.0f);
  EXPECT_NEAR(m->zoneFZT_QD[0][1][1].rel, 6.0 / 9.0, 1e-7);
  EXPECT_NEAR(m->zoneFZT_QI[0][1][2].rel, 3.0 / 9.0, 1e-7);
  EXPECT_EQ(m->zoneFZT_QD[0][1][1].RelCellSum, 9.0);  // zone 1 holds every cell of zone 1 or more
  // The sums run from the last zone down: zone 2 has its own 3 cells, and zone 1 adds its 6 to
  // them.
  EXPECT_EQ(m->zoneFZT_QD[0][1][2].RelCellSum, 3.0);
  EXPECT_EQ(m->zoneFZT_QD[0][1][1].n, 0.0);
  EXPECT_EQ(m->zoneFZT_QD[0][2][1].rel, 1.0);
  EXPECT_EQ(m->zoneFZT_QD[0][1][2].zonenwert, 2.0);
  const std::string log = test::readFile("modell.log");
  EXPECT_NE(log.find("TG\t   1\t(  2\tZonen):\t0.667\t0.333\nTG\t   2\t(  1\tZonen):\t1.000\n"), std::string::npos);
  // The runoff tables: the water row only, sub-basins 0..2.
  DischargeTable* qg = m->GetQg();
  ASSERT_NE(qg, nullptr);
  EXPECT_EQ(qg->rowHigh(), 0);
  EXPECT_EQ(qg->colHigh(), 2);
  m->ReleaseTracers();
  m->ReleaseMemory();
}

class SurfaceRoutingZoneFaults : public SurfaceRoutingBasin {
protected:
  // The build itself must succeed, so the fault is one that only InitTracers finds, reporting it
  // through err and the output rather than by throwing.
  void expectStop(int code, const char* message) {
    auto m = buildOk();
    int err = 0;
    // Drops what the build wrote, so that the message can only come from InitTracers.
    out.str("");
    m->InitTracers(err, 0, nullptr, nullptr, 0);
    EXPECT_EQ(err, code);
    EXPECT_NE(out.str().find(message), std::string::npos) << out.str();
    m->ReleaseMemory();
  }
};

TEST_F(SurfaceRoutingZoneFaults, FirstZoneEmpty_Stops61) {
  // A travel time of 2 in every cell leaves zone 1 of sub-basin 1 without cells.
  addSoilGrids(2.0f);
  expectStop(61, "Error in flow-travel-time grid: the first time zone of subbasin 1 has no cells!\n");
}

TEST_F(SurfaceRoutingZoneFaults, SubbasinWithoutCells_Stops6) {
  addSoilGrids(1.0f);
  // The last column held all of sub-basin 2; given to sub-basin 1, it leaves sub-basin 2 without a
  // cell, and the set-up still checks that sub-basin.
  for (int r = 1; r <= nRows; ++r) grid("[zone_grid]")[r][nCols] = 1.0f;
  expectStop(6, "all cells in flow_times.asc, subbasin 2 are NODATA!\n");
}

// Without addSoilGrids the pool lacks the soil's flow grids. The test calls build, which hands
// back the error code, because buildOk is for set-ups that succeed.
TEST_F(SurfaceRoutingSetup, WithoutTheUnsaturatedZoneItStops33NamingTheGrids) {
  int err = 0;
  auto m = build(sectionText({}), err);
  EXPECT_EQ(err, 33);
  EXPECT_NE(out.str().find("missing: \"directflow\" \"interflow\""), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("directflow not found in memory"), std::string::npos);
  m->ReleaseMemory();
}

TEST_F(SurfaceRoutingSetup, BadSection_StopsWithItsCode) {
  // The soil grids are present, so the stop comes from the section and not from a missing grid as
  // with code 33.
  addSoilGrids();
  SurfaceRoutingSection s;
  s.readgrid = "";
  int err = 0;
  auto m = build(sectionText(s), err);
  EXPECT_EQ(err, 17);
  EXPECT_NE(out.str().find("error in control file, read control parameter for storage grids for "
                           "SurfaceRoutingModelnot found!\n"),
            std::string::npos)
      << out.str();
  m->ReleaseMemory();
}

TEST_F(SurfaceRoutingSetup, QgBeforeTheTracerSetUp_Stops57_InactiveGivesNone) {
  addSoilGrids();
  auto m = buildOk();
  // Caught by hand instead of with EXPECT_THROW, because the code inside the error is checked as
  // well.
  try {
    m->GetQg();
    ADD_FAILURE() << "no error";
  } catch (const ModelError& e) {
    EXPECT_EQ(e.code(), 57);
  }
  EXPECT_NE(out.str().find("Qg (surface routing) not initialized"), std::string::npos);
  m->ReleaseMemory();
  SurfaceRoutingSection off;
  off.active = "0";
  // Read after the first module's release, so the comparison below shows only whether the inactive
  // module took pool entries.
  const int first = pool.firstFreeEntry();
  auto inactive = buildOk(off);
  // An inactive module answers with a null pointer where an active one without its tables throws,
  // so callers have to test the pointer.
  EXPECT_EQ(inactive->GetQg(), nullptr);
  EXPECT_EQ(pool.firstFreeEntry(), first);
}

}  // namespace
}  // namespace tarnu
