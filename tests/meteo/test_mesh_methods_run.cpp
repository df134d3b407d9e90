// Runs of the program on the example basin with temperature interpolated by the
// bilinear and spline methods, from nine stations on a regular lattice and on
// one tilted by 30 degrees (tests/data/mesh_run). The station values are linear
// in x and y; the gradient files of methods 6 and 8 hold zeros.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace tarnu {
namespace {

namespace fs = std::filesystem;

const char* const kMethodLine = "1                       interpolation method (inverse distance)\n"
                                "meteo/temperature.txt   station file\n";

struct MeshRun {
  int exitCode = -1;
  std::string output;
  std::vector<std::string> statisticsRows;  // the dated rows, without the head
};

// The tiny basin with the temperature section on `method` and its station line(s).
MeshRun runWith(const std::string& label, const std::string& method, const std::string& stationLines) {
  test::ScratchDir dir("mesh_run_" + label);
  fs::copy(test::dataPath("app/tiny_basin"), dir.path(), fs::copy_options::recursive);
  for (const char* f : {"regular.txt", "regular_gradient0.txt", "tilted.txt", "tilted_gradient0.txt"})
    fs::copy_file(test::dataPath(std::string("mesh_run/") + f), dir.file(std::string("meteo/") + f));
  std::string text = test::readFile(dir.file("basin.cntrl"));
  const std::size_t at = text.find(kMethodLine);
  EXPECT_NE(at, std::string::npos);
  if (at == std::string::npos) return MeshRun{};
  text.replace(at, std::string(kMethodLine).size(), method + " interpolation method\n" + stationLines);
  test::writeFile(dir.file("basin.cntrl"), text);
  const test::RunResult r = test::runProgram("basin.cntrl", dir.path().string());
  MeshRun run{r.exitCode, r.output, {}};
  std::istringstream stats(test::readFile(dir.file("out/temperature.sta")));
  std::string line;
  while (std::getline(stats, line))
    if (!line.empty() && line[0] >= '0' && line[0] <= '9') run.statisticsRows.push_back(line);
  return run;
}

std::string stationLine(const std::string& file) { return "meteo/" + file + " station file\n"; }
std::string twoStationLines(const std::string& file, const std::string& gradients) {
  return stationLine(file) + "meteo/" + gradients + " gradient file\n";
}

TEST(MeshMethodsRun, BilinearAndSplinesRunOnRegularAndTiltedLatticesAndZeroGradientsChangeNothing) {
  for (const char* lattice : {"regular", "tilted"}) {
    SCOPED_TRACE(lattice);
    const std::string file = std::string(lattice) + ".txt";
    const std::string gradients = std::string(lattice) + "_gradient0.txt";
    const MeshRun bilinear = runWith(std::string(lattice) + "5", "5", stationLine(file));
    const MeshRun bilinearElevation = runWith(std::string(lattice) + "6", "6", twoStationLines(file, gradients));
    const MeshRun spline = runWith(std::string(lattice) + "7", "7", stationLine(file));
    const MeshRun splineElevation = runWith(std::string(lattice) + "8", "8", twoStationLines(file, gradients));
    for (const MeshRun* r : {&bilinear, &bilinearElevation, &spline, &splineElevation}) {
      EXPECT_EQ(r->exitCode, 0) << r->output;
      EXPECT_EQ(r->statisticsRows.size(), 5u) << r->output;
      EXPECT_NE(r->output.find("reached end of simulation sucessfully"), std::string::npos);
    }
    EXPECT_EQ(bilinear.statisticsRows, bilinearElevation.statisticsRows);
    EXPECT_EQ(spline.statisticsRows, splineElevation.statisticsRows);
  }
  // A linear field is reproduced by the bilinear method inside the lattice,
  // whatever its tilt: both runs give the same zone means.
  EXPECT_EQ(runWith("regular5b", "5", stationLine("regular.txt")).statisticsRows,
            runWith("tilted5b", "5", stationLine("tilted.txt")).statisticsRows);
}

TEST(MeshMethodsRun, GradientFileOfAnotherLatticeStopsWithSeventyThree) {
  const MeshRun r = runWith("mismatch", "8", twoStationLines("regular.txt", "tilted_gradient0.txt"));
  EXPECT_EQ(r.exitCode, 73) << r.output;
  EXPECT_NE(r.output.find("Altitude and/or coordinates of station 1 are different in\n"), std::string::npos)
      << r.output;
}

}  // namespace
}  // namespace tarnu
