// Grids the settings object derives from the zone grid and the elevation
// model once they are in the memory-grid pool: cell sizes and relative cell
// area, lower-left corner coordinates, slope and aspect, and the check of the
// glacier grid against the sub-basins.
//
// Every grid created here is registered in the first free pool entry (write
// code 0), raises the caller's standardGridCount so that the caller's release
// of the standard grids covers it, and is written exactly once, right after
// it is computed, under the base grid's file name with its extension
// replaced by a ".$" suffix.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "framework/dates.h"
#include "framework/grid_values.h"
#include "framework/memory_handling.h"

namespace tarnu {

class modelobject;

inline constexpr int kErrZeroCellSize = 64;
inline constexpr int kErrGlacierZones = 59;

// ---- kernels ----

// The cells of one sub-basin in the glacier grid: how many hold ice or firn
// (1 or 2) and how many hold neither, with the first of each, row by row
// (row and column 0 while there is none).
struct GlacierZoneCells {
  long glacierCells = 0;
  long otherCells = 0;
  int glacierRow = 0, glacierColumn = 0;
  int otherRow = 0, otherColumn = 0;
};

// Every sub-basin of the zone grid (code: the cell value truncated toward
// zero; cells not above nodata or with no zone code are left out) with its
// cells in the glacier grid `ice`, rows 1..nrows, columns 1..ncols.
std::map<int, GlacierZoneCells> glacierCellsBySubbasin(const FloatMatrix& zones, const FloatMatrix& ice, int nrows,
                                                       int ncols, float nodata);

// Slope [degrees, 0 flat] and aspect [degrees clockwise from north: the
// direction in which the terrain falls; 0 for flat cells] of a cell from the
// elevations [m] of its four neighbours; row 1 of a grid is its northern edge.
struct SlopeAspect {
  float slope = 0.0f;
  float aspect = 0.0f;
};
SlopeAspect slopeAndAspect(float north, float south, float west, float east, float cellSize);

// One cell of the cell-size grids: x and y extent [units of the cell size]
// and the area relative to cellSize^2. A grid that was not given holds its
// initial value on entry: the relative area 1 when it is created.
struct CellSizeSet {
  float x = 0.0f;
  float y = 0.0f;
  float rel = 1.0f;
};
enum class CellSizeResult { Ok, ZeroX, ZeroY, Inconsistent };
// Completes the sizes that were not given from those that were. With only
// one size given and no relative area, the missing size is the model cell size.
CellSizeResult completeCellSizes(bool xGiven, bool yGiven, bool relGiven, float cellSize, CellSizeSet& cell);

// Mean of the neighbours of (row, col) among the eight around it that lie
// inside the grid and differ from nodata; false (and value untouched) when none does.
bool neighbourMean(const FloatMatrix& grid, int row, int col, int nrows, int ncols, float nodata, float& value);

// ---- the derived grids of one settings object ----

// One derived grid: the grid in use (a given pool grid or `owned`), whether it
// was given, and the pool entry of a created one (0 otherwise).
struct DerivedGrid {
  FloatMatrix owned;
  FloatMatrix* grid = nullptr;
  bool given = false;
  int poolIndex = 0;
};

// Lives as long as the pool entries point into it: keep it in one place.
struct DerivedBasinGrids {
  DerivedBasinGrids() = default;
  DerivedBasinGrids(const DerivedBasinGrids&) = delete;
  DerivedBasinGrids& operator=(const DerivedBasinGrids&) = delete;

  DerivedGrid cellSizeX;    // "CellSizeX"
  DerivedGrid cellSizeY;    // "CellSizeY"
  DerivedGrid relCellArea;  // "RelCellArea"
  DerivedGrid coordX;       // "CoordX"
  DerivedGrid coordY;       // "CoordY"
  DerivedGrid slope;        // "slope_angle"
  DerivedGrid aspect;       // "slope_aspect"
  int elevationIndex = 0;
  const FloatMatrix* iceFirn = nullptr;
  // Codes of the glacier sub-basins at set-up, ascending: the modules keep
  // these flags for the whole run, so a glacier grid read again must keep them.
  std::vector<int> glacierZoneCodes;
};

// The derived name: the extension of the file's last component replaced by `suffix`.
std::string derivedGridFileName(const std::string& baseFileName, const std::string& suffix);

// Creates `g` in the first free pool entry under `internalName` and the derived
// file name: a matrix of the model geometry, write code 0, standardGridCount
// raised by one. A full pool prints `fullMessage` and throws 12.
void createDerivedGrid(modelobject& m, DerivedGrid& g, const std::string& baseFileName, const std::string& suffix,
                       const std::string& internalName, int& standardGridCount, const char* fullMessage);
// Writes the grid of pool entry `index` once under its file name.
void writeGridOnce(modelobject& m, int index);
// "no free grid found in memory (at position 1000)\n"
extern const char* const kNoFreeGridMessage;

// What the basin's own grids hold in every model cell: a relative cell area
// above 0, a height [m] of the earth's surface (the elevation model), and the
// zone grid, whose no-data marks the cells outside the model area.
Holds relativeCellAreas();
Holds elevations();
Holds zoneCodes();

// The operations read the geometry (ncols, nrows, xll, yll, cellSize, nodata),
// the pool and validColumnRange of `m`, and the zone grid of pool entry 1.
// Failures print on m's console and throw their code.

// "CellSizeX", "CellSizeY", "RelCellArea": given ones are used, missing ones
// created; all three get nodata where the zone grid holds nodata. Throws 64, 12, 1.
void MakeCellSizeGrids(modelobject& m, DerivedBasinGrids& grids, int& standardGridCount);

// "CoordX", "CoordY": lower-left corners, summed over the variable cell
// sizes once the cell-size grids exist. Throws 12, 1.
void MakeCoordinateGrids(modelobject& m, DerivedBasinGrids& grids, int& standardGridCount);

// "slope_angle", "slope_aspect" from the elevation model, only when the
// radiation correction is on. Throws 12, 1.
void MakeSlopeAspectGrids(modelobject& m, DerivedBasinGrids& grids, int& standardGridCount,
                          bool radiationCorrectionOn);

// The glacier grid holds 1 (ice), 2 (firn), and 0 or no-data (no glacier; 0
// is turned into no-data); every sub-basin with ice or firn must hold only
// the codes 1 and 2. Without an "ice_firn" grid it says so and returns.
// Throws 59 (another code, with the cell and its value; or a mixed glacier
// sub-basin, named with its counts of glacier and other cells and one cell
// of each), or 3 for a zone value that is no zone code. Keeps the codes of
// the glacier sub-basins in grids.glacierZoneCodes.
void CheckIceFirn(modelobject& m, DerivedBasinGrids& grids);

// The glacier grid `ice` read again during the run (a periodic grid, from
// `fileName` for `date`): checked as at set-up, and every sub-basin must be a
// glacier sub-basin exactly when it was one at set-up. Throws 59 with the
// file, the date, the sub-basin and a cell.
void CheckIceFirnReadAgain(modelobject& m, const DerivedBasinGrids& grids, FloatMatrix& ice,
                           const std::string& fileName, const ModelDate& date);

// Takes the created grids out of the pool and frees them.
void ReleaseDerivedGrids(modelobject& m, DerivedBasinGrids& grids);

}  // namespace tarnu
