// The anisotropy set-up of an input on the tiny basin: rotated cell
// coordinates in free pool entries, and their release.
#include <gtest/gtest.h>

#include "meteo/test_meteoint_fixture.h"

namespace tarnu::test {
namespace {

class MeteoMesh : public MeteoBasin {};

TEST_F(MeteoMesh, RotatedCoordinateGridsTakeFreeEntriesOrStopWithTwelve) {
  struct Case {
    const char* what;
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
    std::vector<FloatMatrix> others(static_cast<std::size_t>(std::max(0, c.takenTo - c.takenFrom + 1)));
    for (int e = c.takenFrom; e <= c.takenTo && e > 0; ++e)
      addGrid(e, "other", "other_" + std::to_string(e), others[static_cast<std::size_t>(e - c.takenFrom)], 0.0f);
    Section s;
    s.slope = "30";
    s.ratio = "0.5";
    int err = 0;
    auto input = build(controlFile({s}), "temperature", err);
    EXPECT_EQ(err, c.code) << out.str();
    if (c.code != 0) {
      EXPECT_NE(out.str().find("no more free grids in memeory, (max. 1000)!\n"), std::string::npos) << out.str();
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
  std::vector<double> buffer(4, 0.0);
  const double x = (*input->cellCoordX)[2][2], y = (*input->cellCoordY)[2][2];
  input->InterpolateTimeStep(24, 1, 1, 2001);
  EXPECT_FLOAT_EQ(input->resultGrid[2][2], input->InterpolateIdwAnisotropic(0, buffer.data(), x, y));
}

}  // namespace
}  // namespace tarnu::test
