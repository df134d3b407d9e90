// Zone and region ranking: the zone tables of a zone grid, and the regions of
// the regression-region grid with their centroids.
//
// Zones are ranked by ascending code; the row of a zone in the table is the
// sub-basin index used everywhere (1..zoneCount, row 0 for totals). A cell is
// valid when its value differs from nodata (exact comparison, so a NaN cell
// is valid and then fails as an invalid code). Its code is the cell value
// truncated toward zero; a value that is not finite or whose code lies
// outside the allowed range is rejected before any conversion.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "framework/memory_handling.h"
#include "framework/types.h"

namespace tarnu {

inline constexpr int kMaxZoneCode = 32767;
inline constexpr int kMaxZones = 16000;
inline constexpr int kMaxRegions = 30;

inline constexpr int kErrInvalidZoneCode = 3;
inline constexpr int kErrTooManyZones = 4;
inline constexpr int kErrNoValidZoneCells = 7;

// How a cell value becomes a code: the settings object truncates toward zero;
// the unsaturated zone's own ranking rounds half up (floor(v + 0.5)).
enum class ZoneCodeRule { TruncateTowardZero, RoundHalfUp };

// The code of a cell value under `rule`; false when the value is not finite
// or the code lies outside lowest..kMaxZoneCode.
bool cellCode(float value, ZoneCodeRule rule, int lowest, int& code);

struct ZoneRanking {
  // Rows 0..zoneCount in ascending code order. Per zone: count and weight =
  // sum of the cell weights, sum = number of cells, code = the zone code,
  // areaFraction = share of the total weight. Row 0: areaFraction = the
  // area of the model area [km2] (cell size in m), all else 0.
  std::vector<ZoneRecord> zoneTable;
  std::vector<std::int32_t> zoneCodeIndex;    // codes 0..maxZoneCode -> row; 0 for absent codes
  std::vector<ColumnRange> validColumnRange;  // rows 0..nrows; an empty row (0, -1), row 0 (0, 0)
  int zoneCount = 0;
  int maxZoneCode = 0;
};

struct RegionRanking {
  std::vector<RegionCentroid> regionTable;    // rows 0..regionCount; row 0 all zero
  std::vector<std::int32_t> regionCodeIndex;  // codes 0..maxRegionCode -> row; 0 for absent codes
  int regionCount = 0;
  int maxRegionCode = 0;
};

enum class RankingFailure { None, InvalidCode, TooManyZones, NoValidCells };

// Ranking without console output, for owners that report failures in their
// own words. Cells are rows 1..nrows, columns 1..ncols of the grids; the
// weight of a cell is its weight-grid value, 1 without a weight grid.
// cellSize [m]. On failure `result` is incomplete.
RankingFailure rankZoneGrid(const FloatMatrix& zoneGrid, const FloatMatrix* weightGrid, int ncols,
                            int nrows, float nodata, float cellSize, ZoneCodeRule rule,
                            ZoneRanking& result);

// The settings object's ranking: prints "ranking zones from <file> for
// <object>" on `out`, then ranks with truncated codes. Failures print their
// message on `out` and throw 3 (invalid code), 4 (more than 16000 zones),
// 7 (no valid cell, or all weights 0) or 1 (no memory).
ZoneRanking RankZones(std::ostream& out, const FloatMatrix& zoneGrid, const std::string& zoneGridFileName,
                      const std::string& objectName, const FloatMatrix* weightGrid, int ncols, int nrows,
                      float nodata, float cellSize);

// Regions of `regionGrid` at the valid cells of the zone grid, ranked by
// ascending code (1..32767, at most 30), with the mean row and column of
// their cells. The region grid's own nodata is not tested in the ranking, so
// a valid zone cell over a nodata region cell fails as an invalid code.
// Prints "ranking regions from <file> for <object>"; throws 3, 4 or 1.
RegionRanking RankRegions(std::ostream& out, const FloatMatrix& zoneGrid, const FloatMatrix& regionGrid,
                          const std::string& regionGridFileName, const std::string& objectName, int ncols,
                          int nrows, float nodata);

}  // namespace tarnu
