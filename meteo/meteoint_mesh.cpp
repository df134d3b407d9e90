// meteointerpol: the station network of the bilinear and spline methods and of
// the anisotropic kernels: orientation, rotated cell coordinates, look-up
// stations, station mesh with its splines, and the spline results of a step.
#include <cmath>
#include <ostream>

#include "framework/errors.h"
#include "framework/gridpool.h"
#include "meteo/meteoint.h"

namespace tarnu {

namespace {

// Pool size as the message of a full pool names it.
constexpr int kPoolSizeInMessage = 1000;
// No-data of the spline values.
constexpr double kSplineNodata = -9999.0;

}  // namespace

// Takes the whole set of file k and swaps only the coordinates. Where PrepareAnisotropy left a
// null pointer, or k lies beyond the list, the set keeps its unrotated coordinates, so callers
// need no case of their own.
StationSet meteointerpol::rotatedStationSet(int k) const {
  StationSet s = stationSet(k);
  const auto ku = static_cast<std::size_t>(k);
  if (ku < rotatedStationX.size() && rotatedStationX[ku] != nullptr) {
    s.x = rotatedStationX[ku];
    s.y = rotatedStationY[ku];
  }
  return s;
}

// The three values are set by CalcAverageStationSpacing, which therefore has to run before the
// mesh or the look-up stations are built.
MeshSpacing meteointerpol::meshSpacing() const {
  return MeshSpacing{avgHorizontalSpacing, avgVerticalSpacing, meshWindowFactor};
}

// For methods 5 to 8 the slope and ratio read from the control file are replaced by those found
// from the first file's stations. PrepareAnisotropy and MakeRotatedCoordinateGrids both read these
// two members, so the replacement reaches them only if this runs first.
void meteointerpol::FindMeshOrientation() {
  const int m = interpolationMethod;
  if (m < 5 || m > 8 || stationFiles.empty()) return;
  const StationFileReader& f = *stationFiles[0];
  const MeshOrientation o = findMeshOrientation(f.stationX.data(), f.stationY.data(), f.stationCount);
  anisotropySlope = o.slopeDegrees;
  anisotropyRatio = o.ratio;
}

void meteointerpol::MakeRotatedCoordinateGrids() {
  const int m = interpolationMethod;
  // Written as a negated comparison, so a ratio that is not a number also leaves here. In that
  // case, as with ratio 1, cellCoordX and cellCoordY go on pointing where they did.
  if (!(anisotropyRatio < 1.0f) || m == 2 || m == 9 || m < 1 || m > 8) return;
  auto freeEntry = [&] {
    // Entry 0 stands for no free entry; a missing pool is treated like a full one.
    const int i = gridPool != nullptr ? gridPool->firstFreeEntry() : 0;
    if (i == 0) {
      console() << "no more free grids in memeory, (max. " << kPoolSizeInMessage << ")!\n";
      throwCode(kErrPoolFull);
    }
    return i;
  };
  rotatedCoordX = matrix(1, nrows, 1, ncols);
  rotatedCoordY = matrix(1, nrows, 1, ncols);
  const double slope = anisotropySlope;
  for (int r = 1; r <= nrows; ++r) {
    for (int c = 1; c <= ncols; ++c) {
      // The x grid alone decides whether a cell is valid, and both rotated grids then get no-data
      // there.
      if ((*coordX)[r][c] == nodata) {
        rotatedCoordX[r][c] = nodata;
        rotatedCoordY[r][c] = nodata;
        continue;
      }
      // Differences to the origin in single precision.
      const float dx = (*coordX)[r][c] - xll;
      const float dy = (*coordY)[r][c] - yll;
      const double ddx = dx, ddy = dy;
      double xr = 0.0, yr = 0.0;
      // The slope and origin are those PrepareAnisotropy uses for the stations. Changing one call
      // without the other would make distances between cells and stations meaningless.
      rotateOffset(ddx, ddy, std::sqrt(ddx * ddx + ddy * ddy), xll, yll, slope, xr, yr);
      rotatedCoordX[r][c] = static_cast<float>(xr);
      rotatedCoordY[r][c] = static_cast<float>(yr);
    }
  }
  // Each grid takes a free entry of its own: the entry after the first may
  // belong to someone else.
  const std::string nameX = "CoordXRot_" + objectName;
  const std::string nameY = "CoordYRot_" + objectName;
  rotatedCoordEntryX = freeEntry();
  RegisterGrid(rotatedCoordEntryX, nameX, &rotatedCoordX, nullptr, 0, nameX, 0);
  rotatedCoordEntryY = freeEntry();
  RegisterGrid(rotatedCoordEntryY, nameY, &rotatedCoordY, nullptr, 0, nameY, 0);
  // From here on the look-up and the splines work with rotated cells. releaseStationNetwork points
  // both back to the plain grids.
  cellCoordX = &rotatedCoordX;
  cellCoordY = &rotatedCoordY;
}

// Stores the four corner stations of each valid cell. File k owns the grids 4k+1 to 4k+4: with two
// files there are 13 entries, file 0 uses 1 to 4 and file 1 uses 5 to 8. The last four grids are
// allocated but not filled here.
void meteointerpol::ChooseLookupStations(int fileCount) {
  std::ostream& os = console();
  lookupStations.clear();
  lookupStations.reserve(static_cast<std::size_t>(4 * fileCount + 5));
  lookupStations.emplace_back();  // grids are 1-based
  for (int g = 1; g <= 4 * fileCount + 4; ++g) lookupStations.emplace_back(nrows, ncols);
  os << "choosing look-up-stations...";
  const MeshSpacing spacing = meshSpacing();
  for (int k = 0; k < fileCount && static_cast<std::size_t>(k) < stationFiles.size(); ++k) {
    const StationSet rotated = rotatedStationSet(k);
    const auto base = static_cast<std::size_t>(4 * k);
    for (int r = 1; r <= nrows; ++r) {
      const ColumnRange range = validColumnRange[r];
      // A row whose first column is below 1 holds no valid cell and is skipped.
      for (int c = range.first; range.first >= 1 && c <= range.last; ++c) {
        if ((*zoneGrid)[r][c] == nodata) continue;
        const CornerStations corners = chooseLookupCorners(rotated, spacing, (*cellCoordX)[r][c], (*cellCoordY)[r][c]);
        // The order upper right, upper left, lower left, lower right is relied on by cornersAt,
        // which hands the grids 1 to 4 to CornerStations by position.
        lookupStations[base + 1][r][c] = corners.upperRight;
        lookupStations[base + 2][r][c] = corners.upperLeft;
        lookupStations[base + 3][r][c] = corners.lowerLeft;
        lookupStations[base + 4][r][c] = corners.lowerRight;
      }
      os << ".";
    }
    os << "\n";
  }
}

// Reads the grids of the first file only. Before ChooseLookupStations has run there are fewer than
// five entries, and a default CornerStations is returned instead.
CornerStations meteointerpol::cornersAt(int row, int col) const {
  if (lookupStations.size() < 5) return CornerStations{};
  return CornerStations{lookupStations[1][row][col], lookupStations[2][row][col], lookupStations[3][row][col],
                        lookupStations[4][row][col]};
}

// Sorts the stations of file k into a mesh, copies it into 1-based matrices and hands these to a
// new TSplines. It needs the spacings and, for a rotated mesh, the rotated coordinates of stations
// and cells to be ready.
void meteointerpol::BuildStationMesh(int k) {
  std::ostream& os = console();
  const StationSet rotated = rotatedStationSet(k);
  const std::vector<std::vector<int>> columns = stationMeshColumns(rotated, meshSpacing());
  if (columns.empty() || !meshIsRegular(columns)) {
    os << "Error converting the station coordinates into a grid:\nThe actual version of Tarnu-Zul accepts only "
          "station meshs\nwith an equal number of more or less equally spaced stations\nin each column, whereas "
          "the total number of both, rows \nand columns, are each virtually unlimited\n"
       << "\n";
    throwCode(kErrStationMesh);
  }
  // The first column can speak for all of them because an irregular mesh was refused above; the
  // copy loop reads this many stations from each column.
  meshRowCount = static_cast<int>(columns.front().size());
  meshColumnCount = static_cast<int>(columns.size());
  // The splines run along the columns and then along the rows: each needs two nodes.
  if (meshRowCount < 2 || meshColumnCount < 2) {
    os << "Error converting the station coordinates into a grid:\nthe station mesh of " << objectName << " has "
       << meshRowCount << " row(s) and " << meshColumnCount
       << " column(s); spline interpolation needs at least two rows and two columns of stations\n";
    throwCode(kErrStationMesh);
  }
  meshStationIndex = matrix(1, meshRowCount, 1, meshColumnCount);
  meshX = matrix(1, meshRowCount, 1, meshColumnCount);
  meshY = matrix(1, meshRowCount, 1, meshColumnCount);
  meshValues = matrix(1, meshRowCount, 1, meshColumnCount);
  meshSecondDerivatives = matrix(1, meshRowCount, 1, meshColumnCount);
  for (int c = 1; c <= meshColumnCount; ++c) {
    for (int r = 1; r <= meshRowCount; ++r) {
      // The column list is 0-based and ordered column first, the matrices are 1-based and ordered
      // row first: the station at columns[1][0] goes to row 1, column 2.
      const int s = columns[static_cast<std::size_t>(c - 1)][static_cast<std::size_t>(r - 1)];
      meshX[r][c] = static_cast<float>(rotated.x[s]);
      meshY[r][c] = static_cast<float>(rotated.y[s]);
      // The station number is kept as a float, which is exact up to 16777216; splineOfFile casts
      // it back to an index.
      meshStationIndex[r][c] = static_cast<float>(s);
    }
  }
  // Only method 8 interpolates a second file, and splineStep writes its result here.
  if (interpolationMethod == 8) secondSplineGrid = matrix(1, nrows, 1, ncols);

  TSplinesSetup setup;
  setup.meshX = &meshX;
  setup.meshY = &meshY;
  setup.cellCoordX = cellCoordX;
  setup.cellCoordY = cellCoordY;
  setup.meshRowCount = meshRowCount;
  // The mesh origin is the station in the last row of the first column.
  setup.x0 = meshX[meshRowCount][1];
  setup.y0 = meshY[meshRowCount][1];
  setup.avgHorizontalSpacing = avgHorizontalSpacing;
  setup.avgVerticalSpacing = avgVerticalSpacing;
  setup.splineNodata = kSplineNodata;
  setup.xll = xll;
  setup.yll = yll;
  setup.cellSize = cellSize;
  setup.meshColumnCount = meshColumnCount;
  setup.nrows = nrows;
  setup.ncols = ncols;
  setup.gridNodata = nodata;
  setup.meshAngle = anisotropySlope;
  setup.latticeRefinement = 1.0;
  setup.zoneGrid = zoneGrid;
  splines = std::make_unique<TSplines>(os, setup);
}

// Interpolates the current values of file k over the grid. The station numbers come from the mesh
// built by BuildStationMesh, so each file passed here must number its stations as that one does.
// The plain station set is enough, since only values are read.
void meteointerpol::splineOfFile(int k, FloatMatrix& outGrid) {
  const StationSet st = stationSet(k);
  for (int r = 1; r <= meshRowCount; ++r) {
    for (int c = 1; c <= meshColumnCount; ++c) {
      const double v = st.values[static_cast<int>(meshStationIndex[r][c])];
      // A missing station is a gap of the splines whatever the data's no-data value.
      meshValues[r][c] = isValidValue(v, dataNodata) ? static_cast<float>(v) : static_cast<float>(kSplineNodata);
    }
  }
  // This step has to come first: SplineToGrid takes the second derivatives along with the values.
  splines->SplineColumns(meshValues, meshSecondDerivatives);
  splines->SplineToGrid(meshValues, meshSecondDerivatives, outGrid);
}

// Does nothing until BuildStationMesh has made the splines. For method 8 the two results stay in
// separate grids; they are not combined here.
void meteointerpol::splineStep() {
  if (!splines) return;
  splineOfFile(0, resultGrid);
  if (interpolationMethod == 8) splineOfFile(1, secondSplineGrid);
}

void meteointerpol::releaseStationNetwork() {
  // The splines go first, because they were set up with the addresses of the matrices freed below.
  splines.reset();
  FreeMatrix(meshStationIndex);
  FreeMatrix(meshX);
  FreeMatrix(meshY);
  FreeMatrix(meshValues);
  FreeMatrix(meshSecondDerivatives);
  FreeMatrix(secondSplineGrid);
  lookupStations.clear();
  for (int* entry : {&rotatedCoordEntryX, &rotatedCoordEntryY}) {
    // The pool entries were registered with the addresses of the rotated grids, so they are given
    // back before those grids are freed. Setting the entry to -1 makes a second call pass over it.
    if (*entry > 0) ReleaseGrid(*entry);
    *entry = -1;
  }
  // Without this step the pointers would go on naming grids that are freed just below. Pointers
  // that were never redirected are left alone.
  if (cellCoordX == &rotatedCoordX) cellCoordX = coordX;
  if (cellCoordY == &rotatedCoordY) cellCoordY = coordY;
  FreeMatrix(rotatedCoordX);
  FreeMatrix(rotatedCoordY);
  rotatedStationStore.clear();
}

// The stations are in the rotated frame, so x and y have to be given in it too, as cellCoordX and
// cellCoordY hold them.
float meteointerpol::InterpolateIdwAnisotropic(int k, double* buffer, double x, double y) {
  return interpolateIdwAnisotropic(rotatedStationSet(k), idwSettings(), buffer, x, y);
}

// The corners come from the look-up of the first file whatever k is, so file k has to number its
// stations in the same way.
float meteointerpol::InterpolateBilinear(int k, int row, int col, double* buffer, double x, double y) {
  return interpolateBilinear(rotatedStationSet(k), idwSettings(), cornersAt(row, col), buffer, x, y);
}

// Searches the stations of the first file only, in rotated coordinates.
int meteointerpol::FindStationInWindow(double x, double y, double dxLow, double dxHigh, double dyLow,
                                       double dyHigh) {
  return findStationInWindow(rotatedStationSet(0), x, y, dxLow, dxHigh, dyLow, dyHigh);
}

int meteointerpol::AnyStationLeft(const int* flags, int n) { return anyStationLeft(flags, n); }

}  // namespace tarnu
