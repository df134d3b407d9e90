// The snow module's block of the state file: the outflows of the three
// linear storages of every glacier sub-basin, which no grid holds.
#include <array>
#include <string>

#include "framework/state_block.h"
#include "framework/state_file.h"
#include "surface/snowmod.h"

namespace tarnu {

namespace {
constexpr const char* kBlock = "snow_model";
}

void schneemodellklasse::WriteStateBlock(std::FILE* f) const {
  if (!active || !hasGlaciers) return;
  beginStateBlock(f, kBlock);
  writeStateCount(f, zoneCount, "number of subbasins");
  for (int j = 1; j <= zoneCount; ++j) {
    const auto uj = static_cast<std::size_t>(j);
    const std::array<double, 3> row{Qice_els[uj], Qfirn_els[uj], Qsnow_els[uj]};
    writeStateRow(f, row, "Qice_els/Qfirn_els/Qsnow_els of subbasin " + std::to_string(j) + " [mm per step]");
  }
}

void schneemodellklasse::ReadStateBlock(std::FILE* f) {
  if (!active || !hasGlaciers || !seekStateBlock(f, kBlock)) return;
  std::ostream& os = console();
  readStateCount(os, f, "number of subbasins of [snow_model]", zoneCount);
  for (int j = 1; j <= zoneCount; ++j) {
    const auto uj = static_cast<std::size_t>(j);
    std::array<double, 3> row{};
    readStateRow(os, f, "glacier storages of subbasin " + std::to_string(j) + " in [snow_model]", row, true,
                 kMostSubbasinStoreWater);
    Qice_els[uj] = static_cast<float>(row[0]);
    Qfirn_els[uj] = static_cast<float>(row[1]);
    Qsnow_els[uj] = static_cast<float>(row[2]);
  }
}

}  // namespace tarnu
