// Station kernels by hand: inverse distance, nearest station, bilinear, window search.
#include <gtest/gtest.h>

#include <array>
#include <initializer_list>
#include <vector>

#include "meteo/interpolation_kernels.h"

#include "meteo/test_interpolation_support.h"

namespace tarnu {
namespace {

// Station-based interpolation kernels are called here with a handful of stations whose distances
// and results can be worked out on paper. A Stations object owns the coordinates and values, its
// set() hands the kernel a view of them, and idwSettings supplies the radius in the form the
// kernel compares with. The caller also provides a scratch buffer with one element per station
// plus element 0. Several tests inspect that buffer afterwards, because what the kernel writes
// there is part of what is checked.
constexpr float kNodata = 9999.0f;
constexpr double kMissing = -10000.0;  // the marker -nodata - 1

// Stations 1..n from (x, y, value) triples.
struct Stations {
  // Stations are numbered from 1, so each vector starts with a filler element 0. This leaves 0
  // free as a station number meaning "none".
  std::vector<double> x{0.0}, y{0.0}, v{0.0};
  Stations(std::initializer_list<std::array<double, 3>> list) {
    for (const auto& s : list) {
      x.push_back(s[0]);
      y.push_back(s[1]);
      v.push_back(s[2]);
    }
  }
  // The count leaves out the filler element. The result points into the vectors, so this object
  // must outlive it, and the vectors must not grow while it is in use.
  StationSet set() const {
    return StationSet{static_cast<int>(x.size()) - 1, v.data(), x.data(), y.data()};
  }
};

IdwSettings idwSettings(float weight, float radius, float ratio = 1.0f) {
  return test::idwSettingsFor(kNodata, weight, radius, ratio);
}

TEST(IdwKernel, HandValues_OnCellCorners) {
  // A 3 x 3 grid of 1 m cells from (0, 0): cell (row 2, col 2) has its lower-left corner at (1, 1).
  const double cx = 1.0;
  const double cy = 1.0;
  // With power 2 the weights at distances 1 and 2 are 1 and 1/4, so values 0 and 10 give 2.5 /
  // 1.25 = 2. With plain distances they are 1 and 1/2, giving 5 / 1.5. With exponent 3 they are 1
  // and 1/8, giving 1.125 / 1.125 = 1.
  struct Case {
    const char* what;
    Stations stations;
    float weight;
    float radius;
    float expected;
  } cases[] = {
      {"two equidistant stations give their mean", {{0, 1, 4}, {2, 1, 8}}, 2.0f, 100.0f, 6.0f},
      {"distances 1 and 2, values 0 and 10, power 2", {{1, 2, 0}, {1, 3, 10}}, 2.0f, 100.0f, 2.0f},
      {"distances 1 and 2 with plain distances", {{1, 2, 0}, {3, 1, 10}}, 1.0f, 100.0f, 10.0f / 3.0f},
      {"the power form with exponent 3", {{1, 2, 0}, {3, 1, 9}}, 3.0f, 100.0f, 1.0f},
      {"a station on the cell weighs as at distance 1", {{1, 1, 0}, {2, 1, 10}}, 2.0f, 100.0f, 5.0f},
      {"power 0 is the plain mean inside the radius", {{2, 1, 2}, {1, 3, 4}, {11, 1, 100}}, 0.0f, 5.0f, 3.0f},
      {"missing stations are left out", {{2, 1, kMissing}, {1, 3, 4}}, 2.0f, 100.0f, 4.0f},
  };
  for (const Case& c : cases) {
    // The size is the station count plus one, and the fill of -1 makes a write to element 0
    // visible.
    std::vector<double> buffer(c.stations.x.size(), -1.0);
    const float v = interpolateIdw(c.stations.set(), idwSettings(c.weight, c.radius), buffer.data(), cx, cy);
    EXPECT_FLOAT_EQ(v, c.expected) << c.what;
    EXPECT_EQ(buffer[0], -1.0) << c.what << ": element 0 is the caller's";
  }
}

TEST(IdwKernel, NoStationInRange_GivesMissingMarker) {
  // Seen from (0, 0) these lie about 70.7 and 40 away, both beyond the radius of 10.
  const Stations far{{50, 50, 3}, {-40, 0, 5}};
  const Stations allMissing{{1, 1, kMissing}, {2, 2, kMissing}};
  const Stations none{};
  std::vector<double> buffer(3, 0.0);
  // The four weights take different paths: squared distance, plain distance, general power and
  // plain mean. Each must handle an empty sum without dividing by zero.
  for (float weight : {2.0f, 1.0f, 1.5f, 0.0f}) {
    const IdwSettings s = idwSettings(weight, 10.0f);
    EXPECT_FLOAT_EQ(interpolateIdw(far.set(), s, buffer.data(), 0, 0), -10000.0f) << weight;
    EXPECT_FLOAT_EQ(interpolateIdw(allMissing.set(), s, buffer.data(), 0, 0), -10000.0f) << weight;
    EXPECT_FLOAT_EQ(interpolateIdw(none.set(), s, buffer.data(), 0, 0), -10000.0f) << weight;
  }
  EXPECT_EQ(buffer[1], 0.0) << "a missing station has weight 0";
}

TEST(IdwKernel, WeightJustAboveTwo_ComparesSquaredDistanceWithSquaredRadius) {
  // 2.0005 selects the squared form; a radius of 3 must then be compared as 9.
  EXPECT_EQ(idwWeightModeOf(2.0005f), 2000);
  // The stored radius is squared exactly when the kernel compares squared distances. 2.0005 falls
  // under mode 2000 like 2.0, while 2.002 does not and keeps its radius of 3.
  EXPECT_FLOAT_EQ(storedSearchRadius(3.0f, 2.0005f), 9.0f);
  EXPECT_FLOAT_EQ(storedSearchRadius(3.0f, 2.0f), 9.0f);
  EXPECT_FLOAT_EQ(storedSearchRadius(3.0f, 2.002f), 3.0f);
  EXPECT_FLOAT_EQ(storedSearchRadius(3.0f, 1.0f), 3.0f);
  // The inverse conversion must use the same weight, since only the weight tells whether 9 is a
  // squared 3 or a plain 9.
  EXPECT_FLOAT_EQ(searchRadiusAsRead(9.0f, 2.0005f), 3.0f);
  EXPECT_FLOAT_EQ(searchRadiusAsRead(3.0f, 2.5f), 3.0f);

  const Stations st{{2, 0, 8}, {4, 0, 100}};  // at 2 m (inside 3 m) and 4 m (outside)
  std::vector<double> buffer(3, 0.0);
  for (float weight : {2.0f, 2.0005f, 2.002f}) {
    // In the squared form 4 <= 9 admits the first station and 16 > 9 rejects the second. An
    // unsquared 3 would reject both. For 2.002 the distances 2 and 4 are compared with 3 itself.
    EXPECT_FLOAT_EQ(interpolateIdw(st.set(), idwSettings(weight, 3.0f), buffer.data(), 0, 0), 8.0f)
        << weight;
    EXPECT_EQ(buffer[2], 0.0) << weight;
  }
}

TEST(IdwKernel, Anisotropic_ScalesRotatedXDistances) {
  // With ratio 0.5 a station 2 m away along x counts as 1 m, like one 1 m away along y.
  const Stations st{{2, 0, 10}, {0, 1, 0}};
  std::vector<double> buffer(3, 0.0);
  // The radius of 1.5 separates the two kernels: the first station counts as 2 * 0.5 = 1 m away
  // and is inside, but isotropically it is 2 m away and drops out. The results are (10 + 0) / 2 =
  // 5 and 0.
  const IdwSettings s = idwSettings(2.0f, 1.5f, 0.5f);
  EXPECT_FLOAT_EQ(interpolateIdwAnisotropic(st.set(), s, buffer.data(), 0, 0), 5.0f);
  EXPECT_FLOAT_EQ(interpolateIdw(st.set(), s, buffer.data(), 0, 0), 0.0f) << "isotropic: only the near one";
}

TEST(ThiessenKernel, NearestValidStation_TiesToLater) {
  // In the tie both stations have squared distance 4, and the later one replaces the earlier.
  struct Case {
    const char* what;
    Stations stations;
    float expected;
  } cases[] = {
      {"the nearest station", {{5, 0, 1}, {1, 0, 2}, {3, 0, 3}}, 2.0f},
      {"a tie goes to the later station", {{2, 0, 1}, {0, 2, 2}, {9, 9, 3}}, 2.0f},
      {"a missing nearest falls through to the next", {{1, 0, kMissing}, {3, 0, 7}, {4, 0, 8}}, 7.0f},
      {"no radius: any valid station counts", {{1e6, 0, 4}}, 4.0f},
      {"no valid station gives the marker", {{1, 0, kMissing}}, -10000.0f},
  };
  for (const Case& c : cases) {
    std::vector<double> buffer(c.stations.x.size(), -1.0);
    EXPECT_FLOAT_EQ(interpolateThiessen(c.stations.set(), kNodata, buffer.data(), 0, 0), c.expected)
        << c.what;
  }
  // The valid station gives 3 * 3 + 4 * 4 = 25, so the buffer holds squares without a root taken.
  // The -1 fill shows which elements were left alone.
  const Stations st{{3, 4, 1}, {1, 0, kMissing}};
  std::vector<double> buffer(3, -1.0);
  interpolateThiessen(st.set(), kNodata, buffer.data(), 0, 0);
  EXPECT_EQ(buffer[1], 25.0) << "squared distance of a valid station";
  EXPECT_EQ(buffer[2], -1.0) << "a missing station is not touched";
}

TEST(BilinearKernel, QuadrilateralAndFallbacks) {
  // 1 upper right, 2 upper left, 3 lower left, 4 lower right, 5 a far station.
  Stations st{{2, 2, 10}, {0, 2, 0}, {0, 0, 20}, {2, 0, 30}, {1, 1.5, 50}};
  const IdwSettings s = idwSettings(2.0f, 100.0f);
  std::vector<double> buffer(6, 0.0);
  const CornerStations square{1, 2, 3, 4};
  // Halfway along, the upper edge gives (0 + 10) / 2 = 5 and the lower edge (20 + 30) / 2 = 25,
  // whose mean is 15. On the upper edge at x = 0.5 the result is 0 + 0.25 * 10 = 2.5, and at x = 3
  // it is 0 + 1.5 * 10 = 15.
  EXPECT_FLOAT_EQ(interpolateBilinear(st.set(), s, square, buffer.data(), 1, 1), 15.0f);
  EXPECT_FLOAT_EQ(interpolateBilinear(st.set(), s, square, buffer.data(), 0.5, 2), 2.5f);
  EXPECT_FLOAT_EQ(interpolateBilinear(st.set(), s, square, buffer.data(), 3, 2), 15.0f)
      << "outside the quadrilateral it extrapolates";
  // One station named for all four corners yields that station's own value, although such corners
  // span no area.
  EXPECT_FLOAT_EQ(interpolateBilinear(st.set(), s, CornerStations{5, 5, 5, 5}, buffer.data(), 1, 1), 50.0f);

  // The fallback is the anisotropic kernel, here with ratio 1. Corner number 0 stands for a corner
  // without a station.
  const float idw = interpolateIdwAnisotropic(st.set(), s, buffer.data(), 1, 1);
  EXPECT_FLOAT_EQ(interpolateBilinear(st.set(), s, CornerStations{1, 2, 0, 4}, buffer.data(), 1, 1), idw)
      << "a missing corner";
  EXPECT_FLOAT_EQ(interpolateBilinear(st.set(), s, CornerStations{4, 1, 3, 4}, buffer.data(), 1, 1),
                  interpolateIdwAnisotropic(st.set(), s, buffer.data(), 1, 1))
      << "upper corners with equal x";
  // Changing a value alters the inverse-distance result too, so the expectation is computed afresh
  // instead of reusing idw.
  st.v[3] = kMissing;
  EXPECT_FLOAT_EQ(interpolateBilinear(st.set(), s, square, buffer.data(), 1, 1),
                  interpolateIdwAnisotropic(st.set(), s, buffer.data(), 1, 1))
      << "a corner with a missing value";
  float value = -1.0f;
  EXPECT_FALSE(bilinearValue(st.set(), kNodata, square, 1, 1, value)) << "the caller falls back";
  EXPECT_FLOAT_EQ(value, -1.0f);
}

TEST(StationSearch, WindowIsOpenAndFirstWins) {
  // The window bounds are offsets from the point (0, 0), first along x, then along y.
  const Stations st{{1, 0, 0}, {2, 0, 0}, {3, 0, 0}};
  EXPECT_EQ(findStationInWindow(st.set(), 0, 0, 1, 3, -1, 1), 2) << "1 and 3 lie on the open edges";
  EXPECT_EQ(findStationInWindow(st.set(), 0, 0, 0.5, 4, -1, 1), 1);
  EXPECT_EQ(findStationInWindow(st.set(), 0, 0, 0.5, 4, 0, 1), 0) << "y on the lower edge";
  // The second argument is the number of stations, so a count of 2 looks at elements 1 and 2 and
  // misses the flag in element 3. The 7 in element 0 would show up if the scan began there.
  const int flags[] = {7, 0, 0, 1};
  EXPECT_EQ(anyStationLeft(flags, 2), 0) << "element 0 is not a flag";
  EXPECT_EQ(anyStationLeft(flags, 3), 1);
  EXPECT_EQ(anyStationLeft(flags, 0), 0);
}

}  // namespace
}  // namespace tarnu
