// A run continued from the snow grids it wrote goes on as the run itself:
// the solid store of a step is written once snow evaporation has taken its
// share, as the next step finds it.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "surface/etpetr_fixture.h"
#include "surface/snowmod.h"
#include "surface/snowmod_fixture.h"

namespace tarnu {
namespace {

// Evapotranspiration and snow on one pool, hourly, as the time loop runs them.
class SnowRestart : public test::EvaporationBasin {
protected:
  void SetUp() override {
    EvaporationBasin::SetUp();
    add("precipitation", 0.0f);
    grid("air_humidity").fill(0.3f);  // dry air, so that the snow evaporates
  }

  std::unique_ptr<schneemodellklasse> buildSnow(const std::string& readgrid, int& err) {
    test::SnowSection s;
    s.minutes = "60";
    s.stateCode = "1";  // every step
    s.readgrid = readgrid;
    test::EvaporationSection e;
    const std::string path = dir.file("restart.$$$");
    test::writeFile(path, sectionText(e) + test::snowSectionText(s, dir));
    if (!evaporation) evaporation = std::make_unique<verdunstungsmodellklasse>(contextFor("evapotranspiration", path, err));
    if (err != 0) return nullptr;
    return std::make_unique<schneemodellklasse>(contextFor("snow_model", path, err));
  }

  void step(schneemodellklasse& snow, int hour) {
    test::InFolder here(dir.path());
    evaporation->ComputePotentialEvapotranspiration(hour, 10, 3, 2014);
    snow.RunTimeStep(hour, 10, 3, 2014);
    evaporation->ComputeSnowEvaporation(hour, 10, 3, 2014);
    snow.OutputStoreGrids();
  }

  std::unique_ptr<verdunstungsmodellklasse> evaporation;
};

TEST_F(SnowRestart, ARunContinuedFromTheWrittenSnowGridsGoesOnAsTheRunItself) {
  int err = 0;
  auto whole = buildSnow("0", err);
  ASSERT_EQ(err, 0) << out.str();
  evaporation->SetSolidSnowStorageGrid(whole->GetSolidSnowStorageGrid());
  whole->solid.grid.fill(40.0f);
  whole->liquid.grid.fill(2.0f);
  grid("temperature").fill(-2.0f);  // no melt, no refreezing (method 1)
  step(*whole, 12);
  const float evaporated = evaporation->snowEvaporation[2][2];
  ASSERT_GT(evaporated, 0.01f);  // a restart that adds it back shows
  EXPECT_FLOAT_EQ(whole->solid.grid[2][2], 40.0f - evaporated);
  EXPECT_FLOAT_EQ(whole->total.grid[2][2], 42.0f - evaporated);

  // A second module reads what the first wrote, as a continued run would.
  auto continued = buildSnow("1", err);
  ASSERT_EQ(err, 0) << out.str();
  for (int r = 1; r <= nRows; ++r)
    for (int c = 1; c <= nCols; ++c) {
      EXPECT_NEAR(continued->solid.grid[r][c], whole->solid.grid[r][c], 1e-4) << r << "," << c;
      EXPECT_NEAR(continued->liquid.grid[r][c], whole->liquid.grid[r][c], 1e-4) << r << "," << c;
      EXPECT_NEAR(continued->total.grid[r][c], whole->total.grid[r][c], 1e-4) << r << "," << c;
      EXPECT_NEAR(continued->snowAge.grid[r][c], whole->snowAge.grid[r][c], 1e-4) << r << "," << c;
    }
  // The next step, warm and wet, melts both alike.
  grid("temperature").fill(4.0f);
  grid("precipitation").fill(1.5f);
  test::InFolder here(dir.path());
  whole->RunTimeStep(13, 10, 3, 2014);
  continued->RunTimeStep(13, 10, 3, 2014);
  for (int r = 1; r <= nRows; ++r)
    for (int c = 1; c <= nCols; ++c) {
      EXPECT_NEAR(continued->solid.grid[r][c], whole->solid.grid[r][c], 1e-4) << r << "," << c;
      EXPECT_NEAR(continued->outflow.grid[r][c], whole->outflow.grid[r][c], 1e-4) << r << "," << c;
    }
  continued->ReleaseMemory();
  whole->ReleaseMemory();
  evaporation->ReleaseMemory();
}

}  // namespace
}  // namespace tarnu
