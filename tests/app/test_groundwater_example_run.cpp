// The example basin over two days with the unsaturated zone, groundwater and
// routing on: one aquifer layer, 20 m thick, drained by fixed heads 2.5 m below
// the surface in the lowest twentieth of every sub-basin (its valley floor).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace tarnu {
namespace {

namespace fs = std::filesystem;
using test::replaceOnce;

struct AscGrid {
  std::string header;  // the six header lines
  int ncols = 0, nrows = 0;
  float nodata = -9999.0f;
  std::vector<float> v;  // row-major from the northern row
  float at(int r, int c) const { return v[static_cast<std::size_t>((r - 1) * ncols + (c - 1))]; }
};

AscGrid readAsc(const std::string& path) {
  std::ifstream in(path);
  AscGrid g;
  std::string key, line;
  for (int i = 0; i < 6; ++i) {
    std::getline(in, line);
    g.header += line + "\n";
    std::istringstream l(line);
    double value = 0.0;
    l >> key >> value;
    if (key == "ncols") g.ncols = static_cast<int>(value);
    if (key == "nrows") g.nrows = static_cast<int>(value);
    if (key == "NODATA_value") g.nodata = static_cast<float>(value);
  }
  float x = 0.0f;
  while (in >> x) g.v.push_back(x);
  return g;
}

void writeAsc(const std::string& path, const AscGrid& like, const std::vector<float>& values) {
  std::ofstream out(path);
  out << like.header;
  for (int r = 0; r < like.nrows; ++r) {
    for (int c = 0; c < like.ncols; ++c) out << values[static_cast<std::size_t>(r * like.ncols + c)] << " ";
    out << "\n";
  }
}

TEST(GroundwaterExampleRun, HeadsNearTheSurface_BaseflowInTheValleys_PlausibleOutletDischarge) {
  test::ScratchDir dir("gw_example");
  fs::copy(test::dataPath("../../examples"), dir.path(), fs::copy_options::recursive);
  const AscGrid dem = readAsc(dir.file("grids/dem.asc"));
  const AscGrid zones = readAsc(dir.file("grids/zones.asc"));
  ASSERT_EQ(dem.v.size(), zones.v.size());
  const std::size_t n = dem.v.size();

  // The lowest twentieth of every sub-basin's cells is its valley floor.
  std::map<int, std::vector<float>> elevations;
  for (std::size_t i = 0; i < n; ++i)
    if (zones.v[i] != zones.nodata) elevations[static_cast<int>(zones.v[i])].push_back(dem.v[i]);
  std::map<int, float> floorLimit;
  for (auto& [zone, e] : elevations) {
    std::sort(e.begin(), e.end());
    floorLimit[zone] = e[e.size() / 20];
  }
  std::vector<float> fixH(n, -9999.0f);
  int controlRow = 0, controlColumn = 0;
  for (int r = 1; r <= dem.nrows; ++r)
    for (int c = 1; c <= dem.ncols; ++c) {
      const float z = zones.at(r, c);
      if (z == zones.nodata || dem.at(r, c) > floorLimit[static_cast<int>(z)]) continue;
      fixH[static_cast<std::size_t>((r - 1) * dem.ncols + c - 1)] = dem.at(r, c) - 2.5f;
      // A valley cell of the outlet's sub-basin away from the border: the control cell.
      if (controlRow == 0 && static_cast<int>(z) == 6 && r > 1 && c > 1 && r < dem.nrows && c < dem.ncols) {
        controlRow = r;
        controlColumn = c;
      }
    }
  ASSERT_GT(controlRow, 0);
  const auto uniform = [&](float value) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = zones.v[i] == zones.nodata ? -9999.0f : value;
    return v;
  };
  writeAsc(dir.file("grids/gw_thickness.asc"), dem, uniform(20.0f));
  writeAsc(dir.file("grids/gw_k.asc"), dem, uniform(1e-4f));
  writeAsc(dir.file("grids/gw_storage.asc"), dem, uniform(0.1f));
  writeAsc(dir.file("grids/gw_fix_h.asc"), dem, fixH);
  writeAsc(dir.file("grids/gw_fix_q.asc"), dem, std::vector<float>(n, -9999.0f));

  std::string control = test::readFile(dir.file("basin.cntrl"));
  replaceOnce(control, "[standard_grids]\n3\n",
              "[standard_grids]\n9\n"
              "$grids//gw_thickness.asc aquifer_thickness_1 0\n$grids//gw_k.asc gw_k_x_1 0\n"
              "$grids//gw_k.asc gw_k_y_1 0\n$grids//gw_storage.asc gw_storage_coeff_1 0\n"
              "$grids//gw_fix_h.asc gw_boundary_fix_h_1 0\n$grids//gw_fix_q.asc gw_boundary_fix_q_1 0\n");
  std::ostringstream gw;
  gw << "[groundwater_flow]\n1 active\n60 time step [min]\n1 method\n50 maxiter\n1e-3 maxerror_allowed [m]\n"
        "1.0 alpha\n1.0 sor\n0 grid read\n1 layer\n"
     << controlRow << " " << controlColumn << " control point\nout/gw_cp.txt\n0 no ponds\n"
     << "out/gw_head.bin\n0\nout/gw_qx.bin\n0\nout/gw_qy.bin\n0\nout/gw_balance.bin\n0\n\n";
  test::replaceSection(control, "[groundwater_flow]", gw.str());
  replaceOnce(control, "31      end day", "2       end day");
  test::writeFile(dir.file("basin.cntrl"), control);

  const test::RunResult r = test::runProgram("basin.cntrl", dir.path().string());
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("file gwflow"), std::string::npos);

  // Control-point rows: year month day hour, then head, N, E, S, W heads and baseflow.
  std::istringstream rows(test::readFile(dir.file("out/gw_cp.txt")));
  std::string line;
  std::getline(rows, line);  // header
  const float z0 = dem.at(controlRow, controlColumn);
  const float neighbourZ[] = {dem.at(controlRow - 1, controlColumn), dem.at(controlRow, controlColumn + 1),
                              dem.at(controlRow + 1, controlColumn), dem.at(controlRow, controlColumn - 1)};
  int records = 0;
  while (std::getline(rows, line)) {
    std::istringstream v(line);
    double date[4], h[6];
    for (double& d : date) v >> d;
    for (double& x : h) v >> x;
    ASSERT_TRUE(v) << line;
    ++records;
    EXPECT_NEAR(h[0], z0 - 2.5, 1e-3) << line;  // a drain keeps its head
    for (int k = 0; k < 4; ++k) {
      ASSERT_TRUE(std::isfinite(h[k + 1])) << line;
      EXPECT_NEAR(h[k + 1], neighbourZ[k], 10.0) << line;  // near the surface
    }
    EXPECT_GT(h[5], 0.0) << line;      // the valley drains the aquifer [m/s]
    EXPECT_LT(h[5], 1e-4) << line;
  }
  EXPECT_EQ(records, 48);

  // Routed discharge at the outlet (sub-basin 6): finite, positive and of the example's size.
  std::istringstream q(test::readFile(dir.file("out/qgko.sta")));
  std::string last;
  while (std::getline(q, line))
    if (!line.empty()) last = line;
  std::istringstream lastRow(last);
  std::vector<double> values;
  double x = 0.0;
  while (lastRow >> x) values.push_back(x);
  ASSERT_GE(values.size(), 10u) << last;
  const double outlet = values.back();
  EXPECT_TRUE(std::isfinite(outlet));
  EXPECT_GT(outlet, 0.0) << last;
  EXPECT_LT(outlet, 500.0) << last;  // [m3/s] from 250 km2 after two days
}

}  // namespace
}  // namespace tarnu
