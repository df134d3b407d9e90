// The water of the whole vertical chain on a small basin: evapotranspiration,
// snow, snow evaporation, interception and the unsaturated zone driven in the
// order of the time loop, hourly over a year with snow winters.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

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
    return sectionText(e) + test::snowSectionText(snowSection, dir) + section("1") +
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

// precipitation = change of (snow + interception + soil water + pond + queues and
// linear storages) + real evapotranspiration (soil, interception, snow) + runoff,
// every step within 1e-3 mm and over the year within 0.1 % of the precipitation.
TEST_F(VerticalChain, BasinWaterBalanceOverAYearWithSnowWinters) {
  build();
  ASSERT_TRUE(built);
  const double share[] = {0.0, unsat->zoneTable[1].areaFraction, unsat->zoneTable[2].areaFraction};
  const FloatMatrix& real0 = evaporation->realTranspiration[0];
  const FloatMatrix& snowEvaporationGrid = evaporation->snowEvaporation;
  const FloatMatrix& interceptionEvaporationGrid = interception->evaporation[0].grid;
  const double start = stored();
  double rainTotal = 0.0, etTotal = 0.0, runoffTotal = 0.0, snowEvaporation = 0.0, interceptionEvaporation = 0.0;
  double deepestSnow = 0.0, meltRunoff = 0.0;
  int s = 0;
  for (int month = 1; month <= 12; ++month)
    for (int day = 1; day <= kMonthDays[month - 1]; ++day) {
      out.str("");
      for (int hour = 1; hour <= 24; ++hour, ++s) {
        weather(s, hour, s / 24 + 1);
        const double before = stored();
        const double rain = mean(*precipitation);
        step(hour, day, month, 2014);
        const double et = mean(real0);
        double runoff = 0.0;
        for (int j = 1; j <= 2; ++j) runoff += share[j] * unsat->Qg[0][j];
        const double after = stored();
        ASSERT_NEAR(rain, after - before + et + runoff, 1e-3)
            << "step " << s << " (" << day << "." << month << ". " << hour << " h): snow evaporation "
            << mean(snowEvaporationGrid) << ", interception evaporation " << mean(interceptionEvaporationGrid);
        rainTotal += rain;
        etTotal += et;
        runoffTotal += runoff;
        snowEvaporation += mean(snowEvaporationGrid);
        interceptionEvaporation += mean(interceptionEvaporationGrid);
        deepestSnow = std::max(deepestSnow, mean(snow->solid.grid));
        meltRunoff += mean(snow->meltOnly.grid);
      }
    }
  const double change = stored() - start;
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

}  // namespace
}  // namespace tarnu
