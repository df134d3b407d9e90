// meteointerpol: anisotropy set-up and the mean station spacing of the kernels.
#include <cmath>
#include <ostream>
#include <vector>

#include "framework/errors.h"
#include "meteo/meteoint.h"

namespace tarnu {

namespace {
// Marks a spacing not found; any value below -1000 counts as unset.
constexpr double kNoSpacing = -9999.0;
// Sits between kNoSpacing and zero: a distance is never negative, so a single comparison with this
// bound tells a found neighbour from the -9999 mark.
constexpr double kUnsetBelow = -1000.0;
}  // namespace

// Averages, over the stations 1..n, the distance to the nearest neighbour on the right and to the
// nearest one above. Index 0 of x and y is not read. For stations at (0,0), (100,0) and (0,50),
// the first finds 100 to the right and 50 above, the third finds 111.8 to the right and the second
// finds none, which gives 105.9 horizontally and 50 vertically.
StationSpacing averageStationSpacing(const double* x, const double* y, int n) {
  double rightSum = 0.0, upperSum = 0.0;
  int rightCount = 0, upperCount = 0;
  for (int i = 1; i <= n; ++i) {
    double right = kNoSpacing, upper = kNoSpacing;
    for (int j = 1; j <= n; ++j) {
      if (j == i) continue;
      const double dx = x[j] - x[i];
      const double dy = y[j] - y[i];
      const double d = std::sqrt(dx * dx + dy * dy);
      // The larger offset decides the direction, and a tie counts as horizontal. A station at the
      // same place has dx = dy = 0, falls into the second branch and is dropped there by dx > 0.
      if (std::fabs(dy) > std::fabs(dx)) {
        if (dy > 0 && (d < upper || upper < kUnsetBelow)) upper = d;
      } else if (dx > 0 && (d < right || right < kUnsetBelow)) {
        right = d;
      }
    }
    // Stations at the right edge have no such neighbour and stay out of both sum and count, so
    // they do not distort the mean.
    if (right > kUnsetBelow) {
      rightSum += right;
      ++rightCount;
    }
    if (upper > kUnsetBelow) {
      upperSum += upper;
      ++upperCount;
    }
  }
  // With no neighbour at all in a direction, the member keeps the value StationSpacing starts
  // with, and no division by zero occurs.
  StationSpacing s;
  if (rightCount > 0) s.horizontal = rightSum / rightCount;
  if (upperCount > 0) s.vertical = upperSum / upperCount;
  return s;
}

// Fills one pair of coordinate pointers for each station file, which rotatedStationSet reads
// later. For methods 2 and 9 the pointers stay null, and that method then falls back to the plain
// station coordinates.
void meteointerpol::PrepareAnisotropy() {
  idwWeightMode = idwWeightModeOf(idwWeight);
  rotatedStationX.assign(static_cast<std::size_t>(stationFileCount) + 1, nullptr);
  rotatedStationY.assign(static_cast<std::size_t>(stationFileCount) + 1, nullptr);
  const int m = interpolationMethod;
  if (m == 2 || m == 9) return;
  // Sized once, so that the pointers into it stay valid.
  rotatedStationStore.assign(2 * stationFiles.size(), std::vector<double>{});
  for (std::size_t k = 0; k < stationFiles.size(); ++k) {
    if (anisotropySlope < -kQuarterTurn || anisotropySlope > kQuarterTurn) {
      console() << "anisotropy slope has to range from -90 to +90 degree \n";
      throwCode(kErrAnisotropy);
    }
    // The ratio must lie in (0, 1]; exactly 1 takes the path without rotation below.
    if (anisotropyRatio <= 0.0f || anisotropyRatio > 1.0f) {
      console() << "ratio of anisotropy has to range from +1 to >0 liegen\n";
      throwCode(kErrAnisotropy);
    }
    StationFileReader& file = *stationFiles[k];
    if (anisotropyRatio < 1.0f) {
      const auto n = static_cast<std::size_t>(file.stationCount);
      std::vector<double>& rx = rotatedStationStore[2 * k];
      std::vector<double>& ry = rotatedStationStore[2 * k + 1];
      rx.assign(n + 1, 0.0);
      ry.assign(n + 1, 0.0);
      file.stationOriginDistance.resize(n + 1, 0.0);
      for (std::size_t i = 1; i <= n; ++i) {
        // Offsets are taken from the grid origin xll, yll, the same one MakeRotatedCoordinateGrids
        // uses, so that stations and cells end up in one rotated frame.
        const double dx = file.stationX[i] - static_cast<double>(xll);
        const double dy = file.stationY[i] - static_cast<double>(yll);
        const double r = std::sqrt(dx * dx + dy * dy);
        file.stationOriginDistance[i] = r;
        rotateOffset(dx, dy, r, xll, yll, anisotropySlope, rx[i], ry[i]);
      }
      rotatedStationX[k] = rx.data();
      rotatedStationY[k] = ry.data();
      continue;
    }
    // Ratio 1: the kernels work on the station coordinates themselves.
    rotatedStationX[k] = file.stationX.data();
    rotatedStationY[k] = file.stationY.data();
  }
}

// Measures only the first station file, in the coordinates PrepareAnisotropy has selected, so that
// method must have set entry 0 before. Without stations the spacings are those of a default
// StationSpacing. The int argument is not used.
void meteointerpol::CalcAverageStationSpacing(int) {
  meshWindowFactor = 0.25;
  std::ostream& os = console();
  os << "calculating average horizontal and vertical distance to the next station...\n";
  const int n = stationFiles.empty() ? 0 : stationFiles[0]->stationCount;
  const StationSpacing s =
      n > 0 ? averageStationSpacing(rotatedStationX[0], rotatedStationY[0], n) : StationSpacing{};
  avgHorizontalSpacing = s.horizontal;
  avgVerticalSpacing = s.vertical;
  os << "avg. horizontal distance: " << avgHorizontalSpacing << " m\n";
  os << "avg. vertical   distance: " << avgVerticalSpacing << " m\n";
}

}  // namespace tarnu
