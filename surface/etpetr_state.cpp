// The evapotranspiration's block of the state file: per sub-basin the day
// record whose mean sunshine of the last sunlit period is the cloudiness of
// the night, so that a run going on in the night takes the night it is in.
#include <array>
#include <cmath>
#include <string>

#include "framework/state_block.h"
#include "framework/state_file.h"
#include "surface/etpetr.h"

namespace tarnu {

namespace {
constexpr const char* kBlock = "evapotranspiration";
}

void verdunstungsmodellklasse::WriteStateBlock(std::FILE* f) const {
  if (!active || dayRecords.empty()) return;
  beginStateBlock(f, kBlock);
  writeStateCount(f, zoneCount, "number of subbasins");
  for (int j = 1; j <= zoneCount; ++j) {
    const DayRadiationRecord& d = dayRecords[static_cast<std::size_t>(j)];
    const std::array<double, 5> row{d.cellCount, d.weightedSum, d.dayMean, d.dayFlag, d.weightSum};
    writeStateRow(f, row, "cellCount/weightedSum/dayMean/dayFlag/weightSum of the sunshine of subbasin " +
                              std::to_string(j));
  }
}

void verdunstungsmodellklasse::ReadStateBlock(std::FILE* f) {
  if (!active || dayRecords.empty()) return;
  std::ostream& os = console();
  if (!openStateBlock(os, f,
                      {kBlock, objectName, MissingStateBlock::StartAnew,
                       "the sunshine of the day so far starts as at a first start"}))
    return;
  readStateCount(os, f, "number of subbasins of [evapotranspiration]", zoneCount);
  for (int j = 1; j <= zoneCount; ++j) {
    std::array<double, 5> row{};
    const std::string label = "day record of subbasin " + std::to_string(j) + " in [evapotranspiration]";
    // Numbers all; in the night the sums hold the no-data of the dark steps
    // (the next sunrise drops them), so only the flag has a range: 0 or 1.
    readStateRow(os, f, label, row, false, HUGE_VAL);
    if (row[3] != 0.0 && row[3] != 1.0) reportStateMismatch(os, label + ": dayFlag", 1.0, row[3]);
    dayRecords[static_cast<std::size_t>(j)] = DayRadiationRecord{row[0], row[1], row[2], row[3], row[4]};
  }
}

}  // namespace tarnu
