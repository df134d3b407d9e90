// The anisotropy set-up of an input on the tiny basin: rotated cell
// coordinates in free pool entries, and their release.
#include <gtest/gtest.h>

#include <array>
#include <sstream>
#include <vector>

#include "meteo/test_meteoint_fixture.h"

namespace tarnu::test {
namespace {

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class MeteoMesh : public MeteoBasin {};

TEST_F(MeteoMesh, RotatedCoordinateGridsTakeFreeEntriesOrStopWithTwelve) {
  struct Case {
    const char* what;
    // The range 0 to -1 is empty and leaves the pool as SetUp made it. An entryY of 0 means that
    // no second grid is expected.
    int takenFrom;  // entries takenFrom..takenTo are occupied before the build
    int takenTo;
    int code;
    int entryX;
    int entryY;
  } cases[] = {
      {"consecutive entries", 0, -1, 0, 7, 8},
      {"the entry after the first is taken", 8, 8, 0, 7, 9},
      {"no entry left for the second", 8, kGridPoolLastUsable, kErrPoolFull, 7, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    resetBasin();
    // Sized before the loop because the pool keeps the addresses of these matrices, which a
    // growing vector would move. For the range 8 to 8 this gives one matrix, for 0 to -1 none.
    std::vector<FloatMatrix> others(static_cast<std::size_t>(std::max(0, c.takenTo - c.takenFrom + 1)));
    for (int e = c.takenFrom; e <= c.takenTo && e > 0; ++e)
      addGrid(e, "other", "other_" + std::to_string(e), others[static_cast<std::size_t>(e - c.takenFrom)], 0.0f);
    Section s;
    // A slope other than 0 with a ratio below 1 makes the input build rotated coordinates. The
    // result grid has entry 6, so the search for the x grid finds 7 first.
    s.slope = "30";
    s.ratio = "0.5";
    int err = 0;
    auto input = build(controlFile({s}), "temperature", err);
    EXPECT_EQ(err, c.code) << out.str();
    if (c.code != 0) {
      EXPECT_NE(out.str().find("no more free grids in memeory, (max. 1000)!\n"), std::string::npos) << out.str();
      // The x grid took entry 7 and the y grid found nothing; the search has to stop at the last
      // usable entry and not fall back on an occupied one.
      EXPECT_EQ(pool[8].internalName, "other_8") << "an entry of someone else is never overwritten";
      continue;
    }
    ASSERT_TRUE(input);
    EXPECT_EQ(pool[c.entryX].internalName, "CoordXRot_temperature");
    EXPECT_EQ(pool[c.entryY].internalName, "CoordYRot_temperature");
    if (c.takenFrom > 0) {
      EXPECT_EQ(pool[8].internalName, "other_8");
    }
    // Cell (1, 1) at (4500500, 5601500), turned by -30 degrees about the grid origin.
    EXPECT_NEAR((*input->cellCoordX)[1][1], 4501183.0f, 0.5f);
    // From the origin the cell lies at (500, 1500): 500 cos 30 + 1500 sin 30 = 1183 and -500 sin
    // 30 + 1500 cos 30 = 1049. The ratio does not enter these numbers. The tolerance is needed
    // because floats near 4.5 million are 0.5 apart.
    EXPECT_NEAR((*input->cellCoordY)[1][1], 5601049.0f, 0.5f);
    EXPECT_EQ((*input->coordX)[1][1], 4500500.0f) << "the pool's own grids stay";
    input->ReleaseMemory();
    EXPECT_TRUE(pool[c.entryX].isFree());
    EXPECT_TRUE(pool[c.entryY].isFree());
  }
}

TEST_F(MeteoMesh, AnisotropicInverseDistanceRunsOnRotatedCoordinates) {
  Section s;
  s.slope = "30";
  s.ratio = "0.5";
  auto input = buildOk({s}, "temperature");
  ASSERT_TRUE(input);
  // One value per station for the three stations, plus the unused entry 0.
  std::vector<double> buffer(4, 0.0);
  const double x = (*input->cellCoordX)[2][2], y = (*input->cellCoordY)[2][2];
  input->InterpolateTimeStep(24, 1, 1, 2001);
  // The step must hand the rotated coordinates of the cell to the interpolation, so a direct call
  // with those coordinates gives the same value.
  EXPECT_FLOAT_EQ(input->resultGrid[2][2], input->InterpolateIdwAnisotropic(0, buffer.data(), x, y));
}

// A station file of the given coordinates [m] with one row of values on the start date.
std::string networkFile(const ScratchDir& dir, const std::string& name, const std::vector<std::array<double, 2>>& at) {
  std::ostringstream t;
  t << "stations\nYY MM DD HH";
  for (std::size_t i = 0; i < at.size(); ++i) t << " 500";
  t << "\nYY MM DD HH";
  // Fixed notation is needed: the default six significant digits would turn 4500866.03 into
  // 4.50087e+06 and spoil the mesh.
  for (const auto& p : at) t << " " << std::fixed << p[0];
  t << "\nYY MM DD HH";
  for (const auto& p : at) t << " " << std::fixed << p[1];
  t << "\nYY MM DD HH";
  for (std::size_t i = 0; i < at.size(); ++i) t << " S" << i + 1;
  t << "\n2001 1 1 24";
  // Each station's value is its own number, counted from 1.
  for (std::size_t i = 0; i < at.size(); ++i) t << " " << i + 1;
  t << "\n";
  const std::string file = dir.file(name);
  writeFile(file, t.str());
  return file;
}

TEST_F(MeteoMesh, NetworksOfTheMeshMethods) {
  const double x0 = 4500000, y0 = 5600000;
  // The cosine and sine parts of a 1000 m side. A step along the tilted row is (c, h), a step
  // along the column (-h, c).
  const double c = 866.0254037844386, h = 500.0;  // 1000 m at 30 degrees
  struct Case {
    const char* what;
    const char* method;
    std::vector<std::array<double, 2>> stations;
    int code;
    const char* message;
  } cases[] = {
      {"one row of stations", "7", {{x0, y0}, {x0 + 1000, y0}, {x0 + 2000, y0}}, kErrStationMesh,
       "has 1 row(s) and 3 column(s); spline interpolation needs at least two rows and two columns"},
      // Without a neighbour to the right the horizontal spacing is unset and
      // the windows are empty: every station a column of its own.
      {"one column of stations", "8", {{x0, y0}, {x0, y0 + 1000}, {x0, y0 + 2000}}, kErrStationMesh,
       "spline interpolation needs at least two rows and two columns"},
      {"tilted square of four", "5", {{x0, y0}, {x0 + c, y0 + h}, {x0 - h, y0 + c}, {x0 + c - h, y0 + h + c}}, 0, ""},
      {"tilted mesh of four", "7", {{x0, y0}, {x0 + c, y0 + h}, {x0 - h, y0 + c}, {x0 + c - h, y0 + h + c}}, 0, ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    resetBasin();
    const std::string file = networkFile(dir, "network.txt", k.stations);
    Section s;
    s.method = k.method;
    s.stationLines = {file};
    // Method 8 needs a second station file. Using the same one passes the comparison of the
    // stations, so the run gets as far as the mesh check.
    if (std::string(k.method) == "8") s.stationLines.push_back(file);
    int err = 0;
    auto input = build(controlFile({s}), "temperature", err);
    EXPECT_EQ(err, k.code) << out.str();
    // The good cases have an empty message, which is found in every output.
    EXPECT_NE(out.str().find(k.message), std::string::npos) << out.str();
    if (k.code != 0) continue;
    ASSERT_TRUE(input);
    // The section asks for slope 0 and ratio 1. Both are replaced by values set for the mesh: the
    // second station lies at (866, 500) from the first, which gives 30 degrees, and the ratio
    // below 1 goes with rotated coordinate grids.
    EXPECT_NEAR(input->anisotropySlope, 30.0 * kDegreesToRadians, 1e-6);
    EXPECT_EQ(input->anisotropyRatio, 0.995f);
    EXPECT_NE(pool.indexOf("CoordXRot_temperature"), 0);
    if (std::string(k.method) == "7") {
      EXPECT_EQ(input->meshRowCount, 2);
      EXPECT_EQ(input->meshColumnCount, 2);
      // Rows count from the top and columns from the left. Turned back by 30 degrees, station 1
      // lies at (0, 0) and station 4 at (1000, 1000), hence [2][1] and [1][2].
      EXPECT_EQ(input->meshStationIndex[2][1], 1.0f) << "lower left";
      EXPECT_EQ(input->meshStationIndex[1][2], 4.0f) << "upper right";
    }
    input->InterpolateTimeStep(24, 1, 1, 2001);
    // No-data is -9999 and would fail here. Cells outside the square need a value too, such as (1,
    // 3), which lies 2500 m east and 1500 m north of station 1.
    for (int r = 1; r <= kRows; ++r)
      for (int col = 1; col <= kCols; ++col) EXPECT_GT(input->resultGrid[r][col], 0.0f) << r << " " << col;
  }
}

}  // namespace
}  // namespace tarnu::test
