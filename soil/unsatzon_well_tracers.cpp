// Unsaturated zone without an aquifer: the wells pump their sub-basin's
// baseflow, and their water carries the baseflow's tracer with it.
//
// Irrigation runs before the soils in a step, so the wells' water is priced at
// the concentration the sub-basin's baseflow had in the step before (at the
// start: the saturated layers'). The baseflow of the step gives that load up
// with the water; what it cannot give yet it owes, as it owes the water.
#include <algorithm>
#include <string>

#include "control/tracer_info.h"
#include "framework/errors.h"
#include "framework/gridpool.h"
#include "soil/unsatzon.h"

namespace tarnu {

double unsatzonmodellklasse::wellTracerOwed(int t, int j) const {
  if (t < 1 || static_cast<std::size_t>(t) >= soilTracers.size()) return 0.0;
  const std::vector<double>& owed = soilTracers[static_cast<std::size_t>(t)].wellLoadOwed;
  return j >= 0 && static_cast<std::size_t>(j) < owed.size() ? owed[static_cast<std::size_t>(j)] : 0.0;
}

void unsatzonmodellklasse::initWellTracers(int t) {
  SoilTracer& s = soilTracers[static_cast<std::size_t>(t)];
  const std::size_t rows = static_cast<std::size_t>(zoneCount) + 1;
  s.wellPrice.assign(rows, tracers[t].gwIni);
  for (std::vector<double>* v : {&s.wellLoad, &s.cellWeights, &s.wellLoadOwed}) v->assign(rows, 0.0);
  if (gridPool->firstFreeEntry() == 0) {
    console() << "kein freies Grid mehr, gridmaxanzahl hoeher als " << kGridPoolFullIndex << " setzen!\n";
    throwCode(kErrPoolFull);
  }
  s.wellPriceGrid = zeroGrid();
  for (int r = 1; r <= nrows; ++r) priceWellWaterRow(t, r);
  const std::string name = "concflux_tracer_" + std::to_string(t) + "_wells";
  s.wellPriceEntry = registerOwn(name, &s.wellPriceGrid, nullptr, name, 0);
}

void unsatzonmodellklasse::gatherWellTracer(int r, int c, int j, double w) {
  const std::size_t uj = static_cast<std::size_t>(j);
  const double pumped = wellPumping(r, c);  // [mm]
  for (int t = 1; t <= tracerCount; ++t) {
    SoilTracer& s = soilTracers[static_cast<std::size_t>(t)];
    s.cellWeights[uj] += w;
    if (pumped != 0.0) s.wellLoad[uj] += w * pumped * s.wellPriceGrid[r][c];
  }
}

void unsatzonmodellklasse::wellTracerRunoff(int t, int j) {
  SoilTracer& s = soilTracers[static_cast<std::size_t>(t)];
  const std::size_t u = static_cast<std::size_t>(j);
  const double area = s.cellWeights[u];
  // The baseflow's own concentration prices the wells' water of the next step.
  if (s.baseflowWeight[u] > 0.0) s.wellPrice[u] = s.baseflowSum[u] / s.baseflowWeight[u];
  if (wellWeight_[u] > 0.0 && area > 0.0) {
    // Its load over the sub-basin less the wells' and what it still owed them [conc * mm].
    const double left = (s.baseflowSum[u] - s.wellLoad[u]) / area - s.wellLoadOwed[u];
    const double water = static_cast<double>(QBb[0][j]);
    if (water > 0.0 && left > 0.0) {
      QBb[t][j] = static_cast<float>(left / water);
      s.wellLoadOwed[u] = 0.0;
    } else {
      QBb[t][j] = 0.0f;
      s.wellLoadOwed[u] = -left;
    }
  }
  s.wellLoad[u] = s.cellWeights[u] = 0.0;
}

void unsatzonmodellklasse::priceWellWaterRow(int t, int r) {
  SoilTracer& s = soilTracers[static_cast<std::size_t>(t)];
  const ColumnRange range = validColumnRange[r];
  for (int c = std::max(range.first, 1); c <= range.last; ++c) {
    if (!isModelCell(r, c)) continue;
    const int j = subbasinOfCell(r, c);
    s.wellPriceGrid[r][c] = j >= 1 ? static_cast<float>(s.wellPrice[static_cast<std::size_t>(j)]) : 0.0f;
  }
}

void unsatzonmodellklasse::releaseWellTracers(int t) {
  SoilTracer& s = soilTracers[static_cast<std::size_t>(t)];
  if (s.wellPriceEntry > 0) ReleaseGrid(s.wellPriceEntry);
  s.wellPriceEntry = 0;
  FreeMatrix(s.wellPriceGrid);
}

}  // namespace tarnu
