// Irrigation module: section, grids and hand-overs with their faults, one
// step against hand-computed values, the demand record with every kind of
// statistic, reservoir share, river withdrawal, shortage, tracers and
// thread-count independence.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>

#include "control/tracer_info.h"
#include "framework/errors.h"
#include "runoff/irrigate_fixture.h"
#include "support/thread_compare.h"
#include "support/tracer_table.h"

namespace tarnu {
namespace {

using test::irrigationType;
using test::IrrigationBasin;
using test::IrrigationSection;

// 24 mm on 1 January: 1 mm in each hourly step of the day.
const std::vector<std::tuple<int, int, double>> kNewYear = {{1, 1, 24.0}};

class Irrigation : public IrrigationBasin {
protected:
  // Type 1 from groundwater, type 2 from surface water, both on New Year's Day; type 3 of another origin.
  void SetUp() override {
    IrrigationBasin::SetUp();
    setTypes({irrigationType(1, 1, kNewYear), irrigationType(1, 2, kNewYear), irrigationType(1, 3, kNewYear)});
  }
  // Sub-basin 1 (columns 1, 2) and sub-basin 2 (column 3) take the codes given per column.
  void codesByColumn(float c1, float c2, float c3) {
    for (int r = 1; r <= nRows; ++r) {
      grid("irrigation_codes")[r][1] = c1;
      grid("irrigation_codes")[r][2] = c2;
      grid("irrigation_codes")[r][3] = c3;
    }
  }
};

TEST_F(Irrigation, Construction_ReadsTheSectionAndWritesBothStatisticsHeaders) {
  IrrigationSection s;
  s.groundwaterStat = "irgw.sta 2001";
  s.surfaceStat = "irsw.sta 2001";
  auto m = buildOk(s);
  EXPECT_NE(out.str().find("file irrigate, compiled at "), std::string::npos);
  EXPECT_EQ(m->groundwaterStatistic.statcode, 2001);
  EXPECT_NE(test::readFile(file("irgw.sta")).find("irrigation water amount from groundwater [mm]_submodel:irrigation"),
            std::string::npos);
  EXPECT_NE(test::readFile(file("irsw.sta")).find("irrigation water amount from  surface water [mm]"),
            std::string::npos);
  ASSERT_NE(m->GetIrrigationDemand(), nullptr);
  EXPECT_EQ(m->GetIrrigationDemand()[2].areaFraction, 0.5);
  EXPECT_EQ(m->GetIrrigationDemand()[0].areaFraction, kTotalArea);
  m->ReleaseMemory();
}

TEST_F(Irrigation, BadInput_StopsWithItsCode) {
  struct Case {
    const char* what;
    IrrigationSection section;
    const char* missingGrid;
    int code;
  };
  IrrigationSection shortSection;
  shortSection.surfaceStat = "";
  IrrigationSection noCode;
  noCode.groundwaterStat = "irgw.sta x";
  IrrigationSection noFolder;
  noFolder.surfaceStat = "missing/irsw.sta 2001";
  const Case cases[] = {
      {"second statistics line missing", shortSection, nullptr, 17},
      {"statistics code not a number", noCode, nullptr, 17},
      {"no SBHIGH_grid", IrrigationSection{}, "SBHIGH_grid", 33},
      {"no root-zone water content", IrrigationSection{}, "theta_root_zone", 33},
      {"no root depth", IrrigationSection{}, "root_depth1", 33},
      {"statistics file cannot be opened", noFolder, nullptr, kErrStatisticsOpen},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.missingGrid != nullptr) pool[pool.indexOf(c.missingGrid)].internalName = "hidden";
    int err = 0;
    auto m = build(sectionText(c.section), err);
    EXPECT_EQ(err, c.code) << out.str();
    if (c.missingGrid != nullptr) pool[pool.indexOf("hidden")].internalName = c.missingGrid;
  }
  EXPECT_NE(out.str().find("Name des GWSTANDstatfiles fuer irrigation"), std::string::npos) << out.str();
}

TEST_F(Irrigation, HandOversWithoutRouting_StopWith60AndTheirTexts) {
  int err = 0;
  auto m = build(sectionText({}), err);
  ASSERT_EQ(err, 0) << out.str();
  struct Case {
    std::function<void()> call;
    const char* text;
  };
  const Case cases[] = {
      {[&] { m->SetMaxirrig(nullptr, &fromReservoirs); },
       "if irrigation is modelled, also routing has to be modelled!\n(Adress of array maxirrig[] is NULL\n"},
      {[&] { m->SetMaxirrig(&maxirrig, nullptr); },
       "if irrigation is modelled, also routing has to be modelled!\n(Adress of array maxirrigFromReservoirs[] is "
       "NULL\n"},
      {[&] { m->SetRoutingTargets(nullptr); },
       "if irrigation is modelled, also routing has to be modelled! \n(Adress of array routing-target is NULL)\n"},
      {[&] { m->SetAbfrel(nullptr); },
       "if irrigation is modelled, also routing has to be modelled! \n(Adress of array abfrel is NULL)\n"},
  };
  for (const Case& c : cases) {
    out.str("");
    EXPECT_EQ(test::thrownCode(c.call), 60) << c.text;
    EXPECT_EQ(out.str(), c.text);
  }
}

TEST_F(Irrigation, Inactive_ReadsNothingMoreAndIgnoresItsHandOvers) {
  IrrigationSection s;
  s.active = "0";
  s.groundwaterStat = "";
  s.surfaceStat = "";
  int err = 0;
  auto m = build(sectionText(s), err);
  ASSERT_EQ(err, 0) << out.str();
  m->SetMaxirrig(nullptr, nullptr);
  m->SetRoutingTargets(nullptr);
  m->SetAbfrel(nullptr);
  m->LinkTracerStorage();
  EXPECT_EQ(m->GetIrrigationDemand(), nullptr);
  fill("precipitation", 2.0f);
  step(*m);
  EXPECT_EQ(grid("precipitation")[1][1], 2.0f);
}

TEST_F(Irrigation, OneStep_AddsTheAmountsToPrecipitationAndFillsTheDemandRecord) {
  // Row 1: no type (0), type 1 (groundwater) | type 2; rows 2, 3: type 2, type 9 (beyond the table) | type 3.
  for (int r = 1; r <= nRows; ++r) {
    grid("irrigation_codes")[r][1] = r == 1 ? 0.0f : 2.0f;
    grid("irrigation_codes")[r][2] = r == 1 ? 1.0f : 9.0f;
    grid("irrigation_codes")[r][3] = r == 1 ? 2.0f : 3.0f;
  }
  grid("Max_Pumping")[1][2] = 0.4f;
  fill("precipitation", 2.0f);
  maxirrig[0][1] = maxirrig[0][2] = 100.0f;  // river water to spare
  IrrigationSection s;
  s.groundwaterStat = "irgw.sta 2001";
  s.surfaceStat = "irsw.sta 2001";
  auto m = buildOk(s);
  step(*m);
  const FloatMatrix& p = grid("precipitation");
  const FloatMatrix& a = grid("irrigation_amounts");
  EXPECT_EQ(a[1][1], 0.0f);
  EXPECT_EQ(p[1][1], 2.0f);            // code 0: unchanged
  EXPECT_FLOAT_EQ(a[1][2], 0.4f);      // groundwater capped by Max_Pumping
  EXPECT_FLOAT_EQ(p[1][2], 2.4f);
  EXPECT_FLOAT_EQ(p[2][1], 3.0f);      // surface water: 1 mm in the hour
  EXPECT_EQ(p[2][2], 2.0f);            // beyond the table: nothing
  EXPECT_FLOAT_EQ(p[2][3], 3.0f);      // another origin irrigates too
  // Sub-basin 1 counts all six cells, the surface water of rows 2 and 3;
  // sub-basin 2 only its surface-water cell of row 1.
  const ZoneRecord* d = m->GetIrrigationDemand();
  EXPECT_EQ(d[1].count, 6.0);
  EXPECT_EQ(d[1].weight, 6.0);
  EXPECT_DOUBLE_EQ(d[1].sum, 2.0);
  EXPECT_EQ(d[2].count, 1.0);
  EXPECT_DOUBLE_EQ(d[2].sum, 1.0);
  // Enough river water: every ratio is 1, and no reservoir gave any.
  EXPECT_EQ(maxirrig[0][1], 1.0f);
  EXPECT_EQ(maxirrig[0][2], 1.0f);
  EXPECT_EQ(fromReservoirs[0][1], 0.0f);
  // The rows: means over the counted cells, the basin by area fractions.
  m->ReleaseMemory();
  EXPECT_NE(test::readFile(file("irgw.sta")).find("\t0.0667\t0.0000\t0.0333\n"), std::string::npos)
      << test::readFile(file("irgw.sta"));
  EXPECT_NE(test::readFile(file("irsw.sta")).find("\t0.3333\t1.0000\t0.6667\n"), std::string::npos)
      << test::readFile(file("irsw.sta"));
}

TEST_F(Irrigation, NoDemandAnywhere_EveryRatioIsOneAndTheReservoirRowZero) {
  codesByColumn(1.0f, 0.0f, 1.0f);  // groundwater only
  fromReservoirs[0][1] = 5.0f;
  fromReservoirs[0][2] = 7.0f;
  auto m = buildOk();
  step(*m);
  for (int k = 1; k <= 2; ++k) {
    EXPECT_EQ(maxirrig[0][k], 1.0f) << k;
    EXPECT_EQ(fromReservoirs[0][k], 0.0f) << k;
    EXPECT_EQ(m->GetIrrigationDemand()[k].sum, 0.0) << k;
  }
  EXPECT_FLOAT_EQ(grid("precipitation")[1][1], 1.0f);
}

TEST_F(Irrigation, ReservoirShare_LowersTheReservoirRowAndTheDemandRoutingTakes) {
  codesByColumn(2.0f, 2.0f, 2.0f);  // 1 mm asked everywhere
  fromReservoirs[0][1] = 3.0f;       // more than asked
  fromReservoirs[0][2] = 0.25f;      // a quarter of it
  maxirrig[0][1] = maxirrig[0][2] = 10.0f;
  auto m = buildOk();
  step(*m);
  // R < D in 2 marks a shortage, yet neither sub-basin is short: 1's reservoir
  // holds its demand, 2's river gives the 0.75 mm its reservoir lacks. Both get it whole.
  EXPECT_FLOAT_EQ(grid("irrigation_amounts")[1][3], 1.0f);
  EXPECT_FLOAT_EQ(grid("irrigation_amounts")[1][1], 1.0f);
  // The reservoir row keeps what the reservoirs give in this step: B = min(D, R).
  EXPECT_FLOAT_EQ(fromReservoirs[0][1], 1.0f);
  EXPECT_FLOAT_EQ(fromReservoirs[0][2], 0.25f);
  // Routing's view of the record: the mean demand less the reservoir share;
  // reservoir and river together give what the cells got.
  const ZoneRecord* d = m->GetIrrigationDemand();
  EXPECT_DOUBLE_EQ(d[1].sum / d[1].weight - fromReservoirs[0][1], 0.0);
  EXPECT_DOUBLE_EQ(d[2].sum / d[2].weight - fromReservoirs[0][2], 0.75);
}

// Sub-basin 1 is covered by its reservoir (the more it holds, the less its cells
// got before), sub-basin 2 has a river of half its demand and no reservoir.
TEST_F(Irrigation, ReservoirCoveredSubbasin_GetsItsWholeDemandWhileAnotherIsShort) {
  for (const float reservoir : {1.0f, 3.0f, 50.0f}) {
    fill("irrigation_amounts", 0.0f);
    fill("precipitation", 0.0f);
    codesByColumn(2.0f, 2.0f, 2.0f);  // 1 mm asked everywhere
    fromReservoirs[0][1] = reservoir;
    fromReservoirs[0][2] = 0.0f;
    maxirrig[0][1] = 0.0f;  // no river water in 1: all of it from the reservoir
    maxirrig[0][2] = 0.5f;
    auto m = buildOk();
    step(*m);
    const FloatMatrix& a = grid("irrigation_amounts");
    for (int r = 1; r <= nRows; ++r) {
      EXPECT_FLOAT_EQ(a[r][1], 1.0f) << reservoir << " " << r;
      EXPECT_FLOAT_EQ(a[r][2], 1.0f) << reservoir << " " << r;
      EXPECT_FLOAT_EQ(a[r][3], 0.5f) << reservoir << " " << r;  // the short one gets what its river gives
    }
    EXPECT_FLOAT_EQ(grid("precipitation")[2][1], 1.0f) << reservoir;
    EXPECT_FLOAT_EQ(fromReservoirs[0][1], 1.0f) << reservoir;  // the reservoir gives the demand
    const ZoneRecord* d = m->GetIrrigationDemand();
    EXPECT_DOUBLE_EQ(d[1].sum / d[1].weight, 1.0) << reservoir;
    EXPECT_DOUBLE_EQ(d[2].sum / d[2].weight, 0.5) << reservoir;
    m->ReleaseMemory();
  }
}

TEST_F(Irrigation, Shortage_ScalesOnlyTheSurfaceWaterAmounts) {
  codesByColumn(1.0f, 2.0f, 2.0f);
  fill("Max_Pumping", 1000.0f);
  // Sub-basin 1 asks 0.5 mm (one column of two) of a river of 0.25 mm;
  // sub-basin 2 asks 1 mm of a reservoir of 0.5 mm and a river of 0.25 mm.
  maxirrig[0][1] = 0.25f;
  maxirrig[0][2] = 0.25f;
  fromReservoirs[0][2] = 0.5f;
  auto m = buildOk();
  step(*m);
  const FloatMatrix& a = grid("irrigation_amounts");
  EXPECT_FLOAT_EQ(a[1][1], 1.0f);  // groundwater keeps its amount
  EXPECT_FLOAT_EQ(maxirrig[0][1], 0.5f);
  EXPECT_FLOAT_EQ(a[1][2], 0.5f);
  // Sub-basin 2: the reservoir gives 0.5, the river 0.25 of the 0.5 beyond it (rho 0.5).
  EXPECT_FLOAT_EQ(maxirrig[0][2], 0.5f);
  EXPECT_FLOAT_EQ(a[1][3], 0.75f);
  EXPECT_FLOAT_EQ(grid("precipitation")[1][3], 0.75f);
  // The record holds the scaled amounts over the same counted cells.
  const ZoneRecord* d = m->GetIrrigationDemand();
  EXPECT_EQ(d[1].count, 6.0);
  EXPECT_DOUBLE_EQ(d[1].sum, 1.5);
  EXPECT_DOUBLE_EQ(d[2].sum, 2.25);
}

TEST_F(Irrigation, RiverWithdrawal_ChargesEachSubbasinOnceAndTheRiverBelowIt) {
  codesByColumn(2.0f, 0.0f, 0.0f);  // sub-basin 1 asks 0.5 mm
  targets.targetSubbasin = {0, 2, 0};  // 1 drains into 2
  maxirrig[0][1] = 2.0f;
  maxirrig[0][2] = 3.0f;
  std::vector<RiverflowRecord> rivers(3);
  for (int k = 1; k <= 2; ++k) {
    rivers[static_cast<std::size_t>(k)].routingElement = 1;
    rivers[static_cast<std::size_t>(k)].flowm3s = 100.0;
    rivers[static_cast<std::size_t>(k)].catchmentArea = 50.0;
  }
  auto m = buildOk();
  m->SetRiverflowTable(rivers.data());
  step(*m);
  // 0.5 mm over 50 km2 in an hour: 25000 m3 / 3600 s.
  const double taken = 0.5 * 50.0 / 3.6;
  for (int k = 1; k <= 2; ++k) {
    EXPECT_NEAR(rivers[static_cast<std::size_t>(k)].flowm3s, 100.0 - taken, 1e-9) << k;
    EXPECT_NEAR(rivers[static_cast<std::size_t>(k)].flow_mm[0], (100.0 - taken) / 50.0 * 3.6, 1e-9) << k;
  }
  EXPECT_FLOAT_EQ(maxirrig[0][1], 1.0f);  // 2 mm for the 0.5 asked
  EXPECT_FLOAT_EQ(maxirrig[0][2], 1.0f);  // no demand of its own
  EXPECT_FLOAT_EQ(grid("precipitation")[1][1], 1.0f);
}

TEST_F(Irrigation, RiverWithdrawal_UpstreamTakesFirstSoTheRiverBelowIsNotOverdrawn) {
  // 2 drains into 1 (upstream has the higher index), both ask 1 mm; the
  // river of 1 holds 1.5 mm, its own and the 1 mm that flows in from 2.
  codesByColumn(2.0f, 2.0f, 2.0f);
  targets.targetSubbasin = {0, 0, 1};
  maxirrig[0][1] = 1.5f;
  maxirrig[0][2] = 4.0f;
  std::vector<RiverflowRecord> rivers(3);
  rivers[1].routingElement = 1;
  rivers[1].flowm3s = 100.0;
  rivers[1].catchmentArea = 50.0;
  auto m = buildOk();
  m->SetRiverflowTable(rivers.data());
  step(*m);
  // 2 takes its 1 mm: 1 keeps 1.5 - 1 * 0.5 / 0.5 = 0.5 mm, half its demand,
  // and its river loses the 1 mm of 2 and the 0.5 mm it takes itself (over 50 km2 each).
  EXPECT_FLOAT_EQ(maxirrig[0][2], 1.0f);
  EXPECT_FLOAT_EQ(maxirrig[0][1], 0.5f);
  EXPECT_NEAR(rivers[1].flowm3s, 100.0 - 1.5 * 50.0 / 3.6, 1e-9);
  EXPECT_FLOAT_EQ(grid("irrigation_amounts")[1][1], 0.5f);
  EXPECT_FLOAT_EQ(grid("irrigation_amounts")[1][3], 1.0f);
}

TEST_F(Irrigation, NoStatisticOrNoWeight_GivesAFiniteDemandAndRatios) {
  // Sub-basin 2 holds only cells of another origin: nothing counts there.
  codesByColumn(2.0f, 2.0f, 3.0f);
  maxirrig[0][1] = 10.0f;
  auto m = buildOk();  // both statistics off (code 0)
  step(*m);
  const ZoneRecord* d = m->GetIrrigationDemand();
  EXPECT_DOUBLE_EQ(d[1].sum / d[1].weight, 1.0);  // the demand exists without a statistics file
  EXPECT_EQ(d[2].weight, 0.0);
  for (int k = 1; k <= 2; ++k) {
    EXPECT_TRUE(std::isfinite(maxirrig[0][k])) << k;
    EXPECT_TRUE(std::isfinite(fromReservoirs[0][k])) << k;
  }
  EXPECT_EQ(maxirrig[0][2], 1.0f);
  EXPECT_EQ(fromReservoirs[0][2], 0.0f);
}

TEST_F(Irrigation, DemandRecord_IsTheSameWhetherTheStatisticAggregatesOneOrManySteps) {
  codesByColumn(2.0f, 1.0f, 2.0f);
  struct Run {
    std::vector<double> sums;
    std::string table;
  };
  const auto run = [&](const char* code) {
    fill("irrigation_amounts", 0.0f);
    IrrigationSection s;
    s.surfaceStat = std::string("irsw_") + code + ".sta " + code;
    auto m = buildOk(s);
    Run result;
    for (int h = 0; h < 6; ++h) {
      maxirrig[0][1] = maxirrig[0][2] = 10.0f;
      fromReservoirs[0][1] = fromReservoirs[0][2] = 0.0f;
      step(*m, h);
      for (int k = 1; k <= 2; ++k) {
        const ZoneRecord& d = m->GetIrrigationDemand()[k];
        result.sums.push_back(d.sum / d.weight);
        // What routing does to the record before the next step.
        m->GetIrrigationDemand()[k].sum = 0.123;
      }
    }
    m->ReleaseMemory();
    if (std::string(code) != "0") result.table = test::readFile(file(std::string("irsw_") + code + ".sta"));
    return result;
  };
  const Run single = run("2001");
  const Run six = run("2006");
  const Run off = run("0");
  EXPECT_EQ(single.sums, six.sums);
  EXPECT_EQ(single.sums, off.sums);
  EXPECT_DOUBLE_EQ(single.sums[0], 0.5);
  EXPECT_DOUBLE_EQ(single.sums[1], 1.0);
  // The written rows: 0.5 and 1 mm each hour; the six-hour row their mean.
  EXPECT_NE(single.table.find("\t0.5000\t1.0000\t"), std::string::npos) << single.table;
  EXPECT_NE(six.table.find("\t0.5000\t1.0000\t"), std::string::npos) << six.table;
}

TEST_F(Irrigation, SoilMoistureControl_CarriesTheAmountOverSubDailySteps) {
  setTypes({irrigationType(3, 2)});
  codesByColumn(1.0f, 1.0f, 1.0f);
  fill("SBLOW_grid", 0.2f);
  fill("SBHIGH_grid", 0.4f);
  fill("root_depth1", 0.5f);
  auto m = buildOk();
  const float sb[] = {0.1f, 0.3f, 0.4f};  // dry, recovering, at the target
  const float expected[] = {6.25f, 6.25f, 0.0f};
  for (int h = 0; h < 3; ++h) {
    maxirrig[0][1] = maxirrig[0][2] = 100.0f;
    fill("theta_root_zone", sb[h]);
    fill("precipitation", 0.0f);
    step(*m, h);
    EXPECT_FLOAT_EQ(grid("irrigation_amounts")[2][2], expected[h]) << h;
    EXPECT_FLOAT_EQ(grid("precipitation")[2][2], expected[h]) << h;
  }
}

TEST_F(Irrigation, Tracers_MixTheSourceWaterIntoThePrecipitation) {
  codesByColumn(1.0f, 0.0f, 2.0f);
  add("concflux_tracer_1_input", 2.0f);
  add("concstor_tracer_1_unsatzon_model", 10.0f);
  std::vector<TracerInfo> tracers = test::oneTracer(dir, "cl_");
  tracers[1].statCode = 2001;
  maxirrig = FloatMatrix::allocate(out, 1, 2, "");
  fromReservoirs = FloatMatrix::allocate(out, 1, 2, "");  // routing's tables hold a row per tracer
  maxirrig[0][2] = 100.0f;
  maxirrig[1][2] = 6.0f;  // the river's concentration
  auto m = buildOk();
  int err = 0;
  m->InitTracers(err, 1, tracers.data(), nullptr, 0);
  ASSERT_EQ(err, 0) << out.str();
  m->LinkTracerStorage();
  fill("precipitation", 3.0f);
  step(*m);
  const FloatMatrix& c = grid("concflux_tracer_1_irrigation");
  EXPECT_DOUBLE_EQ(c[1][1], (2.0 * 3.0 + 10.0 * 1.0) / 4.0);  // soil water
  EXPECT_DOUBLE_EQ(c[1][3], (2.0 * 3.0 + 6.0 * 1.0) / 4.0);   // river water
  EXPECT_EQ(c[1][2], 2.0f);                                     // no irrigation: the input's
  // Flow-weighted over sub-basin 1: three cells pass on 4 mm at 4, three 3 mm at 2.
  const ZoneRecord& r1 = m->tracerBlocks[1].zoneAccumulators[1];
  EXPECT_DOUBLE_EQ(r1.count, 3 * 4.0 + 3 * 3.0);
  EXPECT_DOUBLE_EQ(r1.sum / r1.weight, (3 * 4.0 * 4.0 + 3 * 3.0 * 2.0) / 21.0);
  // With the aquifer the wells' water carries the aquifer's price, the mass it takes back at its solve.
  add("concflux_tracer_1_wells", 7.0f);
  m->LinkTracerStorage();
  fill("precipitation", 3.0f);
  step(*m);
  EXPECT_DOUBLE_EQ(c[1][1], (2.0 * 3.0 + 7.0 * 1.0) / 4.0);
  m->ReleaseTracers();
  m->ReleaseMemory();
}

// A raster large enough for the cell passes to run on a team of threads.
class IrrigationLarge : public Irrigation {
protected:
  int rowCount() const override { return 140; }
  int columnCount() const override { return 130; }
};

TEST_F(IrrigationLarge, SameBitsAtOneAndFourThreads) {
  const auto run = [&] {
    for (int r = 1; r <= nRows; ++r)
      for (int c = 1; c <= nCols; ++c) {
        grid("irrigation_codes")[r][c] = static_cast<float>((r * 7 + c * 3) % 4);
        grid("Max_Pumping")[r][c] = 0.01f * static_cast<float>((r + c) % 50);
        grid("precipitation")[r][c] = 0.1f * static_cast<float>(r % 9);
        grid("irrigation_amounts")[r][c] = 0.0f;
      }
    maxirrig[0][1] = 0.3f;
    maxirrig[0][2] = 0.7f;
    fromReservoirs[0][1] = 0.0f;
    fromReservoirs[0][2] = 0.2f;
    auto m = buildOk();
    step(*m);
    std::vector<float> all;
    test::appendCells(all, {&grid("precipitation"), &grid("irrigation_amounts")}, nRows, nCols);
    for (int k = 0; k <= 2; ++k) {
      const ZoneRecord& d = m->GetIrrigationDemand()[k];
      for (double v : {d.count, d.weight, d.sum}) all.push_back(static_cast<float>(v));
      all.push_back(maxirrig[0][k]);
      all.push_back(fromReservoirs[0][k]);
    }
    return all;
  };
  const std::vector<float> one = test::atThreads(1, run);
  const std::vector<float> four = test::atThreads(4, run);
  test::expectSameBits(one, four);
}

}  // namespace
}  // namespace tarnu
