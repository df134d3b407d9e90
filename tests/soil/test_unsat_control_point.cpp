// The control cell's files of the unsaturated zone: headers and rows byte for
// byte, blocks written when a buffer is full, on a flush and at the end of the
// run, the failures that keep the records, and the soil-water lines of the end.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "control/landuse_class.h"
#include "soil/unsat_fixture.h"

namespace tarnu {
namespace {

using test::kNoData;
using test::UnsatBasin;
using test::UnsatOptions;

// kelsqd, kelsqi, drainage density, recession, maximum baseflow [mm per step], snowmelt fraction.
const char* const kValues = "2\n1\n0.1\n4\n0.05\n0.1\n";

FloatMatrix& poolGrid(UnsatBasin& b, const std::string& name) {
  for (int i = 1; i < 1000; ++i)
    if (b.pool[i].internalName == name) return *b.pool[i].grid;
  ADD_FAILURE() << "no grid " << name;
  return *b.pool[1].grid;
}

std::string g(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "\t%g", v);
  return text;
}

std::string dateText(int step) {
  char text[64];
  std::snprintf(text, sizeof text, "1995\t5\t%d\t%d", 1 + step / 24, 1 + step % 24);
  return text;
}

// Two cells of grass under a steady rain and demand, the control point on the second, stepped hour by hour.
struct ControlPoint {
  explicit ControlPoint(int layers = 10, const std::string& point = "1 2", bool glacier = false)
      : b({{1, 1}}, layers) {
    b.soils[1].maxratio = 1000.0;
    if (glacier) b.add("ice_firn", kNoData)[1][2] = 1.0f;
    poolGrid(b, "landuse1").fill(1.0f);
    poolGrid(b, "vegetation_coverage_degree1").fill(0.7f);
    poolGrid(b, "precipitation").fill(3.0f);
    poolGrid(b, "pot_transpiration1").fill(0.3f);
    poolGrid(b, "pot_transpiration0").fill(0.3f);
    poolGrid(b, "potential_evaporation").fill(0.1f);
    UnsatOptions o;
    o.controlPoint = point;
    m = b.build(test::unsatSection(o, "1 1", kValues));
    EXPECT_EQ(b.err, 0) << b.out.str();
    test::useLanduse(*m, classes);
    test::InFolder here(b.dir.path());
    int err = -1;
    m->InitTracers(err, 0, nullptr, nullptr, 0);
    EXPECT_EQ(err, 0) << b.out.str();
    m->SetInitialized(1);
  }
  void step() {
    test::InFolder here(b.dir.path());
    poolGrid(b, "real_transpiration1").fill(0.0f);
    poolGrid(b, "real_evaporation").fill(0.0f);
    m->RunTimeStep(1 + n % 24, 1 + n / 24, 5, 1995);
    ++n;
  }
  void flush() {
    test::InFolder here(b.dir.path());
    m->FlushBuffers();
  }
  std::string file(const char* name) const { return test::readFile(b.dir.file(name)); }
  std::vector<LanduseClass> classes = test::grassland();
  UnsatBasin b;
  std::unique_ptr<unsatzonmodellklasse> m;
  int n = 0;
};

std::string layerHeader(const char* label, int first, int layers) {
  std::string s = std::string("YY\tMM\tDD\tHH\t") + label + "[1][2]";
  if (first == 0) s += "(etr[0] is evaporation from first layer)";
  for (int l = first; l <= layers; ++l) s += "[" + std::to_string(l) + "]\t";
  return s + "\n";
}

// The numbers of each row of a control-point file after its header line.
std::vector<std::vector<double>> fileRows(const std::string& path) {
  std::istringstream in(test::readFile(path));
  std::string line;
  std::getline(in, line);
  std::vector<std::vector<double>> rows;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::vector<double> row;
    for (double v = 0.0; words >> v;) row.push_back(v);
    rows.push_back(row);
  }
  return rows;
}

std::size_t lineCount(const std::string& s) {
  std::size_t n = 0;
  for (char c : s) n += c == '\n';
  return n;
}

// Every file's header and rows, rebuilt after each of three steps from the cell's grids.
TEST(UnsatControlPoint, ThreeSteps_HeadersAndRowsByteForByte_WrittenOnceAtTheFlush) {
  ControlPoint t;
  const int L = 10;
  std::string qb = layerHeader("q_bottom", 1, L), th = layerHeader("theta", 1, L), hh = layerHeader("hhyd", 1, L),
              et = layerHeader("etr", 0, L), in = layerHeader("interflow_per_layer", 1, L);
  std::string other =
      "YY\tMM\tDD\tHH\totherdata[1][2]QD\tQI\tDELTAGW/QB\tQINF\tGWIN\tGWEX\tGWN\tUPRISE\tPERCOL\tMACR\tQDRAIN\t"
      "ACT_POND\tINFEX\tGWST\tGWLEVEL\tROOT\n";
  for (const auto& [name, header] : std::vector<std::pair<const char*, std::string>>{
           {"qb.txt", qb}, {"theta.txt", th}, {"hh.txt", hh}, {"other.txt", other}, {"etr.txt", et},
           {"interflow.txt", in}})
    EXPECT_EQ(t.file(name), header) << name;
  unsatzonmodellklasse& m = *t.m;
  double transpiredSeen = 0.0;
  for (int s = 0; s < 3; ++s) {
    t.step();
    const std::string date = dateText(s);
    qb += date, th += date, hh += date, in += date;
    for (int l = 1; l <= L; ++l) {
      qb += g(m.qDown[1][2][l]);
      th += g(m.theta[1][2][l]);
      hh += g(m.hydraulicHeads[1][2][l]);
    }
    qb += "\n", th += "\n", hh += "\n";
    other += date;
    for (double v : {static_cast<double>(m.directflow[1][2]), static_cast<double>(m.interflow[1][2]),
                     static_cast<double>(m.baseflow[1][2]), static_cast<double>(m.totalInfiltration[1][2]), -9999.0,
                     -9999.0, static_cast<double>(m.groundwaterRecharge[1][2]),
                     static_cast<double>(m.capillarUprise[1][2]), static_cast<double>(m.percolation[1][2]),
                     static_cast<double>(m.macroporeInfiltration[1][2]), -9999.0, -9999.0,
                     static_cast<double>(m.infiltrationExcess[1][2]), static_cast<double>(m.groundwaterDistance[1][2]),
                     static_cast<double>(m.groundwaterLevel[1][2]), static_cast<double>(m.rootGrid[1][2])})
      other += g(static_cast<float>(v));
    other += "\n";
    transpiredSeen += poolGrid(t.b, "real_transpiration1")[1][2];
  }
  // Nothing reaches the files before the flush.
  EXPECT_EQ(lineCount(t.file("qb.txt")), 1u);
  t.b.out.str("");
  t.flush();
  EXPECT_EQ(t.file("qb.txt"), qb);
  EXPECT_EQ(t.file("theta.txt"), th);
  EXPECT_EQ(t.file("hh.txt"), hh);
  EXPECT_EQ(t.file("other.txt"), other);
  // 3 records of (10 * 4 + 32) bytes, the same count for the other-data file; in the order of the files.
  std::string console;
  for (const char* f : {"qb.txt", "theta.txt", "hh.txt", "other.txt", "etr.txt", "interflow.txt"})
    console += std::string("write ") + f + "\n(216 of 262143 buffer-bytes)\n";
  EXPECT_EQ(t.b.out.str(), console);
  EXPECT_GT(transpiredSeen, 0.1);

  // Root uptake and interflow per layer: 16-value rows hold the cell's totals for the one sub-step.
  const auto rows = fileRows(t.b.dir.file("etr.txt"));
  ASSERT_EQ(rows.size(), 3u);
  ASSERT_EQ(rows[2].size(), 4u + L + 1);
  double uptake = 0.0;
  for (int l = 1; l <= L; ++l) uptake += rows[2][4 + static_cast<std::size_t>(l)];
  EXPECT_NEAR(uptake, poolGrid(t.b, "real_transpiration1")[1][2], 1e-5);
  EXPECT_NEAR(rows[2][4], poolGrid(t.b, "real_evaporation")[1][2], 1e-6);
  EXPECT_GT(uptake, 0.0);
  const auto inRows = fileRows(t.b.dir.file("interflow.txt"));
  ASSERT_EQ(inRows.size(), 3u);
  double lateral = 0.0;
  for (int l = 1; l <= L; ++l) lateral += inRows[2][3 + static_cast<std::size_t>(l)];
  EXPECT_NEAR(lateral, m.interflow[1][2], 1e-6);
  const auto otherRows = fileRows(t.b.dir.file("other.txt"));
  ASSERT_EQ(otherRows.size(), 3u);
  EXPECT_EQ(otherRows[0].size(), 4u + 16u);

  // A second flush has nothing to write and leaves the files alone; the run goes on and appends.
  t.b.out.str("");
  t.flush();
  EXPECT_EQ(t.b.out.str(), "");
  EXPECT_EQ(t.file("qb.txt"), qb);
  t.step();
  t.flush();
  EXPECT_EQ(lineCount(t.file("qb.txt")), 5u);
  EXPECT_EQ(t.file("qb.txt").substr(0, qb.size()), qb);
}

// Fewer layers than the sixteen other values: that file still gets sixteen per row.
TEST(UnsatControlPoint, FourLayers_OtherDataStillSixteenValues_LayerFilesFour) {
  ControlPoint t(4, "1 1");
  for (int s = 0; s < 2; ++s) t.step();
  t.flush();
  EXPECT_NE(t.b.out.str().find("write other.txt\n(96 of 262143 buffer-bytes)\n"), std::string::npos) << t.b.out.str();
  for (const auto& [name, values] :
       std::vector<std::pair<const char*, std::size_t>>{{"other.txt", 16}, {"qb.txt", 4}, {"etr.txt", 5}}) {
    const auto rows = fileRows(t.b.dir.file(name));
    ASSERT_EQ(rows.size(), 2u) << name;
    EXPECT_EQ(rows[1].size(), 4u + values) << name;
  }
}

// With ten layers a layer buffer holds 262143 / 76 = 3449 records and the
// other-data buffer 262143 / 100 = 2621: a full buffer goes to its file in the
// step that fills it, and every record reaches the file once, in order.
TEST(UnsatControlPoint, FullBuffers_WrittenInTheStepThatFillsThem_EveryRecordOnceInOrder) {
  ControlPoint t(10, "1 1");
  ASSERT_EQ(t.m->controlPointBuffers[unsatzonmodellklasse::kTheta].capacity, 3449);
  ASSERT_EQ(t.m->controlPointBuffers[unsatzonmodellklasse::kOtherData].capacity, 2621);
  poolGrid(t.b, "precipitation").fill(0.0f);  // a dry column keeps the steps short
  while (t.n < 2620) t.step();
  EXPECT_EQ(lineCount(t.file("other.txt")), 1u);
  t.step();
  EXPECT_EQ(lineCount(t.file("other.txt")), 1u + 2621u);
  EXPECT_EQ(lineCount(t.file("theta.txt")), 1u);
  while (t.n < 3449) t.step();
  for (const char* f : {"qb.txt", "theta.txt", "hh.txt", "etr.txt", "interflow.txt"})
    EXPECT_EQ(lineCount(t.file(f)), 1u + 3449u) << f;
  EXPECT_EQ(lineCount(t.file("other.txt")), 1u + 2621u);
  for (int s = 0; s < 3; ++s) t.step();
  t.flush();
  for (const char* f : {"qb.txt", "theta.txt", "hh.txt", "other.txt", "etr.txt", "interflow.txt"}) {
    std::istringstream in(t.file(f));
    std::string line;
    std::getline(in, line);
    int step = 0;
    while (std::getline(in, line)) {
      ASSERT_EQ(line.substr(0, dateText(step).size() + 1), dateText(step) + "\t") << f << " row " << step;
      ++step;
    }
    EXPECT_EQ(step, 3452) << f;
  }
}

// A file that cannot be opened stops with 61 and the records wait for the next try.
TEST(UnsatControlPoint, FileThatCannotBeOpened_Gives61_TheBufferKeepsItsRecords) {
  ControlPoint t;
  t.step();
  t.step();
  const std::string path = t.b.dir.file("theta.txt");
  const std::string header = t.file("theta.txt");
  std::filesystem::remove(path);
  std::filesystem::create_directory(path);
  t.b.out.str("");
  EXPECT_EQ(test::thrownCode([&] { t.flush(); }), kErrUnsatControlPointFile);
  EXPECT_NE(t.b.out.str().find("write theta.txt\n\nerror opening file theta.txt\n"), std::string::npos)
      << t.b.out.str();
  EXPECT_EQ(t.m->controlPointBuffers[unsatzonmodellklasse::kTheta].fill, 2);
  std::filesystem::remove(path);
  test::writeFile(path, header);
  t.flush();
  EXPECT_EQ(lineCount(t.file("theta.txt")), 3u);
}

// The end of the run: the state-block line, the soil-water lines (against a sum of
// our own), and the records still buffered; a run that never completed its set-up writes none.
TEST(UnsatControlPoint, EndOfRun_SoilWaterLinesAndTheLastRecords_NothingWhenNotInitialised) {
  for (int initialised : {1, 0}) {
    SCOPED_TRACE(initialised);
    ControlPoint t;
    for (int s = 0; s < 4; ++s) t.step();
    const SoilType& soil = t.b.soils[1];
    double cell = 0.0, all = 0.0;
    for (int c = 1; c <= 2; ++c)
      for (int l = 1; l <= 10; ++l) {
        const double w = static_cast<double>(t.m->theta[1][c][l]) * soil.thickness[static_cast<std::size_t>(l)];
        all += w;
        if (c == 2) cell += 1000.0 * w;
      }
    char expected[256];
    std::snprintf(expected, sizeof expected,
                  "soil water content (control point r=1 c=2) at model-end: %lf mm\n"
                  "mean soil water content for all cells at model-end: %lf m^3/m^2\n",
                  cell, all / 2.0);
    t.m->SetInitialized(initialised);
    t.b.out.str("");
    {
      test::InFolder here(t.b.dir.path());
      t.m->ReleaseMemory();
    }
    const std::string log = t.file("modell.log");
    const std::string out = t.b.out.str();
    if (initialised == 1) {
      EXPECT_NE(log.find(expected), std::string::npos) << log;
      EXPECT_NE(log.find("at model-start"), std::string::npos);
      EXPECT_EQ(lineCount(t.file("other.txt")), 5u);
      EXPECT_EQ(lineCount(t.file("etr.txt")), 5u);
    } else {
      EXPECT_EQ(log.find("model-end"), std::string::npos) << log;
      EXPECT_EQ(out.find("write "), std::string::npos) << out;
      EXPECT_EQ(lineCount(t.file("other.txt")), 1u);
    }
  }
}

// A glacier control cell keeps its soil and forms no runoff: zeros in its runoff values and layers.
TEST(UnsatControlPoint, GlacierCell_RecordsZeroRunoffAndZeroLayers) {
  ControlPoint t(10, "1 2", true);
  t.step();
  t.step();
  t.flush();
  const auto other = fileRows(t.b.dir.file("other.txt"));
  ASSERT_EQ(other.size(), 2u);
  for (std::size_t k : {0u, 1u, 2u, 3u, 6u, 7u, 8u, 9u, 12u}) EXPECT_EQ(other[1][4 + k], 0.0) << "value " << k + 1;
  EXPECT_NEAR(other[1][4 + 13], static_cast<double>(t.m->groundwaterDistance[1][2]), 1e-5);
  for (const char* f : {"etr.txt", "interflow.txt"}) {
    const auto rows = fileRows(t.b.dir.file(f));
    ASSERT_EQ(rows.size(), 2u) << f;
    for (std::size_t k = 4; k < rows[1].size(); ++k) EXPECT_EQ(rows[1][k], 0.0) << f << " " << k;
  }
  // The soil cell beside it has run.
  EXPECT_GT(t.m->totalInfiltration[1][1], 0.0f);
}

}  // namespace
}  // namespace tarnu
