// The example basin with two tracers over its first day: they move with the
// water through snow, interception and the soil column, whose statistics of
// the total runoff's concentration and control-point file they reach.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>

#include "support/test_support.h"

namespace tarnu {
namespace {

namespace fs = std::filesystem;

using test::replaceOnce;

TEST(TracerRun, TwoTracersPassSnowInterceptionAndTheSoilIntoTheRunoffRows) {
  test::ScratchDir dir("tracer_run");
  fs::copy(test::dataPath("../../examples"), dir.path(), fs::copy_options::recursive);
  std::string control = test::readFile(dir.file("basin.cntrl"));
  replaceOnce(control, "31      end day", "1       end day");
  // The rain's concentrations, as grids of the settings.
  replaceOnce(control, "1       variable grid\n$out//albedo.bin albedo 0 0.2\n",
              "3       variable grids\n$out//albedo.bin albedo 0 0.2\n");
  replaceOnce(control, "0       read flag: created with its default\n",
              "0       read flag: created with its default\n"
              "$grids//cin1.asc concflux_tracer_1_input 0 2.0\n0       write code\n0       read flag\n"
              "$grids//cin2.asc concflux_tracer_2_input 0 5.0\n0       write code\n0       read flag\n");
  replaceOnce(control, "[substance_transport]\n0       no tracer",
              "[substance_transport]\n2       tracers\n"
              "Chloride non_radioactive non_evaporating min_conc = 0 soilini = 1 gwini = 1 statcode = 1001 "
              "gridcode = 0 path = out/ statext = sta gridext = grd max_conc = 0 mg/l\n"
              "O18 non_radioactive evaporating min_conc = 0 max_conc = 0 mg/l soilini = 3 gwini = 3 "
              "statcode = 1001 gridcode = 0 path = out/ statext = sta gridext = grd");
  replaceOnce(control, "0 0                        control point: none", "85 120                     control point");
  test::writeFile(dir.file("basin.cntrl"), control);

  const test::RunResult r = test::runProgram("basin.cntrl", dir.path().string());
  ASSERT_EQ(r.exitCode, 0) << r.output;
  // Snow and interception carry them too.
  for (const char* f : {"out/chlsnow_.sta", "out/chlinter.sta", "out/o18unsat.sta"})
    EXPECT_TRUE(fs::exists(dir.file(f))) << f;

  // The soil's statistics of each tracer: Qg rows 1 and 2 every hour, between the
  // soil's start values and the rain's concentrations.
  const struct {
    const char* file;
    double low, high;
  } rows[] = {{"out/chlunsat.sta", 1.0, 2.0}, {"out/o18unsat.sta", 3.0, 5.0}};
  for (const auto& k : rows) {
    SCOPED_TRACE(k.file);
    const auto table = test::statisticsRows(dir.file(k.file));
    ASSERT_EQ(table.size(), 24u);
    for (const std::vector<double>& row : table) {
      ASSERT_EQ(row.size(), 5u);
      EXPECT_GE(row[4], k.low - 1e-4);
      EXPECT_LE(row[4], k.high + 1e-4);
    }
  }

  // The control cell's concentration per layer, a row per hour, written at the end.
  EXPECT_NE(r.output.find("write out/chlpoint.sta\n"), std::string::npos);
  std::istringstream point(test::readFile(dir.file("out/chlpoint.sta")));
  std::string line;
  std::getline(point, line);
  EXPECT_EQ(line.rfind("YY\tMM\tDD\tHH\ttracer concentration for tracer 1 (chl) [85][120][1]\t", 0), 0u) << line;
  int count = 0;
  while (std::getline(point, line)) ++count;
  EXPECT_EQ(count, 24);
}

}  // namespace
}  // namespace tarnu
