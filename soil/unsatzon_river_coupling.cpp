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
    riverDepth_ = requiredGrid("river_depth");
    riverWidth_ = requiredGrid("river_width");
    riverLinks_ = requiredGrid("river_links");
    colmation_ = requiredGrid("kolmation");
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
        requiredGrid("concstor_tracer_" + std::to_string(t) + "_layer_1_groundwater_flow");
  aquiferThickness_ = requiredGrid("aquifer_thickness_1");
  riverflow_.assign(static_cast<std::size_t>(zoneCount) + 1, RiverflowRecord{});
  riverflowTable = riverflow_.data();
  gwStorageCoefficient_ = requiredGrid("gw_storage_coeff_1");
}

}  // namespace tarnu
