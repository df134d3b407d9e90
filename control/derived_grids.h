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

#include <string>

#include "framework/memory_handling.h"

namespace tarnu {

class modelobject;

inline constexpr int kErrZeroCellSize = 64;
inline constexpr int kErrGlacierZones = 59;

// ---- kernels ----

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
// sub-basin), or 3 for a zone value that is no zone code.
void CheckIceFirn(modelobject& m, DerivedBasinGrids& grids);

// Takes the created grids out of the pool and frees them.
void ReleaseDerivedGrids(modelobject& m, DerivedBasinGrids& grids);

}  // namespace tarnu
