// Cell sizes, coordinates, slope and aspect, and the glacier check.
#include "control/derived_grids.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <ostream>
#include <vector>

#include "control/zone_ranking.h"
#include "framework/errors.h"
#include "framework/gridpool.h"
#include "framework/modelobject.h"
#include "framework/paths.h"

namespace tarnu {

namespace {

// Builds the grids that follow from the zone and elevation grids, and checks the glacier grid
// against the sub-basins. A grid found in the pool under the expected name is used as given;
// otherwise one is created, registered, filled and written once. MakeCellSizeGrids has to run
// before MakeCoordinateGrids if coordinates are to follow variable cell sizes. CheckIceFirn
// records the glacier sub-basins of the start in DerivedBasinGrids, and CheckIceFirnReadAgain
// holds later glacier grids against that list. ReleaseDerivedGrids returns the shared state to
// empty.
constexpr double kDegreesPerRadian = 57.29577951307855;

const FloatMatrix& zoneGridOf(const modelobject& m) {
  const FloatMatrix* zones = m.gridPool != nullptr ? (*m.gridPool)[1].grid : nullptr;
  // Pool entry 1 is the zone grid. If it has no data, the request by name takes over.
  if (zones == nullptr || zones->empty()) return *requireGridData(m, "[zone_grid]", zoneCodes());
  return *zones;
}

const std::string& fileNameOf(const modelobject& m, int index) { return (*m.gridPool)[index].fileName; }

// A pool grid of that name is taken as given, and holds what `holds` says.
bool useGivenGrid(const modelobject& m, DerivedGrid& g, const std::string& internalName, const Holds& holds) {
  const int index = m.FindGrid(internalName, holds);
  if (index == 0) return false;
  // Points at the pool's matrix without owning it. No poolIndex is noted here, and
  // ReleaseDerivedGrids frees only grids that have one, so a given grid outlives the release.
  g.grid = (*m.gridPool)[index].grid;
  g.given = true;
  return true;
}

std::string fileNameOfGrid(const modelobject& m, const std::string& internalName) {
  const int index = m.FindGrid(internalName);
  return index > 0 ? fileNameOf(m, index) : std::string();
}

}  // namespace

// Left open on purpose: the caller adds the position and the closing bracket.
const char* const kNoFreeGridMessage = "no free grid found in memory (at position ";

// Zero is excluded because completeCellSizes derives lengths from the relative area, and an area
// of 0 would give a cell without extent.
Holds relativeCellAreas() { return Holds::values().above(0.0); }

Holds zoneCodes() { return Holds::nodataMeans("outside the model area"); }

Holds elevations() { return Holds::values().atLeast(-500.0).atMost(9000.0); }

// Takes the gradient from the four direct neighbours, each pair being two cells apart. Dx is
// positive when the ground rises to the east, dy when it rises to the north. The aspect is the
// direction in which the ground falls.
SlopeAspect slopeAndAspect(float north, float south, float west, float east, float cellSize) {
  const float dx = (east - west) / (2.0f * cellSize);
  const float dy = (north - south) / (2.0f * cellSize);
  SlopeAspect s;
  if (dx != 0.0f || dy != 0.0f) s.slope = static_cast<float>(std::atan(std::sqrt(dy * dy + dx * dx)) * kDegreesPerRadian);
  if (dx != 0.0f) {
    // The sign of dx picks the half circle that atan alone cannot tell apart. With dx = 1 and dy =
    // 0 the result is 0 + 180 + 90 = 270, a slope facing west; with dx = -1 and dy = 1 it is 45 +
    // 180 - 90 = 135, facing south-east.
    const double side = static_cast<double>(dx) / std::fabs(static_cast<double>(dx));
    s.aspect = static_cast<float>(std::atan(static_cast<double>(dy / dx)) * -kDegreesPerRadian + 180.0 + 90.0 * side);
  } else {
    // Without an east-west gradient the division by dx is impossible. Higher ground in the north
    // means facing south, 180; the opposite case and flat ground both give 0.
    s.aspect = dy > 0.0f ? 180.0f : 0.0f;
  }
  return s;
}

// Ties the three values together by rel = x * y / (cs * cs) and works out those that were not
// given. The flags speak for whole grids, the values in cell for one cell; a value that was not
// given is overwritten, except that rel is read when neither length was given.
CellSizeResult completeCellSizes(bool xGiven, bool yGiven, bool relGiven, float cs, CellSizeSet& cell) {
  const float area = cs * cs;
  if (xGiven) {
    // Tested first, because x is a divisor when only the relative area comes with it.
    if (cell.x == 0.0f) return CellSizeResult::ZeroX;
    if (yGiven && relGiven) {
      const float product = cell.x * cell.y / area;
      // With all three given nothing is computed; they may differ by 0.00001 in relative area,
      // which leaves room for float rounding.
      return std::fabs(cell.rel - product) > 0.00001f ? CellSizeResult::Inconsistent : CellSizeResult::Ok;
    }
    if (yGiven) {
      cell.rel = cell.x * cell.y / area;
    } else if (relGiven) {
      // Example: cs = 100, x = 50 and rel = 2 give y = 100 * 200 / 50 = 400.
      cell.y = cs * (cs * cell.rel) / cell.x;
    } else {
      // Nothing tells the other extent: the cell is as long as the model's.
      cell.y = cs;
      cell.rel = cell.x * cell.y / area;
    }
    return CellSizeResult::Ok;
  }
  if (yGiven) {
    if (cell.y == 0.0f) return CellSizeResult::ZeroY;
    if (relGiven) {
      // The mirror image of the case above: y is known to be non-zero here and x follows from the
      // area.
      cell.x = cs * (cs * cell.rel) / cell.y;
    } else {
      cell.x = cs;
      cell.rel = cell.x * cell.y / area;
    }
    return CellSizeResult::Ok;
  }
  // With no length given the cell is taken as a square of the wanted area: cs = 100 and rel = 4
  // give 200 by 200. If rel was not given either, MakeCellSizeGrids has set it to 1 and the result
  // is cs.
  cell.x = std::sqrt(area * cell.rel);
  cell.y = cell.x;
  return CellSizeResult::Ok;
}

// Averages the up to eight neighbours that lie inside the grid and hold data; the cell itself is
// left out. Without such a neighbour it returns false and value keeps what it had.
bool neighbourMean(const FloatMatrix& grid, int row, int col, int nrows, int ncols, float nodata, float& value) {
  double sum = 0.0;
  int count = 0;
  for (int r = row - 1; r <= row + 1; ++r) {
    if (r < 1 || r > nrows) continue;
    for (int c = col - 1; c <= col + 1; ++c) {
      if (c < 1 || c > ncols || (r == row && c == col) || grid[r][c] == nodata) continue;
      sum += static_cast<double>(grid[r][c]);
      ++count;
    }
  }
  if (count == 0) return false;
  // Written after the sum is complete, so value may refer to a cell of the same grid, as it does
  // in MakeSlopeAspectGrids.
  value = static_cast<float>(sum / count);
  return true;
}

std::string derivedGridFileName(const std::string& baseFileName, const std::string& suffix) {
  return replaceExtension(baseFileName, suffix);
}

void createDerivedGrid(modelobject& m, DerivedGrid& g, const std::string& baseFileName, const std::string& suffix,
                       const std::string& internalName, int& standardGridCount, const char* fullMessage) {
  // The pool is checked before the matrix is allocated, so a full pool stops the run without a
  // half-made grid.
  if (m.gridPool == nullptr || m.gridPool->firstFreeEntry() == 0) {
    m.console() << fullMessage << kGridPoolFullIndex << ")\n";
    throwCode(kErrPoolFull);
  }
  g.owned = m.matrix(1, m.nrows, 1, m.ncols);
  // The pointer leads to the object's own member, and the pool gets the same address. The
  // DerivedGrid must therefore stay where it is until it is released.
  g.grid = &g.owned;
  g.given = false;
  g.poolIndex = m.RegisterGridInNextFreeEntry(derivedGridFileName(baseFileName, suffix), &g.owned, nullptr, 0,
                                              internalName, 0);
  ++standardGridCount;
}

// The write mode is 1 just for this output and 0 afterwards, whatever it was before.
void writeGridOnce(modelobject& m, int index) {
  GridPoolEntry& e = (*m.gridPool)[index];
  e.writeMode = 1;
  m.OutputGrid(index);
  e.writeMode = 0;
}

void MakeCellSizeGrids(modelobject& m, DerivedBasinGrids& grids, int& standardGridCount) {
  const FloatMatrix& zones = zoneGridOf(m);
  const std::string zoneFile = fileNameOf(m, 1);
  // A given size of 0 has a message of its own below; a negative one is no size.
  const Holds size = Holds::values().atLeast(0.0);
  if (!useGivenGrid(m, grids.cellSizeX, "CellSizeX", size))
    createDerivedGrid(m, grids.cellSizeX, zoneFile, ".$csx", "CellSizeX", standardGridCount, kNoFreeGridMessage);
  if (!useGivenGrid(m, grids.cellSizeY, "CellSizeY", size))
    createDerivedGrid(m, grids.cellSizeY, zoneFile, ".$csy", "CellSizeY", standardGridCount, kNoFreeGridMessage);
  if (!useGivenGrid(m, grids.relCellArea, "RelCellArea", relativeCellAreas())) {
    createDerivedGrid(m, grids.relCellArea, zoneFile, ".$rca", "RelCellArea", standardGridCount,
                      kNoFreeGridMessage);
    // Every created relative area starts at 1, so a missing size never comes out as 0.
    grids.relCellArea.owned.fill(1.0f);
    m.DeclareGrid(grids.relCellArea.poolIndex, relativeCellAreas());
  }
  // Given and created grids are handled alike from here on, so the loop below writes into given
  // grids too.
  FloatMatrix& X = *grids.cellSizeX.grid;
  FloatMatrix& Y = *grids.cellSizeY.grid;
  FloatMatrix& R = *grids.relCellArea.grid;
  const bool xGiven = grids.cellSizeX.given;
  const bool yGiven = grids.cellSizeY.given;
  const bool relGiven = grids.relCellArea.given;
  const float cs = m.cellSize;
  const float nodata = m.nodata;

  m.console() << "Checking cell sizes for variable Cells...\n";
  for (int r = 1; r <= m.nrows; ++r) {
    for (int c = 1; c <= m.ncols; ++c) {
      // Cells outside the model area become nodata in all three grids, including those that were
      // given.
      if (zones[r][c] == nodata) {
        X[r][c] = nodata;
        Y[r][c] = nodata;
        R[r][c] = nodata;
        continue;
      }
      // A created size grid holds nothing meaningful yet, which does no harm: completeCellSizes
      // assigns each length that was not given before it is used.
      CellSizeSet cell{X[r][c], Y[r][c], R[r][c]};
      switch (completeCellSizes(xGiven, yGiven, relGiven, cs, cell)) {
        case CellSizeResult::ZeroX:
          m.console() << "cell size in x direction is zero at row " << r << ", column " << c
                      << ",\nread from file " << fileNameOfGrid(m, "CellSizeX") << "\n";
          throwCode(kErrZeroCellSize);
        case CellSizeResult::ZeroY:
          m.console() << "cell size in y direction is zero at row " << r << ", column " << c
                      << ",\nread from file " << fileNameOfGrid(m, "CellSizeY") << "\n";
          throwCode(kErrZeroCellSize);
        case CellSizeResult::Inconsistent:
          m.console() << "Cell size Y (" << cell.y << ", from " << fileNameOfGrid(m, "CellSizeY")
                      << ") times\ncell size X (" << cell.x << ", from " << fileNameOfGrid(m, "CellSizeX")
                      << ") \ndivided by the mean cell area is " << cell.x * cell.y / (cs * cs)
                      << " and differs from \nthe relative grid cell size " << cell.rel << " (from "
                      << fileNameOfGrid(m, "RelCellArea") << ") by more than 0.001%%\n";
          // A contradiction is reported but does not stop the run; the three given values stay as
          // they are.
          break;
        case CellSizeResult::Ok:
          break;
      }
      X[r][c] = cell.x;
      Y[r][c] = cell.y;
      R[r][c] = cell.rel;
    }
  }
  // Given grids came from input and are not written again.
  for (const DerivedGrid* g : {&grids.relCellArea, &grids.cellSizeX, &grids.cellSizeY})
    if (!g->given) writeGridOnce(m, g->poolIndex);
}

// Starts from regular spacing and replaces it by running sums of the cell sizes if
// MakeCellSizeGrids has set them up.
void MakeCoordinateGrids(modelobject& m, DerivedBasinGrids& grids, int& standardGridCount) {
  const FloatMatrix& zones = zoneGridOf(m);
  const std::string zoneFile = fileNameOf(m, 1);
  createDerivedGrid(m, grids.coordX, zoneFile, ".$cx", "CoordX", standardGridCount, kNoFreeGridMessage);
  createDerivedGrid(m, grids.coordY, zoneFile, ".$cy", "CoordY", standardGridCount, kNoFreeGridMessage);
  FloatMatrix& X = grids.coordX.owned;
  FloatMatrix& Y = grids.coordY.owned;
  const int nrows = m.nrows;
  const int ncols = m.ncols;
  const float cs = m.cellSize;
  const float nodata = m.nodata;
  for (int r = 1; r <= nrows; ++r)
    for (int c = 1; c <= ncols; ++c) {
      X[r][c] = m.xll + static_cast<float>(c - 1) * cs;
      // Rows are counted from the north while yll belongs to the bottom row. With 3 rows, yll = 0
      // and cs = 100, row 1 gets 200 and row 3 gets 0.
      Y[r][c] = m.yll + static_cast<float>(nrows - r) * cs;
    }

  const FloatMatrix* sizeX = grids.cellSizeX.grid;
  const FloatMatrix* sizeY = grids.cellSizeY.grid;
  if (grids.relCellArea.grid != nullptr && sizeX != nullptr && sizeY != nullptr) {
    // Cells outside the model area have no size of their own; they count with the model's cell
    // size so that the sums can run across them.
    auto sx = [&](int r, int c) { return (*sizeX)[r][c] > nodata ? (*sizeX)[r][c] : cs; };
    auto sy = [&](int r, int c) { return (*sizeY)[r][c] > nodata ? (*sizeY)[r][c] : cs; };
    // In the bottom row the sums start at the first column of its valid range, and that column
    // keeps its regular coordinate. Without a range the whole row stays regular.
    const int firstLast = m.validColumnRange != nullptr ? m.validColumnRange[nrows].first : 0;
    if (firstLast > 0)
      for (int c = firstLast + 1; c <= ncols; ++c) X[nrows][c] = X[nrows][c - 1] + sx(nrows, c - 1);
    // Goes upward from the second-last row, because Y of a row builds on the finished row below
    // it.
    for (int r = nrows - 1; r >= 1; --r) {
      X[r][1] = m.xll;
      for (int c = 2; c <= ncols; ++c) {
        // Each coordinate adds the size of the cell to its left: sizes 50 and 200 from xll = 0
        // give 0, 50 and 250.
        X[r][c] = X[r][c - 1] + sx(r, c - 1);
        Y[r][c] = Y[r + 1][c] + sy(r + 1, c);
      }
    }
  }
  // Nodata is set last; done earlier, it would enter the running sums of the cells behind it.
  for (int r = 1; r <= nrows; ++r)
    for (int c = 1; c <= ncols; ++c)
      if (zones[r][c] == nodata) {
        X[r][c] = nodata;
        Y[r][c] = nodata;
      }
  writeGridOnce(m, grids.coordX.poolIndex);
  writeGridOnce(m, grids.coordY.poolIndex);
}

void MakeSlopeAspectGrids(modelobject& m, DerivedBasinGrids& grids, int& standardGridCount,
                          bool radiationCorrectionOn) {
  if (!radiationCorrectionOn) return;
  grids.elevationIndex = m.FindGrid("[elevation_model]", elevations());
  // Without an elevation grid there is nothing to derive from, so slope and aspect are not even
  // looked up.
  if (grids.elevationIndex == 0) return;
  // Degrees: a slope from flat to vertical, an aspect clockwise from north.
  const bool aspectGiven = useGivenGrid(m, grids.aspect, "slope_aspect", Holds::values().atLeast(-360.0).atMost(360.0));
  const bool slopeGiven = useGivenGrid(m, grids.slope, "slope_angle", Holds::values().atLeast(0.0).atMost(90.0));
  // With both grids given the elevations are not evaluated at all.
  if (aspectGiven && slopeGiven) return;
  const std::string demFile = fileNameOf(m, grids.elevationIndex);
  if (!slopeGiven)
    createDerivedGrid(m, grids.slope, demFile, ".$sl", "slope_angle", standardGridCount,
                      "no free grid found in memeory (at position ");
  if (!aspectGiven)
    createDerivedGrid(m, grids.aspect, demFile, ".$ex", "slope_aspect", standardGridCount,
                      "Kein freies Grid mehr in <gridinfo> gefunden (an Position ");

  m.console() << "calculating the lokal topography (aspect, slope ...).. \n";
  const FloatMatrix& dem = *(*m.gridPool)[grids.elevationIndex].grid;
  const int nrows = m.nrows;
  const int ncols = m.ncols;
  const float nodata = m.nodata;
  // A null pointer stands for a given grid; the helper below and the filling loop skip it, so
  // given values are not overwritten.
  FloatMatrix* slope = slopeGiven ? nullptr : &grids.slope.owned;
  FloatMatrix* aspect = aspectGiven ? nullptr : &grids.aspect.owned;
  auto set = [&](int r, int c, float slopeValue, float aspectValue) {
    if (slope != nullptr) (*slope)[r][c] = slopeValue;
    if (aspect != nullptr) (*aspect)[r][c] = aspectValue;
  };
  // Edge cells lack a neighbour on one side. They are marked nodata first and get a mean in the
  // last loop.
  for (int c = 1; c <= ncols; ++c) {
    set(1, c, nodata, nodata);
    set(nrows, c, nodata, nodata);
  }
  for (int r = 1; r <= nrows; ++r) {
    set(r, 1, nodata, nodata);
    set(r, ncols, nodata, nodata);
  }
  for (int r = 2; r < nrows; ++r)
    for (int c = 2; c < ncols; ++c) {
      const float n = dem[r - 1][c], s = dem[r + 1][c], w = dem[r][c - 1], e = dem[r][c + 1];
      // One missing neighbour is enough to spoil a difference, so the cell is left to the filling
      // step.
      if (n == nodata || s == nodata || w == nodata || e == nodata) {
        set(r, c, nodata, nodata);
        continue;
      }
      const SlopeAspect sa = slopeAndAspect(n, s, w, e, m.cellSize);
      set(r, c, sa.slope, sa.aspect);
    }
  // Valid terrain left without a value (edges, nodata neighbours) takes the
  // mean of its neighbours, filled cells counting for the cells after them.
  for (int r = 1; r <= nrows; ++r)
    for (int c = 1; c <= ncols; ++c) {
      if (dem[r][c] == nodata) continue;
      // Each grid is filled from its own values, and neither depends on the other. A cell whose
      // neighbours are all empty at its turn stays nodata.
      for (FloatMatrix* g : {aspect, slope})
        if (g != nullptr && (*g)[r][c] == nodata) neighbourMean(*g, r, c, nrows, ncols, nodata, (*g)[r][c]);
    }
  // Written after the filling, so the file holds the completed values.
  if (!aspectGiven) writeGridOnce(m, grids.aspect.poolIndex);
  if (!slopeGiven) writeGridOnce(m, grids.slope.poolIndex);
}

// Counts, for each zone code, the cells with ice or firn and the others, and keeps the position of
// the first of either kind for the messages. The map is sorted by code, and CheckIceFirn relies on
// that order for its list.
std::map<int, GlacierZoneCells> glacierCellsBySubbasin(const FloatMatrix& zones, const FloatMatrix& ice, int nrows,
                                                       int ncols, float nodata) {
  std::map<int, GlacierZoneCells> cells;
  for (int r = 1; r <= nrows; ++r)
    for (int c = 1; c <= ncols; ++c) {
      int code = 0;
      // Codes that cannot be read are passed over without a message here, which is why
      // CheckIceFirn tests them beforehand.
      if (!(zones[r][c] > nodata) || !cellCode(zones[r][c], ZoneCodeRule::TruncateTowardZero, 0, code)) continue;
      GlacierZoneCells& z = cells[code];
      const float v = ice[r][c];
      if (v == 1.0f || v == 2.0f) {
        // The old count is compared before it is raised, so the position is stored at the first
        // hit and kept afterwards.
        if (z.glacierCells++ == 0) z.glacierRow = r, z.glacierColumn = c;
      } else if (z.otherCells++ == 0) {
        z.otherRow = r, z.otherColumn = c;
      }
    }
  return cells;
}

namespace {

// "1 other cell", "324 other cells".
std::string cellsText(long n, const char* adjective) {
  // The adjective has to bring its own leading blank, as in " other"; an empty one gives plain "5
  // cells".
  return std::to_string(n) + adjective + (n == 1 ? " cell" : " cells");
}

// The date a glacier grid read again was read for, in its messages.
std::string readForText(const ModelDate* date) {
  return date == nullptr ? "" : ", read for " + dateText(*date) + " h";
}

// Grids exported from a GIS often hold 0 outside the glaciers: 0 is no
// glacier, and becomes no-data so that every module takes such a cell as an
// ordinary one. Any other code would enter no store at all: refused.
void normaliseGlacierCodes(modelobject& m, FloatMatrix& ice, const FloatMatrix& zones, const std::string& fileName,
                           const ModelDate* date) {
  const float nodata = m.nodata;
  for (int r = 1; r <= m.nrows; ++r)
    for (int c = 1; c <= m.ncols; ++c) {
      // A reference, so that the change from 0 to nodata lands in the grid itself.
      float& v = ice[r][c];
      if (v == 0.0f) v = nodata;
      // Foreign codes matter just inside the model area; outside it they are ignored.
      if (!(zones[r][c] > nodata) || v == nodata || v == 1.0f || v == 2.0f) continue;
      m.console() << "error in the glacier grid " << fileName << readForText(date) << ": the cell in row " << r
                  << ", column " << c << " holds " << v
                  << "; its codes are 1 (ice), 2 (firn), and 0 or no-data (no glacier)\n";
      throwCode(kErrGlacierZones);
    }
}

// A sub-basin with ice or firn must be glacier on every cell: the modules
// take it as a whole for a glacier sub-basin, whose runoff is the glacier's.
void refuseMixedSubbasins(modelobject& m, const std::map<int, GlacierZoneCells>& cells, const std::string& fileName,
                          const ModelDate* date) {
  for (const auto& [code, z] : cells) {
    // A sub-basin that is wholly glacier or wholly free of it passes. The first mixed one, in
    // ascending order of codes, ends the run.
    if (z.glacierCells == 0 || z.otherCells == 0) continue;
    m.console() << "error in subbasin codes with respect to the codes in the ice_firn_grid:\nglaciers (which have the "
                   "codes 1 for ice and 2 for firn) have to be defined \nas an own subbasin (each glacier may ba a "
                   "single subbasin or several \nglaciers may form a subbasin, this is free). It is not allowed that "
                   "a \nglacier-subbasin (defined within the zone-grid!) has codes in the \nice_firn_grid which are "
                   "different from 1 (for ice) or 2 (for firn).\nIt is also not allowed, that ice or firn in the "
                   "glacier grid are somewhere\noutside of a glacier-subbasin (e.g., the matching cells in the zone "
                   "grid and\nin the ice_firn_grid have to coincide).\n"
                << "sub-basin " << code << " holds " << cellsText(z.glacierCells, "") << " of ice or firn (one in row "
                << z.glacierRow << ", column " << z.glacierColumn << ") and " << cellsText(z.otherCells, " other")
                << " (one in row " << z.otherRow << ", column " << z.otherColumn << ") in " << fileName
                << readForText(date) << "\n";
    throwCode(kErrGlacierZones);
  }
}

}  // namespace

void CheckIceFirn(modelobject& m, DerivedBasinGrids& grids) {
  int index = 1;
  int found = 0;
  // The search ends at the first entry without a file name, so entries are expected to follow one
  // another without gaps.
  for (; index < kGridPoolFullIndex && !(*m.gridPool)[index].fileName.empty(); ++index) {
    if ((*m.gridPool)[index].internalName == "ice_firn" && (*m.gridPool)[index].grid != nullptr) {
      found = index;
      break;
    }
  }
  // A run without a glacier grid is allowed: a message is printed and the check ends.
  if (found == 0) {
    m.console() << "ice-grid not found in memory (at position " << index << ")\n";
    return;
  }
  FloatMatrix& ice = *(*m.gridPool)[found].grid;
  grids.iceFirn = &ice;
  const FloatMatrix& zones = zoneGridOf(m);
  // Comes before the counting, so that inside the model area the grid holds only 1, 2 or nodata.
  normaliseGlacierCodes(m, ice, zones, fileNameOf(m, found), nullptr);
  for (int r = 1; r <= m.nrows; ++r)
    for (int c = 1; c <= m.ncols; ++c) {
      int code = 0;
      if (zones[r][c] > m.nodata && !cellCode(zones[r][c], ZoneCodeRule::TruncateTowardZero, 0, code)) {
        m.console() << "invalid zone code in " << fileNameOf(m, 1) << "!\n (codes has to be between 0 and "
                    << kMaxZoneCode << ")!\n";
        throwCode(kErrInvalidZoneCode);
      }
    }
  const std::map<int, GlacierZoneCells> cells = glacierCellsBySubbasin(zones, ice, m.nrows, m.ncols, m.nodata);
  refuseMixedSubbasins(m, cells, fileNameOf(m, found), nullptr);
  // The list is rebuilt from nothing, so a second call does not add codes twice.
  grids.glacierZoneCodes.clear();
  // Codes arrive in ascending order from the map; the binary search in CheckIceFirnReadAgain would
  // fail on an unsorted list.
  for (const auto& [code, z] : cells)
    if (z.glacierCells > 0) grids.glacierZoneCodes.push_back(code);
}

// Repeats the checks of the start on a newly read grid, then compares its glacier sub-basins with
// the stored list, which it does not change.
void CheckIceFirnReadAgain(modelobject& m, const DerivedBasinGrids& grids, FloatMatrix& ice,
                           const std::string& fileName, const ModelDate& date) {
  const FloatMatrix& zones = zoneGridOf(m);
  normaliseGlacierCodes(m, ice, zones, fileName, &date);
  const std::map<int, GlacierZoneCells> cells = glacierCellsBySubbasin(zones, ice, m.nrows, m.ncols, m.nodata);
  refuseMixedSubbasins(m, cells, fileName, &date);
  // The glacier stores of a sub-basin that ceased to be one, and the soils of
  // one that became one, would hold water no module passes on any more.
  for (const auto& [code, z] : cells) {
    const bool wasGlacier = std::binary_search(grids.glacierZoneCodes.begin(), grids.glacierZoneCodes.end(), code);
    // Mixed sub-basins have been refused by now, so one glacier cell means that the whole
    // sub-basin is glacier. A sub-basin passes if it is so both then and now, or neither.
    if (wasGlacier == (z.glacierCells > 0)) continue;
    m.console() << "error in the glacier grid " << fileName << readForText(&date) << ": sub-basin " << code;
    if (wasGlacier)
      m.console() << " was a glacier sub-basin at the start of the run and holds no ice or firn now on any of its "
                  << cellsText(z.otherCells, "") << " (one in row " << z.otherRow << ", column " << z.otherColumn
                  << ")";
    else
      m.console() << " holds ice or firn now on all its " << cellsText(z.glacierCells, "") << " (one in row "
                  << z.glacierRow << ", column " << z.glacierColumn
                  << ") and was no glacier sub-basin at the start of the run";
    m.console() << "; the glacier sub-basins stay those of the start for the whole run: a glacier grid read "
                   "again may turn ice into firn and back, not add or take away a glacier\n";
    throwCode(kErrGlacierZones);
  }
}

void ReleaseDerivedGrids(modelobject& m, DerivedBasinGrids& grids) {
  for (DerivedGrid* g : {&grids.cellSizeX, &grids.cellSizeY, &grids.relCellArea, &grids.coordX, &grids.coordY,
                         &grids.slope, &grids.aspect}) {
    // Only created grids have a pool index. The entry is released before the memory it points to,
    // so the pool does not keep a dangling address.
    if (g->poolIndex > 0) m.ReleaseGrid(g->poolIndex);
    g->owned.reset();
    *g = DerivedGrid{};
  }
  // Cleared along with the grids, because the index and the pointer refer to pool grids that may
  // not be there in a later run.
  grids.elevationIndex = 0;
  grids.iceFirn = nullptr;
  grids.glacierZoneCodes.clear();
}

}  // namespace tarnu
