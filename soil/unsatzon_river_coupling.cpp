// Unsaturated zone: the coupling with the groundwater module and the rivers,
// set up by InitTracers when groundwater is active.
#include <ostream>
#include <string>

#include "framework/errors.h"
#include "framework/gridpool.h"
#include "soil/unsatzon.h"

namespace tarnu {

void unsatzonmodellklasse::initRiverCoupling() {
  if (surfaceWaterInteraction != 0) {
    // A cell is a river cell where both depth and width exceed 0 [m]; no-data or 0 is none.
    const Holds river = Holds::nodataMeans("no river").atLeast(0.0);
    riverDepth_ = requiredGrid("river_depth", river.atMost(500.0));
    riverWidth_ = requiredGrid("river_width", river.atMost(1.0e5));
    riverLinks_ = requiredGrid("river_links", river.wholeNumbers());  // sub-basin code, 0: none
    colmation_ = requiredGrid("kolmation", river.atMost(1.0));        // [1/s]
  }
  createStatistics(UnsatStatistic::GWIN);
  createStatistics(UnsatStatistic::GWEX);
  if (gridPool->firstFreeEntry() == 0) {
    console() << "no more free grids in memeory, (max. " << kGridPoolFullIndex << ")!\n";
    throwCode(kErrPoolFull);
  }
  riverInfiltration = zeroGrid();
  riverExfiltration = zeroGrid();
  registerLine(UnsatGridLine::GWIN, &riverInfiltration, nullptr, "_river_infiltration_");
  registerLine(UnsatGridLine::GWEX, &riverExfiltration, nullptr, "_river_exfiltration_");
  for (int t = 1; t <= tracerCount; ++t)
    soilTracers[static_cast<std::size_t>(t)].groundwaterConc =
        requiredGrid("concstor_tracer_" + std::to_string(t) + "_layer_1_groundwater_flow",
                     Holds::nodataMeans("none yet: the soil writes every model cell before it reads one"));
  aquiferThickness_ = requiredGrid("aquifer_thickness_1", Holds::values().atLeast(0.0));  // [m]
  riverflow_.assign(static_cast<std::size_t>(zoneCount) + 1, RiverflowRecord{});
  riverflowTable = riverflow_.data();
  gwStorageCoefficient_ = requiredGrid("gw_storage_coeff_1", Holds::values().within(Bounds::share()));
}

// Taken anew every step (the coupling with another program may rewrite the river grids);
// the lists keep their room, so only a step with more river cells than any before allocates.
void unsatzonmodellklasse::initRiverCells() {
  riverCells_.clear();
  riverCellShare_.assign(static_cast<std::size_t>(zoneCount) + 1, 0.0);
  if (groundwaterActive == 0 || surfaceWaterInteraction <= 1 || riverLinks_ == nullptr || riverDepth_ == nullptr ||
      riverWidth_ == nullptr || riverflowTable == nullptr)
    return;
  std::vector<double>& count = riverCellShare_;
  for (int r = 1; r <= nrows; ++r) {
    const ColumnRange range = validColumnRange[r];
    for (int c = std::max(range.first, 1); c <= range.last; ++c) {
      if (!isModelCell(r, c) || !((*riverDepth_)[r][c] > 0.0f) || !((*riverWidth_)[r][c] > 0.0f)) continue;
      const float link = (*riverLinks_)[r][c];
      const int j = link > 0.0f ? riverLinkSubbasin(static_cast<int>(link)) : 0;
      if (j < 1) continue;
      riverCells_.push_back(LinkedRiverCell{r, c, j});
      count[static_cast<std::size_t>(j)] += 1.0;
    }
  }
  for (std::size_t j = 1; j < count.size(); ++j)
    if (count[j] > 0.0) riverCellShare_[j] = 1.0 / count[j];
  const std::size_t cells = static_cast<std::size_t>(nrows + 1) * static_cast<std::size_t>(ncols + 1);
  if (riverTaken_.size() != cells) riverTaken_.assign(cells, 0.0);
}

}  // namespace tarnu
