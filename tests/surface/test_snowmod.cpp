// The snow module on a small basin: its set-up, the cells of a step (rain on
// bare ground, the holding capacity, the snow-free threshold, snow age, long
// steps), the mass balance over a synthetic year, glacier cells and storages,
// and the same grids at any thread count.
#include <omp.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "control/tracer_info.h"
#include "support/thread_compare.h"
#include "support/tracer_table.h"
#include "surface/snowmod_fixture.h"

namespace tarnu {
namespace {

using test::GlacierSection;
using test::SnowBasin;
using test::SnowSection;

TEST_F(SnowBasin, SetUpRefusesUnknownMethodsAndAsksForTheGridsEachMethodReads) {
  struct Case {
    const char* what;
    std::string method, minutes;
    bool withVapour, withNight;
    int code;
    const char* message;
  };
  const Case cases[] = {
      {"method 1 needs neither wind nor vapour", "1", "1440", false, true, 0, ""},
      {"method 4 needs the vapour pressure", "4", "1440", false, true, 33, "vapor_pressure"},
      {"method 4 with it", "4", "1440", true, true, 0, ""},
      {"method 0", "0", "1440", true, true, 70, "melt method 0 is not known"},
      {"720 minutes take the temperature as night", "1", "720", false, false, 0, ""},
      {"721 minutes need the night temperature", "1", "721", false, false, 33, "temperature_night"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    grids.clear();
    pool = GridPool{};
    out.str("");
    SetUp();
    if (c.withVapour) add("vapor_pressure", 8.0f);
    // Renamed, the night temperature is not in the pool for this case.
    if (!c.withNight) pool[pool.indexOf("temperature_night")].internalName = "night_unused";
    SnowSection s;
    s.method = c.method;
    s.minutes = c.minutes;
    int err = 0;
    auto m = build(snowText(s), err);
    EXPECT_EQ(err, c.code) << out.str();
    if (c.code != 0) {
      EXPECT_NE(out.str().find(c.message), std::string::npos) << out.str();
    }
    if (c.code == 0) {
      EXPECT_NE(pool.indexOf("snowstorage_solid"), 0);
      EXPECT_NE(pool.indexOf("melt_from_snowcover"), 0);
      EXPECT_EQ(pool.indexOf("melt_from_ice"), 0);
      EXPECT_EQ(m->GetSolidSnowStorageGrid(), &m->solid.grid);
    }
    m->ReleaseMemory();
  }
}

TEST_F(SnowBasin, InactiveModuleAndTheThresholdWarning) {
  SnowSection off;
  off.active = "0";
  auto inactive = buildOk(snowText(off));
  EXPECT_EQ(inactive->GetSolidSnowStorageGrid(), nullptr);
  EXPECT_EQ(pool.indexOf("snowstorage_solid"), 0);
  SnowSection s;
  s.t0 = "1.0";
  auto m = buildOk(snowText(s));
  EXPECT_NE(out.str().find("   das kann nicht sein, es wurde T0R = T0 gesetzt !                    \n"),
            std::string::npos);
  EXPECT_FLOAT_EQ(m->T0R, 1.0f);
  m->ReadLakeParameters("[lake_model]");
  EXPECT_NE(out.str().find("WARNING --> no LAKE-grid was found in snow_model\n"), std::string::npos);
}

TEST_F(SnowBasin, CellsOfADailyStep) {
  auto m = buildOk(snowText(SnowSection{}));
  FloatMatrix& p = grid("precipitation");
  FloatMatrix& t = grid("temperature");
  // (1,1): rain on bare ground leaves at once.
  p[1][1] = 10.0f;
  t[1][1] = 5.0f;
  // (1,2): S 45.9, W 6 at 0 degC: capacity 4, outflow 2, no melt in it.
  m->solid.grid[1][2] = 45.9f;
  m->liquid.grid[1][2] = 6.0f;
  t[1][2] = 0.0f;
  // (2,1): 5 mm in the cover counts as snow-free.
  m->solid.grid[2][1] = 5.0f;
  t[2][1] = -5.0f;
  // (2,2): fresh snow renews the age; 20 mm of snow, 2 mm falling.
  m->solid.grid[2][2] = 20.0f;
  m->snowAge.grid[2][2] = 3.0f;
  p[2][2] = 2.0f;
  t[2][2] = -3.0f;
  // (3,1): 100 mm of snow at 5 degC, degree-day 3: 15 mm melt.
  m->solid.grid[3][1] = 100.0f;
  nightAsDay();
  m->RunTimeStep(24, 10, 1, 2014);
  EXPECT_FLOAT_EQ(m->outflow.grid[1][1], 10.0f);
  EXPECT_FLOAT_EQ(m->meltOnly.grid[1][1], 0.0f);
  EXPECT_FLOAT_EQ(m->liquid.grid[1][1], 0.0f);
  EXPECT_FLOAT_EQ(m->rainRate.grid[1][1], 10.0f);
  EXPECT_FLOAT_EQ(m->outflow.grid[1][2], 2.0f);
  EXPECT_FLOAT_EQ(m->liquid.grid[1][2], 4.0f);
  EXPECT_FLOAT_EQ(m->meltOnly.grid[1][2], 0.0f);
  EXPECT_FLOAT_EQ(m->daysSnow.grid[2][1], 0.0f);
  EXPECT_FLOAT_EQ(grid("albedo")[2][1], 0.2f);  // no land-use table here: left as it was
  EXPECT_FLOAT_EQ(m->snowAge.grid[2][2], 0.0f);
  EXPECT_FLOAT_EQ(m->daysSnow.grid[2][2], 1.0f);
  EXPECT_FLOAT_EQ(grid("albedo")[2][2], 0.9f);
  EXPECT_FLOAT_EQ(m->snowRate.grid[2][2], 2.0f);
  EXPECT_FLOAT_EQ(m->solid.grid[3][1], 85.0f);
  EXPECT_FLOAT_EQ(m->liquid.grid[3][1], 8.0f);  // 15 mm melt, 8 mm held (85 * 0.1 truncated)
  EXPECT_FLOAT_EQ(m->outflow.grid[3][1], 7.0f);
  EXPECT_FLOAT_EQ(m->meltOnly.grid[3][1], 7.0f);
  EXPECT_FLOAT_EQ(m->total.grid[3][1], 93.0f);
  // Without fresh snow the age grows by a day per daily step; the albedo of old snow falls.
  p[2][2] = 0.0f;
  m->RunTimeStep(24, 11, 1, 2014);
  EXPECT_FLOAT_EQ(m->snowAge.grid[2][2], 1.0f);
  EXPECT_NEAR(grid("albedo")[2][2], 0.45 + 0.45 * std::exp(-0.12), 1e-6);
}

TEST_F(SnowBasin, HourlyAgeAndTwoPartsOfALongStep) {
  SnowSection hourly;
  hourly.minutes = "60";
  auto m = buildOk(snowText(hourly));
  m->solid.grid[1][1] = 20.0f;
  grid("temperature").fill(-2.0f);
  m->RunTimeStep(1, 10, 1, 2014);
  EXPECT_FLOAT_EQ(m->snowAge.grid[1][1], 1.0f / 24.0f);
  EXPECT_FLOAT_EQ(m->daysSnow.grid[1][1], 1.0f / 24.0f);
  m->ReleaseMemory();

  // 1440 minutes: the night and the day part of the precipitation add up to all of it.
  grid("temperature_night").fill(-4.0f);
  grid("temperature").fill(3.0f);
  grid("precipitation").fill(6.0f);
  auto daily = buildOk(snowText(SnowSection{}));
  daily->RunTimeStep(24, 10, 1, 2014);
  const float fn = daily->nightFraction, fd = daily->dayFraction;
  EXPECT_NEAR(fn + fd, 1.0f, 1e-6);
  // Night at -4: all snow for the night part; day at 3: rain, which leaves with the melt.
  EXPECT_NEAR(daily->solid.grid[1][1] + daily->liquid.grid[1][1] + daily->outflow.grid[1][1], 6.0, 1e-5);
  EXPECT_FLOAT_EQ(daily->snowRate.grid[1][1], 0.0f);  // the day call's share
}

TEST_F(SnowBasin, WaterIsKeptOverASyntheticYear) {
  SnowSection s;
  s.method = "3";
  auto m = buildOk(snowText(s));
  FloatMatrix& p = grid("precipitation");
  FloatMatrix& t = grid("temperature");
  std::uint32_t seed = 7u;
  auto next = [&seed]() {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<double>(seed >> 8) / 16777216.0;
  };
  double worst = 0.0;
  for (int d = 0; d < 365; ++d) {
    std::vector<float> before;
    for (int r = 1; r <= nRows; ++r)
      for (int c = 1; c <= nCols; ++c) {
        const double season = -std::cos(2.0 * 3.14159265 * d / 365.0);
        t[r][c] = static_cast<float>(8.0 * season + 6.0 * (next() - 0.5) + 0.5 * c - 1.0);
        p[r][c] = next() < 0.4 ? static_cast<float>(12.0 * next()) : 0.0f;
        before.push_back(m->solid.grid[r][c] + m->liquid.grid[r][c]);
      }
    nightAsDay();
    const int month = d / 31 + 1 > 12 ? 12 : d / 31 + 1;
    m->RunTimeStep(24, d % 28 + 1, month, 2014);
    std::size_t i = 0;
    for (int r = 1; r <= nRows; ++r)
      for (int c = 1; c <= nCols; ++c, ++i) {
        const double after = m->solid.grid[r][c] + m->liquid.grid[r][c] + m->outflow.grid[r][c];
        worst = std::max(worst, std::fabs(after - (before[i] + p[r][c])));
      }
  }
  EXPECT_LT(worst, 1e-4);
}

// A tracer that does not evaporate leaves with the outflow, but never more than the cover holds.
TEST_F(SnowBasin, ATracerLeavesWithTheOutflowAndNoMoreThanTheCoverHolds) {
  add("concflux_tracer_1_input", 2.0f);
  std::vector<TracerInfo> tracers(2);
  tracers[1].name = "chl";
  tracers[1].maxConc = 100.0;
  tracers[1].path = dir.file("");
  tracers[1].statExt = "sta";
  tracers[1].gridExt = "grd";
  auto m = buildOk(snowText(SnowSection{}));
  int err = 0;
  m->InitTracers(err, 1, tracers.data(), nullptr, 0);
  ASSERT_EQ(err, 0) << out.str();
  // 1.9 mm of rain on bare ground all leave: whole millimetres 1, so the
  // formula would let 1.9 times the amount go.
  grid("precipitation")[1][1] = 1.9f;
  m->RunTimeStep(24, 10, 7, 2014);
  TracerBlock& b = m->tracerBlocks[1];
  EXPECT_FLOAT_EQ(m->outflow.grid[1][1], 1.9f);
  EXPECT_FLOAT_EQ(b.concStorGrid[1][1], 0.0f);
  EXPECT_FLOAT_EQ(b.concFluxGrid[1][1], 2.0f);
  // Below 1 mm of water in whole millimetres the formula lets nothing go, but
  // no cover is left to keep it: the tracer leaves with the water.
  grid("precipitation")[1][1] = 0.8f;
  m->RunTimeStep(24, 11, 7, 2014);
  EXPECT_FLOAT_EQ(b.concStorGrid[1][1], 0.0f);
  EXPECT_FLOAT_EQ(b.concFluxGrid[1][1], 2.0f);
  // A cover of 0.5 mm that melts away with 0.3 mm of rain: its tracer (1.0
  // from the snow, 0.6 from the rain) all leaves in its last outflow of 0.8 mm.
  m->solid.grid[1][2] = 0.5f;
  b.concStorGrid[1][2] = 1.0f;
  grid("precipitation")[1][2] = 0.3f;
  // Where snow stays, the share of whole millimetres rules as before: 50 mm
  // melt by 15, 3 held, 12 leave of 50 whole millimetres: 12/50 of 10.
  m->solid.grid[2][2] = 50.0f;
  b.concStorGrid[2][2] = 10.0f;
  m->RunTimeStep(24, 12, 7, 2014);
  EXPECT_FLOAT_EQ(m->solid.grid[1][2] + m->liquid.grid[1][2], 0.0f);
  EXPECT_FLOAT_EQ(m->outflow.grid[1][2], 0.8f);
  EXPECT_FLOAT_EQ(b.concStorGrid[1][2], 0.0f);
  EXPECT_FLOAT_EQ(b.concFluxGrid[1][2], 2.0f);
  EXPECT_FLOAT_EQ(m->outflow.grid[2][2], 12.0f);
  EXPECT_FLOAT_EQ(b.concStorGrid[2][2], 7.6f);
  m->ReleaseTracers();
  m->ReleaseMemory();
}

class GlacierBasin : public SnowBasin {
protected:
  void SetUp() override {
    SnowBasin::SetUp();
    FloatMatrix& g = add("ice_firn", kNodata);
    g[1][1] = 1.0f;  // ice
    g[1][2] = 2.0f;  // firn
    g[2][1] = 1.0f;
    for (int c = 1; c < nCols; ++c) g[3][c] = 1.0f;
  }
};

TEST_F(GlacierBasin, BareIceMeltsByItsFactorAndFirnTakesTheOutflowOfItsSnow) {
  auto m = buildOk(snowText(SnowSection{}) + glacierText(GlacierSection{}));
  ASSERT_TRUE(m->hasGlaciers);
  EXPECT_EQ(m->glacierSubbasin[1], 1);
  EXPECT_EQ(m->glacierSubbasin[2], 0);
  grid("temperature").fill(3.0f);
  m->solid.grid[1][2] = 30.0f;  // firn under snow: DDFsnow 4 melts 12 mm, 3 held
  m->solid.grid[2][1] = 2.0f;   // ice under a little snow that melts away: no bare melt
  m->RunTimeStep(24, 10, 7, 2014);
  EXPECT_FLOAT_EQ(m->meltIce.grid[1][1], 21.0f);
  EXPECT_FLOAT_EQ(m->solid.grid[1][1], 0.0f);
  EXPECT_FLOAT_EQ(m->liquid.grid[1][1], 0.0f);
  EXPECT_FLOAT_EQ(m->meltFirn.grid[1][2], 12.0f - 1.0f);
  EXPECT_FLOAT_EQ(m->outflow.grid[1][2], 0.0f);
  EXPECT_FLOAT_EQ(m->meltIce.grid[2][1], 0.0f);
  EXPECT_FLOAT_EQ(m->outflow.grid[2][1], 2.0f);
}

// Rain on glacier cells without snow: nothing holds it, so it leaves as
// outflow in the step it falls, beside the bare melt of ice or firn; water
// left in a store whose snow has gone leaves as well.
TEST_F(GlacierBasin, WaterOnBareIceOrFirnLeavesInItsStep) {
  struct Case {
    const char* what;
    int row, col;
    float t, rain, liquidBefore;  // [degC], [mm], [mm]
    float outflow, firn, ice;     // [mm]
  } cases[] = {
      {"rain on bare ice, warm", 1, 1, 3.0f, 8.1f, 0.0f, 8.1f, 0.0f, 21.0f},
      {"rain on bare firn, warm", 1, 2, 3.0f, 8.1f, 0.0f, 8.1f, 15.0f, 0.0f},
      {"water left on bare ice, frost", 2, 1, -3.0f, 0.0f, 2.0f, 2.0f, 0.0f, 0.0f},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    auto m = buildOk(snowText(SnowSection{}) + glacierText(GlacierSection{}));
    grid("temperature").fill(k.t);
    grid("precipitation").fill(0.0f);
    grid("precipitation")[k.row][k.col] = k.rain;
    m->liquid.grid[k.row][k.col] = k.liquidBefore;
    m->RunTimeStep(24, 10, 7, 2014);
    EXPECT_FLOAT_EQ(m->liquid.grid[k.row][k.col], 0.0f);
    EXPECT_FLOAT_EQ(m->solid.grid[k.row][k.col], 0.0f);
    EXPECT_FLOAT_EQ(m->outflow.grid[k.row][k.col], k.outflow);
    EXPECT_FLOAT_EQ(m->meltFirn.grid[k.row][k.col], k.firn);
    EXPECT_FLOAT_EQ(m->meltIce.grid[k.row][k.col], k.ice);
    m->ReleaseMemory();
  }
}

// 0 in the glacier grid, as GIS exports write outside the glaciers, is no
// glacier: such a cell keeps snow and rain like any other, and a sub-basin of
// such cells only is no glacier sub-basin.
TEST_F(GlacierBasin, ACodeZeroCellIsAnOrdinaryCell) {
  FloatMatrix& g = grid("ice_firn");
  for (int r = 1; r <= nRows; ++r) g[r][nCols] = 0.0f;  // sub-basin 2
  g[2][2] = 0.0f;                                        // beside the glacier of sub-basin 1
  auto m = buildOk(snowText(SnowSection{}) + glacierText(GlacierSection{}));
  EXPECT_EQ(m->glacierSubbasin[1], 1);
  EXPECT_EQ(m->glacierSubbasin[2], 0);
  grid("temperature").fill(-5.0f);
  nightAsDay();
  grid("precipitation").fill(10.0f);
  m->RunTimeStep(24, 10, 1, 2014);
  for (const auto& cell : {std::pair{1, 3}, std::pair{2, 2}}) {
    EXPECT_FLOAT_EQ(m->solid.grid[cell.first][cell.second], 10.0f) << cell.first << "," << cell.second;
    EXPECT_FLOAT_EQ(m->snowRate.grid[cell.first][cell.second], 10.0f);
  }
  grid("temperature").fill(5.0f);
  nightAsDay();
  grid("precipitation").fill(4.0f);
  m->RunTimeStep(24, 11, 1, 2014);
  // 10 mm of snow melt away (3 mm/(K d) * 5 K) and the rain runs off with them.
  for (const auto& cell : {std::pair{1, 3}, std::pair{2, 2}}) {
    EXPECT_FLOAT_EQ(m->solid.grid[cell.first][cell.second], 0.0f);
    EXPECT_FLOAT_EQ(m->outflow.grid[cell.first][cell.second], 14.0f) << cell.first << "," << cell.second;
  }
  m->ReleaseMemory();
}

TEST_F(GlacierBasin, StoragesFillRowZeroOfTheRunoffTableWhateverTheStatistics) {
  for (const char* code : {"0", "2001"}) {
    SCOPED_TRACE(code);
    grids.clear();
    pool = GridPool{};
    SetUp();
    GlacierSection g;
    g.iceStat = std::string("qice.sta ") + code;
    g.qFirn = "0.5";
    auto m = buildOk(snowText(SnowSection{}) + glacierText(g));
    DischargeTable qg = FloatMatrix::allocate(out, 0, 2, "qg\n");
    m->SetQg(&qg);
    // Every ice cell of sub-basin 1 melts 10 mm: 7 * (T - 0) with T = 10/7.
    grid("temperature").fill(10.0f / 7.0f);
    FloatMatrix& ice = grid("ice_firn");
    ice[1][2] = 1.0f;
    m->RunTimeStep(24, 10, 7, 2014);
    const double e = std::exp(-1.0);
    EXPECT_NEAR(m->Qice_els[1], 10.0 * (1.0 - e), 1e-4);
    EXPECT_NEAR(m->Qice_els[1], 6.3212, 1e-4);
    EXPECT_NEAR(m->Qfirn_els[1], 0.5 * std::exp(-0.5), 1e-6);
    EXPECT_FLOAT_EQ(qg[0][1], m->Qice_els[1] + m->Qfirn_els[1] + m->Qsnow_els[1]);
    EXPECT_FLOAT_EQ(qg[0][2], 0.0f);  // no glacier in sub-basin 2
    EXPECT_FLOAT_EQ(m->Qfirn_els[2], 0.5f);  // the initial value serves every sub-basin
    m->ReleaseMemory();
  }
}

// The tracer of the rain on glacier cells: their covers keep it as any
// cover does, and what leaves them goes through the glacier storages to row t
// of Qg; melt of bare ice and firn brings none. Sub-basin 1 is glacier only
// (ice but for the firn of (1, 2)), as a glacier sub-basin has to be.
class GlacierTracer : public GlacierBasin {
protected:
  void SetUp() override {
    GlacierBasin::SetUp();
    grid("ice_firn")[2][2] = 1.0f;
  }
  std::unique_ptr<schneemodellklasse> buildWithTracer(DischargeTable& qg, bool radioactive = false) {
    add("concflux_tracer_1_input", 2.0f);
    tracers = test::oneTracer(dir, "chl");
    tracers[1].maxConc = 100.0;
    if (radioactive) {
      tracers[1].radioactive = 1;
      tracers[1].halfTime = 10.0;  // [d]
    }
    auto m = buildOk(snowText(SnowSection{}) + glacierText(GlacierSection{}));
    int err = 0;
    m->InitTracers(err, 1, tracers.data(), nullptr, 0);
    EXPECT_EQ(err, 0) << out.str();
    qg = FloatMatrix::allocate(out, 1, 2, "qg\n");
    m->SetQg(&qg);
    return m;
  }
  // Tracer held in sub-basin 1 [tracer per mm over it]: its covers and its glacier storages.
  double heldInSubbasinOne(const schneemodellklasse& m) const {
    double covers = 0.0;
    for (int r = 1; r <= nRows; ++r)
      for (int c = 1; c < nCols; ++c) covers += m.tracerBlocks[1].concStorGrid[r][c];
    const auto stored = [](float q, float conc, float k) {
      const double e = std::exp(-1.0 / static_cast<double>(k));
      return e / (1.0 - e) * q * conc;
    };
    return covers / (nRows * (nCols - 1)) + stored(m.Qice_els[1], m.iceTracer[1][1], m.kice_els) +
           stored(m.Qfirn_els[1], m.firnTracer[1][1], m.kfirn_els) +
           stored(m.Qsnow_els[1], m.snowTracer[1][1], m.ksnow_els);
  }
  std::vector<TracerInfo> tracers;
};

TEST_F(GlacierTracer, RainOnBareIceLeavesThroughTheSnowStorageAtItsConcentration) {
  DischargeTable qg;
  auto m = buildWithTracer(qg);
  // 8.1 mm of rain at 2 on the ice of (1, 1) at 3 degC: all of it leaves the
  // cell, 8.1 / 6 mm over the six cells of sub-basin 1, into the snow storage
  // (k 3); beside it the ice melts 21 mm on five cells, the bare firn 15 mm on one.
  grid("temperature").fill(3.0f);
  grid("precipitation").fill(0.0f);
  grid("precipitation")[1][1] = 8.1f;
  m->RunTimeStep(24, 10, 7, 2014);
  EXPECT_FLOAT_EQ(m->tracerBlocks[1].concFluxGrid[1][1], 2.0f);
  EXPECT_FLOAT_EQ(m->tracerBlocks[1].concStorGrid[1][1], 0.0f);
  const double snow = (1.0 - std::exp(-1.0 / 3.0)) * 8.1 / 6.0;  // 0.382683 mm
  const double ice = (1.0 - std::exp(-1.0)) * 105.0 / 6.0;       // 11.062113 mm
  const double firn = (1.0 - std::exp(-0.5)) * 15.0 / 6.0;       // 0.983673 mm
  EXPECT_NEAR(m->Qsnow_els[1], snow, 1e-6);
  EXPECT_FLOAT_EQ(m->snowTracer[1][1], 2.0f);
  EXPECT_FLOAT_EQ(m->iceTracer[1][1], 0.0f);
  EXPECT_FLOAT_EQ(m->firnTracer[1][1], 0.0f);
  EXPECT_NEAR(qg[1][1], 2.0 * snow / (snow + ice + firn), 1e-6);  // 0.061582
  EXPECT_FLOAT_EQ(qg[1][2], 0.0f);  // sub-basin 2 has no glacier: the unsaturated zone writes it
  m->ReleaseTracers();
  m->ReleaseMemory();
}

// Snow that falls on firn and ice and melts later, and rain on them, over a
// month of days: what came in with the precipitation is what left with Qg,
// what the covers and storages of sub-basin 1 hold and, for a radioactive
// tracer (half-life 10 d), what decayed in the covers and in the storages,
// which hold it for days.
TEST_F(GlacierTracer, WhatFallsOnTheGlaciersLeavesWithTheirRunoffOrStaysInTheirStoresOrDecays) {
  for (const bool radioactive : {false, true}) {
    DischargeTable qg;
    auto m = buildWithTracer(qg, radioactive);
    double in = 0.0, left = 0.0, coversDecayed = 0.0, storagesDecayed = 0.0;
    for (int d = 1; d <= 30; ++d) {
      const float t = d <= 10 ? -4.0f : static_cast<float>(d % 5) - 1.0f;
      grid("temperature").fill(t);
      nightAsDay();
      const float p = d % 3 == 0 ? 0.0f : 6.0f + static_cast<float>(d % 4);
      grid("precipitation").fill(p);
      in += 2.0 * p;  // the same on every cell
      m->RunTimeStep(24, d, 7, 2014);
      left += static_cast<double>(qg[0][1]) * qg[1][1];
      storagesDecayed += m->glacierDecayed[1][1];
      for (int r = 1; radioactive && r <= nRows; ++r)
        for (int c = 1; c < nCols; ++c) coversDecayed += static_cast<double>(m->tracerBlocks[1].decayed[r][c]) / (nRows * (nCols - 1));
    }
    EXPECT_GT(left, 10.0);
    EXPECT_GT(m->firnTracer[1][1], 0.0f);  // the firn's cover drained into it
    if (radioactive) {
      // The snow storage (k 3 d) holds about 3 days' outflow, which loses 7 % a day.
      EXPECT_GT(storagesDecayed, 0.05 * left);
    } else {
      EXPECT_EQ(storagesDecayed, 0.0);
    }
    EXPECT_NEAR(in, left + heldInSubbasinOne(*m) + coversDecayed + storagesDecayed, 1e-5 * in) << radioactive;
    m->ReleaseTracers();
    m->ReleaseMemory();
  }
}

// The storages' tracer goes on in a block of its own; a state file written
// without it (by a run without tracers) leaves them as they are, 0 at the
// start of a run.
TEST_F(GlacierTracer, TheStoragesTracerGoesOnInTheStateFile) {
  DischargeTable qg;
  auto m = buildWithTracer(qg);
  grid("temperature").fill(3.0f);
  grid("precipitation").fill(5.0f);
  m->RunTimeStep(24, 10, 7, 2014);
  ASSERT_GT(m->snowTracer[1][1], 0.0f);
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  m->WriteStateBlock(f);
  const float snow = m->snowTracer[1][1];
  m->snowTracer[1][1] = 0.0f;
  m->ReadStateBlock(f);
  EXPECT_FLOAT_EQ(m->snowTracer[1][1], snow);
  std::fclose(f);
  f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  std::fputs("[snow_model]\n2 (number of subbasins)\n0 0 0 (1)\n0 0 0 (2)\n", f);
  m->ReadStateBlock(f);
  EXPECT_FLOAT_EQ(m->snowTracer[1][1], snow);  // no block: what it held stays
  std::fclose(f);
  m->ReleaseTracers();
  m->ReleaseMemory();
}

TEST_F(GlacierBasin, WithoutARunoffTableTheGlaciersWarnOnceAndStillRun) {
  auto m = buildOk(snowText(SnowSection{}) + glacierText(GlacierSection{}));
  m->SetQg(nullptr);
  m->SetQg(nullptr);
  const std::string said = out.str();
  const std::string warning = "there is no runoff table to take it";
  ASSERT_NE(said.find(warning), std::string::npos) << said;
  EXPECT_EQ(said.find(warning), said.rfind(warning));
  grid("temperature").fill(2.0f);
  m->RunTimeStep(24, 10, 7, 2014);
  EXPECT_GT(m->Qice_els[1], 0.0f);
}

TEST_F(GlacierBasin, AGlacierMethodOtherThanOneAndTwoStopsWithItsMessage) {
  GlacierSection g;
  g.method = "3";
  int err = 0;
  auto m = build(snowText(SnowSection{}) + glacierText(g), err);
  EXPECT_EQ(err, 70);
  EXPECT_NE(out.str().find("error: method for glacier melt must be 1 (t-index)\n or 2 (t-index with correction by "
                           "radiation)\n"),
            std::string::npos);
}

class SnowThreads : public SnowBasin {
protected:
  int rowCount() const override { return 31; }
  int columnCount() const override { return 29; }
};

TEST_F(SnowThreads, GridsAreBitForBitTheSameAtOneAndEightThreads) {
  auto run = [&]() {
    SnowSection s;
    s.method = "2";
    s.minutes = "60";
    auto m = buildOk(snowText(s));
    std::vector<float> all;
    for (int h = 1; h <= 48; ++h) {
      for (int r = 1; r <= nRows; ++r)
        for (int c = 1; c <= nCols; ++c) {
          grid("temperature")[r][c] = static_cast<float>(std::sin(0.3 * r + 0.2 * c + 0.26 * h) * 4.0);
          grid("precipitation")[r][c] = static_cast<float>((r * c + h) % 7) * 0.3f;
        }
      m->RunTimeStep(h % 24 + 1, 10 + h / 24, 3, 2014);
      test::appendCells(all, {&m->solid.grid, &m->liquid.grid, &m->outflow.grid, &m->snowAge.grid}, nRows, nCols);
    }
    m->ReleaseMemory();
    return all;
  };
  test::expectSameBits(test::atThreads(1, run), test::atThreads(8, run));
}

}  // namespace
}  // namespace tarnu
