// The model-wide settings that the settings object hands to the application.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/dates.h"
#include "framework/types.h"

namespace tarnu {

struct ModelSettings {
  std::string controlFileCopyPath;
  int consoleInterval = 1;  // [h]
  int interpolationWarnings = 0;
  int dischargeOutputUnit = 0;  // of the routed discharge: 0 mm per sub-basin, 1 m3/s (nothing else is read)
  float min_to_int_end = 0.0f;  // [min]
  int meteoCount = 0;
  float latitude = 0.0f;
  float longitude = 0.0f;
  float referenceMeridian = 0.0f;
  float timeShift = 0.0f;
  std::vector<std::string> meteoNames;  // 1-based: entry 0 unused
  int outputListCount = 0;
  std::vector<int> outputListCodes;  // 1-based: entry 0 holds the count
  int standardGridCount = 0;
  std::int32_t* zoneCodeIndex = nullptr;
  ZoneRecord* zoneTable = nullptr;
  ColumnRange* validColumnRange = nullptr;
  int zoneCount = 0;
  int maxZoneCode = 0;
  RegionCentroid* regionTable = nullptr;
  int regionCount = 0;
  int maxRegionCode = 0;
  std::int32_t* regionCodeIndex = nullptr;
  int ncols = 0;
  int nrows = 0;
  float xll = 0.0f;
  float yll = 0.0f;
  float cellSize = 0.0f;
  float nodata = 0.0f;
  ModelDate startDate;
  ModelDate endDate;
  const LanduseClass* landuseTable = nullptr;
  const SoilType* soilTable = nullptr;
  const IrrigationType* irrigationTable = nullptr;
  const MultilayerLanduse* multilayerTable = nullptr;
};

}  // namespace tarnu
