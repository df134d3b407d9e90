// The per-sub-basin parameter block of "[unsatzon_model]" and the unsaturated zone's own zone ranking.
//
// Block: a line of sub-basin codes (read until the largest code), then six
// value lines in the order kelsqd, kelsqi, drainage density, baseflow
// recession, maximum baseflow, snowmelt runoff fraction, one value per code
// listed. A listed code gives its values to the unlisted codes up to the
// next listed one; the first listed code gives its values to the smallest.
#pragma once

#include <cstdint>
#include <cstdio>
#include <iosfwd>
#include <string>
#include <vector>

#include "control/zone_ranking.h"
#include "framework/types.h"

namespace tarnu {

inline constexpr int kErrParameterBlock = 10;
// The unsaturated zone forms runoff for at most this many sub-basins.
inline constexpr int kMaxSoilSubbasins = 8000;

// Rows 0..N (row 0 not used), in ascending code order.
struct SubbasinParameters {
  std::vector<float> subbasinCodes;
  std::vector<double> kelsqd;             // [min]
  std::vector<double> kelsqi;             // [min]
  std::vector<double> drainageDensity;    // [-]
  std::vector<double> baseflowRecession;  // reciprocal of the value read [1/m]; 0 for a negative value
  std::vector<double> maxBaseflow;        // [mm per step]
  std::vector<double> snowmeltRunoffFraction;  // [-]
};

// Storage constant read in hours -> minutes; below 0.001 h it is 0.06 min.
double storageConstantMinutes(float hours);

// Reads the block from `file` for the zones 1..zoneCount of zoneTable (codes
// ascending) and zoneCodeIndex (0..maxZoneCode). Failures print their
// message with the hint text on `out` and throw 10.
SubbasinParameters readSubbasinParameters(std::FILE* file, std::ostream& out, const ZoneRecord* zoneTable,
                                          const std::int32_t* zoneCodeIndex, int zoneCount, int maxZoneCode,
                                          const std::string& controlFilePath, const std::string& sectionName);

// The codes a code line of the block lists: its leading ascending whole numbers.
std::vector<long> codesOnTheLine(const std::string& line);

// readSubbasinParameters on `text`, the block's lines as the section's pass
// took them (codesOnTheLine of its first line, then each value line a number
// for each of them). Refused with 10 as well: codes that do not come to the
// largest code on their line, and text the block's reading leaves (the pass
// told the block's lines otherwise than the codes ask).
SubbasinParameters readSubbasinBlock(const std::string& text, std::ostream& out, const ZoneRecord* zoneTable,
                                     const std::int32_t* zoneCodeIndex, int zoneCount, int maxZoneCode,
                                     const std::string& controlFilePath, const std::string& sectionName);

// The ranking of the unsaturated zone's zone grid over the model's valid
// column ranges, with codes rounded half up; cells outside the ranges are
// nodata in `cells` (the zone grid the module works on). Prints the ranking
// line; failures print their messages (code errors also into modell.log)
// and throw 3, 4 (more than 16000 codes, or more than 8000 sub-basins), 7 or 1.
struct SoilZones {
  ZoneRanking ranking;
  FloatMatrix cells;
};
SoilZones rankSoilZones(std::ostream& out, const FloatMatrix& zoneGrid, const ColumnRange* validColumnRange,
                        const FloatMatrix* weightGrid, int ncols, int nrows, float nodata, float cellSize,
                        const std::string& zoneGridFileName, const std::string& sectionName,
                        const std::string& controlFilePath);

}  // namespace tarnu
