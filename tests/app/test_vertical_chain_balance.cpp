// The water of the whole vertical chain on a small basin: evapotranspiration,
// snow, snow evaporation, interception and the unsaturated zone driven in the
// order of the time loop, hourly over a year with snow winters.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "control/derived_grids.h"
#include "framework/errors.h"
#include "soil/unsat_fixture.h"
#include "surface/interzep_fixture.h"
#include "surface/snowmod.h"
#include "surface/snowmod_fixture.h"

namespace tarnu {
namespace {

constexpr double kPi = 3.14159265358979;
constexpr int kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Two rows of three cells of grass on a ten-layer soil: sub-basin 1 the first
// two columns, sub-basin 2 the last. Every module of the chain is built from
// one control file on the grids of one pool, as the application builds them.
class VerticalChain : public test::InterceptionBasin {
protected:
  int rowCount() const override { return 2; }
  int columnCount() const override { return 3; }

  void SetUp() override {
    // Six cells do not pay for waking a team of threads in every parallel pass
    // of 8760 steps (on a busy machine that costs minutes); one thread runs the year.
    threadsBefore = omp_get_max_threads();
    omp_set_num_threads(1);
    InterceptionBasin::SetUp();
    // The unsaturated zone ranks its own copy of the zone grid.
    FloatMatrix& soilZones = add("zonegrid_soilmodel", 0.0f);
    for (int r = 1; r <= nRows; ++r)
      for (int c = 1; c <= nCols; ++c) soilZones[r][c] = grid("[zone_grid]")[r][c];
    add("soil_types", 1.0f);
    add("slope_angle", 8.0f);
    add("max_ponding_storage", 0.004f);  // [m]
    // Travel times of 1 to 3 steps [s]; each sub-basin has a cell in the first zone.
    FloatMatrix& times = add("flow_times", 3600.0f);
    times[1][2] = 10800.0f;
    times[2][2] = 7200.0f;
    times[2][3] = 7200.0f;
    grid("leaf_area_index1").fill(3.0f);
    grid("vegetation_coverage_degree1").fill(0.7f);
    grid("[elevation_model]").fill(600.0f);

    // Grass: its interception capacity, root water uptake and a snow-free albedo of 0.2 all year.
    const std::vector<LanduseClass> grass = test::grassland();
    landuse[1].RootDist = grass[1].RootDist;
    landuse[1].HReduDry = grass[1].HReduDry;
    landuse[1].TReduWet = grass[1].TReduWet;
    landuse[1].LimitReduWet = grass[1].LimitReduWet;
    landuse[1].fixPointCount = 2;
    landuse[1].JulDays = {0, 1, 366};
    landuse[1].shiftedJulDays = landuse[1].JulDays;
    landuse[1].AltDep.assign(3, 0.0f);
    landuse[1].Albedo = {0.2f, 0.2f, 0.2f};
    landuse[1].startFixPointIndex = -1;
    landuse[1].forcedStartDay = -1;

    soils = {SoilType{}, test::tenLayerSoil()};
    soils[0].code = 1;
    SoilType& s = soils[1];
    s.maxratio = 1000.0;
    s.PMacroThresh = 5.0 / 3600000.0;  // 5 mm/h
    s.MacroCapacity = 10.0 / 3600000.0;
    s.MacroDepth = 0.5;
    s.CapacityRedu = 0.8;
    for (int l = 1; l <= 10; ++l) s.ksat[static_cast<std::size_t>(l)] = l <= 3 ? 1e-4 : 5e-6;
  }

  void TearDown() override { omp_set_num_threads(threadsBefore); }

  std::string controlText() const {
    test::EvaporationSection e;
    e.minutes = "60";
    test::SnowSection snowSection;
    snowSection.minutes = "60";
    test::UnsatOptions o;
    o.pond = 1;
    // kelsqd and kelsqi [h], then drainage density, recession, maximum baseflow and snowmelt fraction.
    const std::string values = "2 3\n1 4\n0.1 0.1\n4 4\n0.04 0.04\n0.2 0.2\n";
    // With a glacier grid: method 1, the degree-day factors, the radiation
    // factors, the storage constants, their initial outflows and the outputs.
    std::string glacier;
    if (has("ice_firn"))
      glacier = "[ice_firn]\n1\n7\n5\n4\n2\n1\n3\n1\n3\n10\n20\n5\n0\n0\n0\n" + dir.file("firn.grd") + "\n0\n" +
                dir.file("qfirn.sta") + " 0\n" + dir.file("ice.grd") + "\n0\n" + dir.file("qice.sta") + " 0\n" +
                dir.file("qglac.sta") + " 0\n";
    return sectionText(e) + test::snowSectionText(snowSection, dir) + glacier + section("1") +
           test::unsatSection(o, "1 2", values);
  }

  // Builds and wires the modules as the application does.
  void build() {
    const std::string path = dir.file("chain.$$$");
    test::writeFile(path, controlText());
    test::InFolder here(dir.path());
    int err = 0;
    const auto context = [&](const char* name) {
      ModuleContext c = contextFor(name, path, err);
      c.landuseTable = landuse.data();
      c.soilTable = soils.data();
      return c;
    };
    const auto failed = [&](const std::string& what) {
      EXPECT_EQ(err, 0) << what << "\n" << out.str();
      return err != 0;
    };
    evaporation = std::make_unique<verdunstungsmodellklasse>(context("evapotranspiration"));
    if (failed("evapotranspiration")) return;
    if (has("ice_firn")) {
      // The settings check the glacier grid before any module is built.
      DerivedBasinGrids derived;
      try {
        CheckIceFirn(*evaporation, derived);
      } catch (const ModelError& e) {
        err = e.code();
      }
      if (failed("glacier grid")) return;
    }
    snow = std::make_unique<schneemodellklasse>(context("snow_model"));
    if (failed("snow")) return;
    evaporation->SetSolidSnowStorageGrid(snow->GetSolidSnowStorageGrid());
    interception = std::make_unique<interzeptionsmodellklasse>(context("interception_model"));
    if (failed("interception")) return;
    unsat = std::make_unique<unsatzonmodellklasse>(context("unsatzon_model"), nullptr);
    if (failed("unsaturated zone")) return;
    unsat->CalcDrainablePoreVolume();
    for (teilmodellklasse* m : {static_cast<teilmodellklasse*>(snow.get()),
                                static_cast<teilmodellklasse*>(interception.get()),
                                static_cast<teilmodellklasse*>(unsat.get())}) {
      m->InitTracers(err, 0, nullptr, nullptr, 0);
      if (failed(m->objectName)) return;
    }
    snow->SetQg(unsat->GetQg());
    temperature = &grid("temperature");
    precipitation = &grid("precipitation");
    humidity = &grid("air_humidity");
    radiation = &grid("global_radiation");
    built = true;
  }

  // One step of the time loop, the modules in its order.
  void step(int hour, int day, int month, int year) {
    test::InFolder here(dir.path());
    evaporation->ComputePotentialEvapotranspiration(hour, day, month, year);
    snow->RunTimeStep(hour, day, month, year);
    evaporation->ComputeSnowEvaporation(hour, day, month, year);
    interception->RunTimeStep(hour, day, month, year);
    unsat->RunTimeStep(hour, day, month, year);
    unsat->CalcDrainablePoreVolume();
    evaporation->CollectRealEvapotranspiration(hour, day, month, year);
  }

  // Mean over the cells of a grid [mm].
  double mean(const FloatMatrix& g) const {
    double sum = 0.0;
    for (int r = 1; r <= nRows; ++r)
      for (int c = 1; c <= nCols; ++c) sum += g[r][c];
    return sum / (nRows * nCols);
  }

  // Water the chain holds [mm over the basin]: snow, interception storage,
  // soil columns and ponds, and the runoff on its way to the outlets.
  double stored() const {
    double cells = 0.0;
    for (int r = 1; r <= nRows; ++r)
      for (int c = 1; c <= nCols; ++c)
        cells += snow->solid.grid[r][c] + snow->liquid.grid[r][c] + interception->storage[0].grid[r][c] +
                 unsat->pondingStorage[r][c] + test::columnWater(*unsat, soils[1], r, c);
    return cells / (nRows * nCols) + test::waterOnItsWay(*unsat);
  }

  // Synthetic weather at step s (hour 1..24 of day d of the year): a seasonal
  // and daily temperature wave, colder on the upper row; storms of 8 hours
  // every 80 hours, shifted per cell; clear-sky radiation dimmed by storms.
  void weather(int s, int hour, int dayOfYear) {
    const double season = -std::cos(2.0 * kPi * (dayOfYear - 15) / 365.0);  // -1 mid-January
    const double declination = 23.44 * kPi / 180.0 * std::sin(2.0 * kPi * (dayOfYear - 81) / 365.0);
    const double lat = latitude * kPi / 180.0;
    const double hourAngle = (hour - 12.5) * kPi / 12.0;
    const double sunHeight = std::sin(lat) * std::sin(declination) +
                             std::cos(lat) * std::cos(declination) * std::cos(hourAngle);
    for (int r = 1; r <= nRows; ++r)
      for (int c = 1; c <= nCols; ++c) {
        const int phase = (s + 13 * (r * nCols + c)) % 80;
        const bool storm = phase < 8;
        (*temperature)[r][c] = static_cast<float>(6.0 + 12.0 * season +
                                                       4.0 * std::sin((hour - 9) * kPi / 12.0) - 2.0 * (r - 1));
        (*precipitation)[r][c] = storm ? static_cast<float>(0.3 + 0.25 * phase) : 0.0f;
        (*humidity)[r][c] = storm ? 0.92f : 0.65f;
        (*radiation)[r][c] = static_cast<float>(std::max(0.0, sunHeight) * (storm ? 250.0 : 800.0));
      }
  }

  // What the chain carried over the year [mm over the basin].
  struct YearTotals {
    double rain = 0.0, et = 0.0, runoff = 0.0, change = 0.0;
    double snowEvaporation = 0.0, interceptionEvaporation = 0.0, deepestSnow = 0.0, meltRunoff = 0.0;
    double bareMelt = 0.0;  // of ice and firn, counted with the precipitation
  };

  // Melt of bare ice and firn in the step just run [mm over the basin]: water
  // the glacier body gives, taken from no store. solidBefore: the solid
  // stores at the step's start; the firn melts bare when no snow lay or fell.
  double bareGlacierMelt(const std::vector<float>& solidBefore) {
    double melt = 0.0;
    const FloatMatrix& code = grid("ice_firn");
    for (int r = 1; r <= nRows; ++r)
      for (int c = 1; c <= nCols; ++c) {
        const float t = (*temperature)[r][c];
        const std::size_t i = static_cast<std::size_t>((r - 1) * nCols + c - 1);
        if (code[r][c] == 1.0f) melt += snow->meltIce.grid[r][c];
        if (code[r][c] == 2.0f && t > 0.0f && solidBefore[i] + snow->snowRate.grid[r][c] <= 0.0f)
          melt += t * snow->DDFfirn / 24.0;
      }
    return melt / (nRows * nCols);
  }

  // What the glacier cells of sub-basin j released into its three linear
  // storages in the step [mm over the sub-basin]: the mean of their snow-cover
  // outflow, firn and ice melt.
  double glacierInflow(int j) {
    double sum = 0.0;
    int n = 0;
    for (int r = 1; r <= nRows; ++r)
      for (int c = 1; c <= nCols; ++c) {
        if (static_cast<int>(grid("[zone_grid]")[r][c]) != j) continue;
        sum += snow->outflow.grid[r][c] + snow->meltFirn.grid[r][c] + snow->meltIce.grid[r][c];
        ++n;
      }
    return n > 0 ? sum / n : 0.0;
  }

  // The year, hour by hour: precipitation (+ bare glacier melt) = change of
  // (snow + interception + soil water + pond + queues and linear storages,
  // glacier storages) + real evapotranspiration (soil, interception, snow) +
  // runoff, every step within 1e-3 mm.
  YearTotals runYear() {
    YearTotals y;
    const double share[] = {0.0, unsat->zoneTable[1].areaFraction, unsat->zoneTable[2].areaFraction};
    const FloatMatrix& real0 = evaporation->realTranspiration[0];
    const FloatMatrix& snowEvaporationGrid = evaporation->snowEvaporation;
    const FloatMatrix& interceptionEvaporationGrid = interception->evaporation[0].grid;
    const double start = stored();
    // The glacier storages of each sub-basin hold what entered them and has not left [mm over the sub-basin].
    double glacierStore[3] = {0.0, 0.0, 0.0};
    std::vector<float> solidBefore(static_cast<std::size_t>(nRows * nCols));
    int s = 0;
    for (int month = 1; month <= 12; ++month)
      for (int day = 1; day <= kMonthDays[month - 1]; ++day) {
        out.str("");
        for (int hour = 1; hour <= 24; ++hour, ++s) {
          weather(s, hour, s / 24 + 1);
          double before = stored();
          for (int j = 1; j <= 2; ++j) before += share[j] * glacierStore[j];
          for (int r = 1; r <= nRows; ++r)
            for (int c = 1; c <= nCols; ++c)
              solidBefore[static_cast<std::size_t>((r - 1) * nCols + c - 1)] = snow->solid.grid[r][c];
          const double precipitationOfStep = mean(*precipitation);
          double rain = precipitationOfStep;  // with the bare glacier melt
          step(hour, day, month, 2014);
          if (snow->hasGlaciers) {
            const double melt = bareGlacierMelt(solidBefore);
            rain += melt;
            y.bareMelt += melt;
            for (int j = 1; j <= 2; ++j)
              if (snow->glacierSubbasin[static_cast<std::size_t>(j)] != 0)
                glacierStore[j] += glacierInflow(j) - unsat->Qg[0][j];
          }
          const double et = mean(real0);
          double runoff = 0.0;
          for (int j = 1; j <= 2; ++j) runoff += share[j] * unsat->Qg[0][j];
          double after = stored();
          for (int j = 1; j <= 2; ++j) after += share[j] * glacierStore[j];
          EXPECT_NEAR(rain, after - before + et + runoff, 1e-3)
              << "step " << s << " (" << day << "." << month << ". " << hour << " h): snow evaporation "
              << mean(snowEvaporationGrid) << ", interception evaporation " << mean(interceptionEvaporationGrid);
          if (std::fabs(rain - (after - before + et + runoff)) > 1e-3) return y;
          y.rain += precipitationOfStep;
          y.et += et;
          y.runoff += runoff;
          y.snowEvaporation += mean(snowEvaporationGrid);
          y.interceptionEvaporation += mean(interceptionEvaporationGrid);
          y.deepestSnow = std::max(y.deepestSnow, mean(snow->solid.grid));
          y.meltRunoff += mean(snow->meltOnly.grid);
        }
      }
    y.change = stored() + share[1] * glacierStore[1] + share[2] * glacierStore[2] - start;
    return y;
  }

  std::vector<SoilType> soils;
  std::unique_ptr<verdunstungsmodellklasse> evaporation;
  std::unique_ptr<schneemodellklasse> snow;
  std::unique_ptr<interzeptionsmodellklasse> interception;
  std::unique_ptr<unsatzonmodellklasse> unsat;
  // The forcing grids, as the meteorological inputs fill them.
  FloatMatrix *temperature = nullptr, *precipitation = nullptr, *humidity = nullptr, *radiation = nullptr;
  bool built = false;
  int threadsBefore = 1;
};

// Over the year within 0.1 % of the precipitation, and every part of the chain has carried water.
TEST_F(VerticalChain, BasinWaterBalanceOverAYearWithSnowWinters) {
  build();
  ASSERT_TRUE(built);
  const YearTotals y = runYear();
  const double rainTotal = y.rain, etTotal = y.et, runoffTotal = y.runoff, change = y.change;
  const double snowEvaporation = y.snowEvaporation, interceptionEvaporation = y.interceptionEvaporation;
  const double deepestSnow = y.deepestSnow, meltRunoff = y.meltRunoff;
  EXPECT_NEAR(rainTotal, change + etTotal + runoffTotal, 1e-3 * rainTotal);
  // Every part of the chain has carried water.
  EXPECT_GT(deepestSnow, 20.0);
  EXPECT_GT(meltRunoff, 20.0);
  EXPECT_GT(snowEvaporation, 1.0);
  EXPECT_GT(interceptionEvaporation, 20.0);
  EXPECT_GT(etTotal - snowEvaporation - interceptionEvaporation, 100.0);
  EXPECT_GT(runoffTotal, 50.0);
  RecordProperty("precipitation_mm", std::to_string(rainTotal));
  RecordProperty("evapotranspiration_mm", std::to_string(etTotal));
  RecordProperty("snow_evaporation_mm", std::to_string(snowEvaporation));
  RecordProperty("interception_evaporation_mm", std::to_string(interceptionEvaporation));
  RecordProperty("runoff_mm", std::to_string(runoffTotal));
  RecordProperty("change_of_storage_mm", std::to_string(change));
}

// A glacier grid exported with 0 outside the glaciers: sub-basin 2 is ice
// and firn, sub-basin 1 is coded 0 and keeps its snow, rain and soil water as
// without the grid (before, its cells swallowed their precipitation and it
// counted as a glacier sub-basin whose soil runoff was dropped). Rain on bare
// ice leaves in its step, and what the glaciers release reaches the outlet
// through their storages.
TEST_F(VerticalChain, GlaciersCodedOneAndTwoWithZeroOutsideLoseNoWater) {
  FloatMatrix& code = add("ice_firn", 0.0f);
  code[1][3] = 1.0f;
  code[2][3] = 2.0f;
  build();
  ASSERT_TRUE(built);
  ASSERT_TRUE(snow->hasGlaciers);
  EXPECT_EQ(snow->glacierSubbasin[1], 0);
  EXPECT_EQ(snow->glacierSubbasin[2], 1);
  EXPECT_EQ(grid("ice_firn")[1][1], kNodata);  // 0 is no glacier
  const YearTotals y = runYear();
  EXPECT_NEAR(y.rain + y.bareMelt, y.change + y.et + y.runoff, 1e-6 * y.rain);
  EXPECT_GT(y.deepestSnow, 20.0);
  EXPECT_GT(y.bareMelt, 50.0);
  EXPECT_GT(y.runoff, 50.0);
  EXPECT_GT(y.snowEvaporation, 1.0);
  RecordProperty("residual_mm", std::to_string(y.rain + y.bareMelt - (y.change + y.et + y.runoff)));
}

}  // namespace
}  // namespace tarnu
