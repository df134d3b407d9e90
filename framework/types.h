// Record types shared by every subsystem: zone tables and region centroids.
#pragma once

#include <cstdint>

namespace tarnu {

// One row of the zone table (row 0: totals). The same shape is the per-zone
// accumulator of the zonal statistics, which fill the fields differently.
struct ZoneRecord {
  double count = 0.0;
  double sum = 0.0;
  double code = 0.0;
  double areaFraction = 0.0;
  double weight = 0.0;
};

// First and last valid column of a grid row; an empty row is (0, -1).
struct ColumnRange {
  std::int32_t first = 0;
  std::int32_t last = -1;
};

struct RegionCentroid {
  std::int32_t meanRow = 0;
  std::int32_t meanCol = 0;
  double meanRowExact = 0.0;
  double meanColExact = 0.0;
  double cellCount = 0.0;
};

// Parameter tables of the control file; defined by the settings object.
struct LanduseClass;
struct SoilType;
struct MultilayerLanduse;
struct IrrigationType;
struct TracerInfo;

}  // namespace tarnu
