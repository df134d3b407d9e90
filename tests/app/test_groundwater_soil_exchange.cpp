// The exchange between the soils and the aquifer's top layer, both modules on
// the grids of one pool, on a basin of 2 x 2 cells without river exchange,
// in daily steps without rain or evapotranspiration.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "control/tracer_info.h"
#include "framework/state_file.h"
#include "runoff/gwflow.h"
#include "runoff/gwflow_cell.h"
#include "soil/unsat_fixture.h"

namespace tarnu {
namespace {

using test::UnsatBasin;
using test::UnsatOptions;

constexpr double kDay = 86400.0;  // [s]

// Sub-basin values: kelsqd, kelsqi, drainage density, recession, maximum baseflow, snowmelt fraction.
const char* const kCodes = "1 1";
const char* const kValues = "2\n1\n0.1\n4\n1\n0.1\n";

std::string unsatSectionOfStep(int stepMinutes) {
  UnsatOptions o;
  std::string s = test::unsatSection(o, kCodes, kValues);
  const std::string hourly = "\n60 step\n";
  s.replace(s.find(hourly), hourly.size(), "\n" + std::to_string(stepMinutes) + " step\n");
  return s;
}

std::string groundwaterSection(const UnsatBasin& b, int stepMinutes) {
  std::string s = "[groundwater_flow]\n1 active\n" + std::to_string(stepMinutes) + " step\n1 method\n1000 maxiter\n1e-9 maxerror\n1.0 alpha\n"
                  "1.0 sor\n0 gridread\n1 layers\n0 0 control point\n" +
                  b.dir.file("gw_cp.txt") + "\n0 no ponds\n";
  s += b.dir.file("heads1.bin") + "\n0\n" + b.dir.file("qx1.bin") + "\n0\n" + b.dir.file("qy1.bin") + "\n0\n" +
       b.dir.file("bal1.bin") + "\n0\n\n[lake_model]\n0 lakes off\n1 method\n";
  return s;
}

// The soils of a basin sloping by a metre a cell towards its south-eastern
// cell, and one aquifer layer 10 m thick below them, built as the application
// builds them: the groundwater module takes the soils' zone ranking.
// With a tracer (`tracer` not null) both modules take it, the aquifer first, as
// the application sets them up, and the soils hold the top layer's tracer.
struct Coupled {
  // `fixHeads`, when given, sets the aquifer's fixed heads from the soils' initial table.
  // `top` is the elevation of the highest cell [m].
  explicit Coupled(float k, float storage, int groundwaterStep = 1440, int soilStep = 1440,
                   ModelDate end = ModelDate{24, 5, 1, 1995}, TracerInfo* tracer = nullptr,
                   const std::function<void(UnsatBasin&, FloatMatrix&)>& fixHeads = nullptr, float top = 500.0f)
      : b({{1, 1}, {1, 1}}, 20) {
    // Twenty layers of 0.1 m: a column of 2 m.
    b.dem[1][1] = top;
    b.dem[1][2] = top - 1.0f;
    b.dem[2][1] = top - 1.0f;
    b.dem[2][2] = top - 2.0f;
    soil = b.build(unsatSectionOfStep(soilStep));
    EXPECT_EQ(b.err, 0) << b.out.str();
    soil->groundwaterActive = 1;
    b.add("groundwater_recharge", 0.0f);
    b.add("aquifer_thickness_1", 10.0f);
    b.add("gw_k_x_1", k);
    b.add("gw_k_y_1", k);
    b.add("gw_storage_coeff_1", storage);
    FloatMatrix& fixedHeads = b.add("gw_boundary_fix_h_1", test::kNoData);
    if (fixHeads) fixHeads(b, fixedHeads);
    b.add("gw_boundary_fix_q_1", test::kNoData);
    if (tracer == nullptr) {
      test::InFolder here(b.dir.path());
      int err = -1;
      soil->InitTracers(err, 0, nullptr, nullptr, 0);
      EXPECT_EQ(err, 0) << b.out.str();
    }
    test::writeFile(b.dir.file("gw.$$$"), groundwaterSection(b, groundwaterStep));
    ModuleContext c;
    int err = -1;
    c.err = &err;
    c.out = &b.out;
    c.sectionName = "groundwater_flow";
    c.controlFileCopyPath = b.dir.file("gw.$$$");
    c.cellSize = 100.0f;
    c.nodata = test::kNoData;
    c.gridPool = &b.pool;
    c.validColumnRange = b.ranges.data();
    c.ncols = b.ncols;
    c.nrows = b.nrows;
    c.zoneCodeIndex = soil->zoneCodeIndex;
    c.zoneTable = soil->zoneTable;
    c.zoneCount = soil->zoneCount;
    c.soilTable = b.soils.data();
    c.endDate = end;
    gw = std::make_unique<gwflowclass>(c, nullptr);
    EXPECT_EQ(err, 0) << b.out.str();
    if (tracer != nullptr) {
      test::InFolder here(b.dir.path());
      b.add("concflux_tracer_1_input", 0.0f);
      tracers = {TracerInfo{}, *tracer};
      gw->InitTracers(err, 1, tracers.data(), nullptr, 0);
      EXPECT_EQ(err, 0) << b.out.str();
      soil->InitTracers(err, 1, tracers.data(), nullptr, 0);
      EXPECT_EQ(err, 0) << b.out.str();
      soil->SetAquiferTracerHandOver(1, gw->HandTopLayerTracerToSoils(1));
    }
  }
  ~Coupled() {
    if (!tracers.empty()) {
      gw->ReleaseTracers();
      soil->ReleaseTracers();
    }
    gw->ReleaseMemory();
    soil->ReleaseMemory();
  }
  std::vector<TracerInfo> tracers;
  UnsatBasin b;
  std::unique_ptr<unsatzonmodellklasse> soil;
  std::unique_ptr<gwflowclass> gw;
};

// Top-layer outflow of cell (r, c) over the step by Darcy's law [m of water
// over the cell]: the harmonic mean of k times the saturated thickness at the
// start heads between neighbours 100 m apart, the new heads (implicit).
double darcyOutflow(const gwflowclass& gw, int r, int c) {
  const GwLayer& g = gw.layers[1];
  const auto at = [&](const std::vector<double>& v, int rr, int cc) {
    return v[static_cast<std::size_t>(rr * (gw.ncols + 2) + cc)];
  };
  const auto kSat = [&](int rr, int cc) {
    return static_cast<double>((*g.kx)[rr][cc]) *
           saturatedThickness(at(g.hs, rr, cc), g.top.grid[rr][cc], (*g.thickness)[rr][cc]);
  };
  double out = 0.0;
  const int nb[4][2] = {{r - 1, c}, {r + 1, c}, {r, c - 1}, {r, c + 1}};
  for (const auto& n : nb) {
    if (n[0] < 1 || n[0] > gw.nrows || n[1] < 1 || n[1] > gw.ncols) continue;
    const double a = kSat(r, c), b = kSat(n[0], n[1]);
    out += 2.0 * a * b / (a + b) * (at(g.h, r, c) - at(g.h, n[0], n[1])) * kDay;
  }
  return out / 1e4;
}

// What the aquifer takes from or gives to each soil ("baseflow" over the day)
// is what Darcy's law moves out of the cell's top layer between the heads the
// soils' tables set, no more; the soil gives it in its next step (it holds
// enough here), and over the closed basin the exchange sums to nothing.
TEST(GroundwaterSoilExchange, BaseflowIsTheTopLayersDarcyOutflow_TheSoilGivesIt) {
  struct Case {
    float k;        // [m/s]
    float storage;  // [-]
  } cases[] = {{1e-4f, 0.2f}, {1e-3f, 0.05f}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.k);
    Coupled m(k.k, k.storage);
    FloatMatrix asked = m.b.grid(0.0f);  // [mm over the day]
    for (int d = 1; d <= 4; ++d) {
      SCOPED_TRACE(d);
      test::InFolder here(m.b.dir.path());
      m.soil->RunTimeStep(24, d, 1, 1995);
      for (int r = 1; r <= 2; ++r)
        for (int c = 1; c <= 2; ++c) {
          const double given = (*m.gw->baseflow)[r][c];  // [mm]: the soil's step leaves what it gave
          if (asked[r][c] > 0.0f) {
            EXPECT_NEAR(given, asked[r][c], 1e-3 * asked[r][c] + 1e-4) << r << c;
          }
        }
      m.gw->RunTimeStep(24, d, 1, 1995);
      double sum = 0.0, moved = 0.0;
      for (int r = 1; r <= 2; ++r)
        for (int c = 1; c <= 2; ++c) {
          const double b = (*m.gw->baseflow)[r][c] * kDay * 1000.0;  // [mm]
          EXPECT_NEAR(b, 1000.0 * darcyOutflow(*m.gw, r, c), 1e-3 * std::fabs(b) + 1e-3) << r << c;
          asked[r][c] = static_cast<float>(b);
          sum += b;
          moved += std::fabs(b);
        }
      EXPECT_NEAR(sum, 0.0, 1e-6 * moved + 1e-6);
    }
  }
}

// The soils drain the "baseflow" rate at each of their steps: an aquifer that
// stepped an hour below soils stepping a day had them give 24 times what its
// heads moved (on the steeper case above the upper soil gave 137.7 mm on the
// second day and its table fell from -1.0 to -1.5 m, where the heads moved
// 5.7 mm). The set-up takes a step of a whole number of soil steps that ends
// where the model period ends, and tells what to write for any other.
TEST(GroundwaterSoilExchange, AStepThatIsNoWholeMultipleOfTheSoils_IsRefused) {
  struct Case {
    int groundwater, soil;  // [min]
    ModelDate end;
    int code;
    const char* message;
  } cases[] = {
      {1440, 1440, {24, 5, 1, 1995}, 0, ""},
      {1440, 60, {24, 5, 1, 1995}, 0, ""},
      {120, 60, {24, 5, 1, 1995}, 0, ""},
      {60, 1440, {24, 5, 1, 1995}, kErrGwStepOfTheSoils,
       "in modul groundwater_flow:\nthe time step (60 min) is not a whole multiple of the one of unsatzon_model "
       "(1440 min), whose tables take the baseflow: write 1440 min times a whole number (1440, 2880, 4320, ...) "
       "as the time step of [groundwater_flow]\n"},
      {90, 60, {24, 5, 1, 1995}, kErrGwStepOfTheSoils,
       "in modul groundwater_flow:\nthe time step (90 min) is not a whole multiple of the one of unsatzon_model "
       "(60 min), whose tables take the baseflow: write 60 min times a whole number (60, 120, 180, ...; 1440 for a "
       "daily step) as the time step of [groundwater_flow]\n"},
      {1440, 60, {12, 5, 1, 1995}, kErrGwStepOfTheSoils,
       "in modul groundwater_flow:\nthe model period ends at 5.1.1995 12 inside a time step of groundwater_flow "
       "(1440 min), which is solved where it ends: end the period where one of its steps ends (hour 24 of a day "
       "for a daily step), or write the step of unsatzon_model (60 min) for it\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.groundwater << " over " << k.soil << ", end hour " << k.end.hour);
    Coupled m(1e-3f, 0.05f, k.groundwater, k.soil, k.end);
    m.b.out.str("");
    EXPECT_EQ(test::thrownCode([&] { m.gw->CoupleToSoilSteps(*m.soil, ModelDate{1, 1, 1, 1995}); }), k.code);
    EXPECT_EQ(m.b.out.str(), k.message);
  }
}

// A daily aquifer under hourly soils solves at hour 24 only, over the day; its
// baseflow is the top layer's Darcy outflow over that day, handed as one rate
// that the soils drain at each of the next day's 24 steps: each gives a 24th,
// the day's steps give all of it, and what they still owe falls by a 24th an
// hour. Over the closed basin the exchange sums to nothing.
TEST(GroundwaterSoilExchange, DailyAquiferUnderHourlySoils_HandsItsBaseflowOverTheNextDaysSteps) {
  constexpr double kHour = 3600.0;  // [s]
  Coupled m(1e-3f, 0.05f, 1440, 60);
  ASSERT_EQ(test::thrownCode([&] { m.gw->CoupleToSoilSteps(*m.soil, ModelDate{1, 1, 1, 1995}); }), 0);
  double rate[3][3] = {};  // handed at the end of the day before [m/s]
  for (int d = 1; d <= 3; ++d) {
    double givenOverTheDay[3][3] = {};  // [mm]
    for (int h = 1; h <= 24; ++h) {
      SCOPED_TRACE(testing::Message() << "day " << d << ", hour " << h);
      test::InFolder here(m.b.dir.path());
      m.soil->RunTimeStep(h, d, 1, 1995);
      for (int r = 1; r <= 2; ++r)
        for (int c = 1; c <= 2; ++c) {
          const double given = (*m.gw->baseflow)[r][c];  // [mm]: what the soil's step gave
          EXPECT_NEAR(given, std::max(rate[r][c], 0.0) * kHour * 1000.0, 1e-6 * std::fabs(rate[r][c]) * kHour * 1000.0 + 1e-9)
              << r << c;
          givenOverTheDay[r][c] += given;
        }
      m.gw->RunTimeStep(h, d, 1, 1995);
      ASSERT_EQ(m.gw->solvedInLastPass(), h == 24);
      if (h < 24) {
        for (int r = 1; r <= 2; ++r)
          for (int c = 1; c <= 2; ++c) {
            EXPECT_EQ((*m.gw->baseflow)[r][c], static_cast<float>(rate[r][c])) << r << c;  // the rate again
            EXPECT_NEAR(m.gw->owedBelowSoil(r, c), rate[r][c] * (24 - h) * kHour, 1e-12) << r << c;
          }
        continue;
      }
      EXPECT_EQ(m.gw->solveSeconds(), kDay);
      double sum = 0.0, moved = 0.0;
      for (int r = 1; r <= 2; ++r)
        for (int c = 1; c <= 2; ++c) {
          if (rate[r][c] > 0.0) {  // the soils gave all the day before asked
            EXPECT_NEAR(givenOverTheDay[r][c], rate[r][c] * kDay * 1000.0, 1e-6 * rate[r][c] * kDay * 1000.0) << r << c;
          }
          rate[r][c] = (*m.gw->baseflow)[r][c];
          const double b = rate[r][c] * kDay * 1000.0;  // [mm over the next day]
          EXPECT_NEAR(b, 1000.0 * darcyOutflow(*m.gw, r, c), 1e-3 * std::fabs(b) + 1e-3) << r << c;
          EXPECT_NEAR(m.gw->owedBelowSoil(r, c), rate[r][c] * kDay, 1e-12) << r << c;
          sum += b;
          moved += std::fabs(b);
        }
      EXPECT_GT(moved, 1.0);
      EXPECT_NEAR(sum, 0.0, 1e-6 * moved);
    }
  }
}

// Tracer mass of the closed basin [conc * mm summed over its cells]: the soils'
// layers and surface stores, the top layer's water below the 2 m columns (8 m
// full at theta_sat 0.4 of the lowest layer, at the top layer's concentration)
// and what the aquifer handed the soils that they have not taken yet.
double basinTracer(const Coupled& m) {
  const auto& S = m.soil->soilTracers[1].storage;
  const FloatMatrix& x = m.gw->gwTracers[1].layers[1].concentration.grid;
  double mass = 0.0;
  for (int r = 1; r <= 2; ++r)
    for (int c = 1; c <= 2; ++c) {
      for (int l = 0; l <= m.soil->maxLayers; ++l) mass += S[r][c][l];
      mass += static_cast<double>(x[r][c]) * 0.4 * 1000.0 * 8.0;
      mass += 1000.0 * m.gw->gwTracers[1].toSoils[static_cast<std::size_t>(r * (m.gw->ncols + 2) + c)];
    }
  return mass;
}

// The load tracer of the cases below: 2 in the soils, 5 in the aquifer.
TracerInfo loadAt2Above5Below() {
  TracerInfo tracer;
  tracer.name = "chl";
  tracer.soilIni = 2.0;
  tracer.gwIni = 5.0;
  tracer.statExt = "sta";
  tracer.gridExt = "grd";
  return tracer;
}

// One soil step and the aquifer's pass after it, as the application runs
// them; the tracer that left with the soils' runoff [conc * mm summed over the cells].
double soilStepThenAquifer(Coupled& m, int hour, int day) {
  test::InFolder here(m.b.dir.path());
  m.soil->RunTimeStep(hour, day, 1, 1995);
  double runoff = 0.0;
  for (int r = 1; r <= 2; ++r)
    for (int c = 1; c <= 2; ++c)
      runoff += static_cast<double>(m.soil->soilTracers[1].concQD[r][c]) + m.soil->soilTracers[1].concQI[r][c];
  m.gw->RunTimeStep(hour, day, 1, 1995);
  return runoff;
}

// A load tracer at 2 above the soils' tables and 5 below them, on the sloping
// basin where the aquifer carries water from the upper cell to the lower: the
// mass each solve moves between the cells' top layers reaches the soils' saturated
// zones once, the soils' own below their tables stays theirs, and what leaves
// with their runoff is all the basin loses, every day (float rounding of the
// layers: 1e-6 of the mass). When the aquifer formed the top layer's new
// concentration over its own water and the soils set the layers below their
// tables from it and mixed it over the 8 m below, the basin lost 332 of its
// 74827 in four days (347 under hourly soils) where it loses nothing.
TEST(GroundwaterSoilExchange, TracerMassMovedBetweenSoilsAndAquifer_IsKept) {
  struct Case {
    int groundwaterStep, soilStep;  // [min]
    float top;                      // [m]
  } cases[] = {{1440, 1440, 500.0f},
               {1440, 60, 500.0f},
               // High up the float elevations of the layers' bottoms are 0.4 of a
               // float's step off per layer, 2 mm over the column: the water below
               // it is still the 8 m the layers leave.
               {1440, 1440, 3000.0f}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.groundwaterStep << " over " << k.soilStep << " at " << k.top << " m");
    TracerInfo tracer = loadAt2Above5Below();
    Coupled m(1e-3f, 0.05f, k.groundwaterStep, k.soilStep, ModelDate{24, 5, 1, 1995}, &tracer, nullptr, k.top);
    ASSERT_EQ(test::thrownCode([&] { m.gw->CoupleToSoilSteps(*m.soil, ModelDate{1, 1, 1, 1995}); }), 0);
    ASSERT_TRUE(m.gw->soilsHoldTopLayerTracer());
    const double start = basinTracer(m);
    ASSERT_GT(start, 1e4);
    double runoff = 0.0, moved = 0.0;
    const int stepsPerDay = 1440 / k.soilStep;
    for (int d = 1; d <= 4; ++d)
      for (int s = 1; s <= stepsPerDay; ++s) {
        const int hour = s * k.soilStep / 60;
        runoff += soilStepThenAquifer(m, hour, d);
        for (int r = 1; r <= 2; ++r)
          for (int c = 1; c <= 2; ++c) {
            const double handed = m.gw->gwTracers[1].toSoils[static_cast<std::size_t>(r * (m.gw->ncols + 2) + c)];
            moved += std::fabs(handed);
            const float x = m.gw->gwTracers[1].layers[1].concentration.grid[r][c];
            ASSERT_TRUE(std::isfinite(x) && x >= 0.0f) << r << c << ": " << x;
            for (int l = 0; l <= m.soil->maxLayers; ++l) ASSERT_GE(m.soil->soilTracers[1].storage[r][c][l], 0.0f);
          }
        if (s < stepsPerDay) continue;
        SCOPED_TRACE(d);
        EXPECT_NEAR(basinTracer(m) + runoff, start, 1e-6 * start);
      }
    // The aquifer moved tracer between the cells: the check saw the hand-over work.
    EXPECT_GT(moved, 1e-3);
  }
}

// A fixed head 0.5 m below the table of the lowest cell drains the basin
// through it. Under hourly soils the daily aquifer books the tracer that left
// there at its solve alone: a pass that does not solve books nothing, so that
// the books summed over every soil step are what the basin lost. When a pass
// kept the last solve's books, a reader per step took the day's outflow 24 times.
TEST(GroundwaterSoilExchange, DailyAquiferBooksItsBoundaryTracerOncePerSolve) {
  TracerInfo tracer = loadAt2Above5Below();
  Coupled m(1e-3f, 0.05f, 1440, 60, ModelDate{24, 2, 1, 1995}, &tracer, [](UnsatBasin& b, FloatMatrix& fixH) {
    const FloatMatrix& distance = *b.pool[b.pool.indexOf("groundwater_distance")].grid;
    fixH[2][2] = b.dem[2][2] + distance[2][2] - 0.5f;
  });
  ASSERT_EQ(test::thrownCode([&] { m.gw->CoupleToSoilSteps(*m.soil, ModelDate{1, 1, 1, 1995}); }), 0);
  const double start = basinTracer(m);
  double runoff = 0.0, boundary = 0.0;
  int solves = 0;
  for (int d = 1; d <= 2; ++d)
    for (int hour = 1; hour <= 24; ++hour) {
      runoff += soilStepThenAquifer(m, hour, d);
      const GwTracerBooking& booked = m.gw->gwTracers[1].booked;
      if (m.gw->solvedInLastPass()) {
        ++solves;
      } else {
        EXPECT_EQ(booked.boundary, 0.0) << "day " << d << " hour " << hour;
        EXPECT_EQ(booked.wells, 0.0) << "day " << d << " hour " << hour;
      }
      boundary += booked.boundary / (100.0 * 100.0) * 1000.0;  // [conc * mm over a cell]
    }
  EXPECT_EQ(solves, 2);
  EXPECT_LT(boundary, -1.0);  // the fixed head drained tracer
  EXPECT_NEAR(basinTracer(m) + runoff - boundary, start, 1e-6 * start);
}


// What the soils have not taken of the tracer the aquifer handed them at the
// end of a run goes on in the state set, every digit of it, and a run that
// goes on from it takes it up where it waits; a state of the release before
// keeps it as entries of text in the block and reads as it did; one without
// the block starts it at 0, one that does not fit the run stops it.
TEST(GroundwaterSoilExchange, TracerTheSoilsHaveNotTakenYet_GoesOnInTheStateFile) {
  const auto at = [](const Coupled& m, int r, int c) -> double& {
    return m.gw->gwTracers[1].toSoils[static_cast<std::size_t>(r * (m.gw->ncols + 2) + c)];
  };
  TracerInfo tracer = loadAt2Above5Below();
  Coupled before(1e-3f, 0.05f, 1440, 1440, ModelDate{24, 5, 1, 1995}, &tracer);
  // Mass that came into one cell's top layer, mass that left another's: both wait.
  at(before, 1, 2) = 0.1 / 3.0;
  at(before, 2, 1) = -7.25e-9;
  const std::string path = before.b.dir.file("storage.ftz");
  StateCellFiles& cells = before.gw->gridPool->stateCells;
  cells.setStateFile(path);
  {
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    std::fputs("[unsatzon_model]\n", f);
    before.gw->WriteStateBlock(f);
    test::closeUnitState(cells, path, f);
    std::fclose(f);
  }
  const std::string sealed = test::readFile(path);
  EXPECT_NE(sealed.find("[groundwater_flow_tracers]\n1 (number of tracers)\n2 (rows)\n2 (columns)\n[state text]"),
            std::string::npos)
      << sealed;
  EXPECT_NE(sealed.find(" " + path + ".groundwater_flow.tracers_to_soils\n"), std::string::npos) << sealed;
  // The block of the release before: the cells that hold mass, one a line.
  char entries[200];
  std::snprintf(entries, sizeof entries,
                "1 2 %.17g (row, column, mass [concentration * m of water])\n2 1 %.17g (row, column, mass "
                "[concentration * m of water])\n",
                0.1 / 3.0, -7.25e-9);
  const std::string block = "[unsatzon_model]\n[groundwater_flow_tracers]\n1 (number of tracers)\n2 (rows)\n2 (columns)\n"
                            "2 (cells with tracer 1 on its way from the top layer to the soil)\n" +
                            std::string(entries);
  // Rewrites the file's block line by line: `from` becomes `to`.
  const auto edited = [&](const std::string& from, const std::string& to) {
    std::string text = block;
    if (!from.empty()) test::replaceOnce(text, from, to);
    return text;
  };
  struct Case {
    const char* what;
    std::string text;
    int code;
    double at12, at21;  // what waits after reading
  } cases[] = {
      {"the state set as written", sealed, 0, 0.1 / 3.0, -7.25e-9},
      {"the block of the release before", block, 0, 0.1 / 3.0, -7.25e-9},
      {"a file without the block", "[unsatzon_model]\n", 0, 0.0, 0.0},
      {"a cell outside the grid", edited("\n2 1 ", "\n3 1 "), kErrStateFileContent, 0.0, 0.0},
      {"another count of tracers", edited("1 (number of tracers)", "2 (number of tracers)"), kErrStateFileContent,
       0.0, 0.0},
      {"a mass that is no number", edited("\n2 1 -7.", "\n2 1 nan7."), kErrStateFileContent, 0.0, 0.0},
      {"a list cut short", edited("2 (cells", "3 (cells"), kErrStateFileContent, 0.0, 0.0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    TracerInfo again = loadAt2Above5Below();
    Coupled after(1e-3f, 0.05f, 1440, 1440, ModelDate{24, 5, 1, 1995}, &again);
    // The state set as written is read where it was written, beside its arrays.
    const bool asWritten = k.text == sealed;
    const std::string file = asWritten ? path : after.b.dir.file("storage.ftz");
    if (!asWritten) test::writeFile(file, k.text);
    after.gw->gridPool->stateCells.setStateFile(file);
    std::FILE* f = std::fopen(file.c_str(), "r");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(test::thrownCode([&] { after.gw->ReadStateBlock(f); }), k.code) << after.b.out.str();
    std::fclose(f);
    if (k.code != 0) continue;
    EXPECT_EQ(at(after, 1, 2), k.at12);
    EXPECT_EQ(at(after, 2, 1), k.at21);
    EXPECT_EQ(at(after, 1, 1), 0.0);
    EXPECT_EQ(at(after, 2, 2), 0.0);
  }
}

}  // namespace
}  // namespace tarnu
