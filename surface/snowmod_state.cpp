// The snow module's blocks of the state file: the outflows of the three
// linear storages of every glacier sub-basin, which no grid holds, and with
// tracers their concentrations in a block of their own (a state file without
// it starts them at 0).
#include <array>
#include <cmath>
#include <string>

#include "framework/state_block.h"
#include "framework/state_file.h"
#include "surface/snowmod.h"

namespace tarnu {

namespace {
// Saves and restores what the glacier storages carry from one step to the next. The writer and the
// reader mirror each other: the same conditions, then the counts, then one row of three values per
// sub-basin, in the order ice, firn, snow. A change to the order or the conditions on one side has
// to be made on the other. The tracer block follows the water block and is reached only after it.
constexpr const char* kBlock = "snow_model";
constexpr const char* kTracerBlock = "snow_model_tracers";
}

void schneemodellklasse::WriteStateBlock(std::FILE* f) const {
  if (!active || !hasGlaciers) return;
  beginStateBlock(f, kBlock);
  writeStateCount(f, zoneCount, "number of subbasins");
  // Sub-basins count from 1, as in glacierStorages; element 0 is not saved.
  for (int j = 1; j <= zoneCount; ++j) {
    const auto uj = static_cast<std::size_t>(j);
    const std::array<double, 3> row{Qice_els[uj], Qfirn_els[uj], Qsnow_els[uj]};
    writeStateRow(f, row, "Qice_els/Qfirn_els/Qsnow_els of subbasin " + std::to_string(j) + " [mm per step]");
  }
  if (tracerCount < 1 || iceTracer.empty()) return;
  beginStateBlock(f, kTracerBlock);
  writeStateCount(f, zoneCount, "number of subbasins");
  writeStateCount(f, tracerCount, "number of tracers");
  // Tracers run outside, sub-basins inside: with 2 tracers and 3 sub-basins, row 4 is tracer 2 of
  // sub-basin 1.
  for (int t = 1; t <= tracerCount; ++t)
    for (int j = 1; j <= zoneCount; ++j) {
      const auto ut = static_cast<std::size_t>(t), uj = static_cast<std::size_t>(j);
      const std::array<double, 3> row{iceTracer[ut][uj], firnTracer[ut][uj], snowTracer[ut][uj]};
      writeStateRow(f, row,
                    "tracer " + std::to_string(t) + " of the ice/firn/snow storages of subbasin " + std::to_string(j));
    }
}

void schneemodellklasse::ReadStateBlock(std::FILE* f) {
  if (!active || !hasGlaciers) return;
  std::ostream& os = console();
  // Without this block the method ends here, so the tracer block is not looked for and the members
  // keep their present values.
  if (!openStateBlock(os, f,
                      {kBlock, objectName, MissingStateBlock::StartAnew,
                       "the glaciers' ice, firn and snow storages start as at a first start"}))
    return;
  readStateCount(os, f, "number of subbasins of [snow_model]", zoneCount);
  for (int j = 1; j <= zoneCount; ++j) {
    const auto uj = static_cast<std::size_t>(j);
    std::array<double, 3> row{};
    readStateRow(os, f, "glacier storages of subbasin " + std::to_string(j) + " in [snow_model]", row, true,
                 kMostSubbasinStoreWater);
    // The next step starts from these outflows: with a recession factor of 0.9 and no inflow, 10
    // mm becomes 9 mm, while a storage left at 0 would give nothing.
    Qice_els[uj] = static_cast<float>(row[0]);
    Qfirn_els[uj] = static_cast<float>(row[1]);
    Qsnow_els[uj] = static_cast<float>(row[2]);
  }
  // The water outflows are already restored here and stay so when the tracer part is skipped.
  if (tracerCount < 1 || iceTracer.empty() ||
      !openStateBlock(os, f,
                      {kTracerBlock, objectName, MissingStateBlock::StartAnew,
                       "the tracers of the glaciers' storages start as at a first start"}))
    return;
  readStateCount(os, f, "number of subbasins of [snow_model_tracers]", zoneCount);
  readStateCount(os, f, "number of tracers of [snow_model_tracers]", tracerCount);
  for (int t = 1; t <= tracerCount; ++t)
    for (int j = 1; j <= zoneCount; ++j) {
      const auto ut = static_cast<std::size_t>(t), uj = static_cast<std::size_t>(j);
      std::array<double, 3> row{};
      // HUGE_VAL sets no finite upper limit, unlike the water rows above.
      readStateRow(os, f,
                   "tracer " + std::to_string(t) + " of the glacier storages of subbasin " + std::to_string(j) +
                       " in [snow_model_tracers]",
                   row, false, HUGE_VAL);
      iceTracer[ut][uj] = static_cast<float>(row[0]);
      firnTracer[ut][uj] = static_cast<float>(row[1]);
      snowTracer[ut][uj] = static_cast<float>(row[2]);
    }
}

}  // namespace tarnu
