// Groundwater flow: the wells. Irrigation from groundwater (origin 1) pumps the
// top layer of its cell: the step takes it as a sink, at most what the layer
// holds above its bottom. Irrigation runs before this module in a step, so the
// cap it applies ("Max_Pumping", set here after each solve to the cap given or
// to what the layer holds, the smaller) lags by one step: what a well pumped beyond the layer's water at
// the draw is the layer's deficit, which inflow fills first and the next cap
// takes off. At a fixed head the boundary gives the well its water.
// Their water carries the tracers at the top layer's concentration as the
// last solve left it, a price that holds until the next solve: irrigation
// gives the soils that, and the aquifer takes the same mass at its solve.
#include <algorithm>
#include <cstdio>

#include "control/irrigation_table.h"
#include "control/tracer_info.h"
#include "framework/cfile.h"
#include "framework/errors.h"
#include "framework/gridpool.h"
#include "runoff/grid_rules.h"
#include "runoff/gwflow.h"
#include "runoff/gwflow_cell.h"
#include "runoff/gwflow_sweep.h"
#include "runoff/irrigate_cell.h"

namespace tarnu {

void gwflowclass::takeWellGrids() {
  if (irrigationTable_ == nullptr || irrigationTable_[0].code < 1) return;
  if (FindGrid("irrigation_amounts") <= 0 || FindGrid("irrigation_codes") <= 0) return;
  wellAmounts_ = RequiredPoolGrid("irrigation_amounts", irrigationWaterHolds());
  wellCodes_ = RequiredPoolGrid("irrigation_codes", irrigationCodeHolds());
  const std::size_t paddedSize = static_cast<std::size_t>(nrows + 2) * static_cast<std::size_t>(stride());
  if (FindGrid("Max_Pumping") > 0) {
    wellCap_ = RequiredPoolGrid("Max_Pumping", irrigationWaterHolds());
    wellCapEntry_ = FindGrid("Max_Pumping");
    // The soils fill a cap of their own anew after each of their steps; one read
    // from its file would only go down if each solve lowered it in place.
    if ((*gridPool)[wellCapEntry_].fromGridList) {
      wellCapGiven_.assign(paddedSize, 0.0f);
      takeGivenWellCap();
    }
  }
  wellDraw.assign(paddedSize, 0.0);
  wellsOverdrawn.assign(paddedSize, 0.0);
  wellsFromBoundary.assign(paddedSize, 0.0);
  pumpedSinceSolve_.assign(paddedSize, 0.0);
}

bool gwflowclass::isWellCell(int r, int c) const {
  return isModelCell(r, c) &&
         irrigationSourceOf(irrigationTable_, irrigationTypeOf((*wellCodes_)[r][c])) == IrrigationSource::Groundwater;
}

double gwflowclass::topLayerWater(int r, int c, double head) const {
  const GwLayer& g = layers[1];
  return std::max(saturatedThickness(head, g.top.grid[r][c], (*g.thickness)[r][c]), 0.0) * (*g.storage)[r][c];
}

// From the start heads of the step, before the sweeps; each row block clears
// and fills its own rows (the padding stays 0).
void gwflowclass::drawWells() {
  if (wellAmounts_ == nullptr) return;
  const GwLayer& g = layers[1];
  forRows([&](int first, int end) {
    const auto rowsBegin = static_cast<std::ptrdiff_t>(padded(first, 0));
    const auto rowsEnd = static_cast<std::ptrdiff_t>(padded(end, 0));
    for (std::vector<double>* v : {&wellDraw, &wellsOverdrawn, &wellsFromBoundary})
      std::fill(v->begin() + rowsBegin, v->begin() + rowsEnd, 0.0);
    for (std::size_t t = 1; t < wellTracerTaken.size(); ++t)
      std::fill(wellTracerTaken[t].begin() + rowsBegin, wellTracerTaken[t].begin() + rowsEnd, 0.0);
    for (int r = first; r < end; ++r) {
      const ColumnRange range = validColumnRange[r];
      for (int c = std::max(range.first, 1); c <= range.last; ++c) {
        if (!isWellCell(r, c)) continue;
        const std::size_t i = static_cast<std::size_t>(padded(r, c));
        // The wells' irrigation of the soil steps since the last solve [m of water].
        const double pumped = pumpedSinceSolve_[i];
        if (!(pumped > 0.0)) continue;
        if ((*g.fixH)[r][c] != nodata) {
          wellsFromBoundary[i] = pumped;
          continue;
        }
        wellDraw[i] = drawnByWell(pumped, topLayerWater(r, c, g.hs[i]));
        wellsOverdrawn[i] = pumped - wellDraw[i];
        topDeficit[i] += wellsOverdrawn[i];
        // All the water the soils were given carries its tracer, also what the layer still owes.
        const double area = cellDx(r, c) * cellDy(r, c);
        for (std::size_t t = 1; t < wellTracerTaken.size(); ++t) wellTracerTaken[t][i] = wellTracerSinceSolve_[t][i] * area;
      }
    }
  });
}

void gwflowclass::createWellTracers() {
  if (wellAmounts_ == nullptr || tracerCount < 1) return;
  const std::size_t paddedSize = static_cast<std::size_t>(nrows + 2) * static_cast<std::size_t>(stride());
  wellTracer.resize(static_cast<std::size_t>(tracerCount) + 1);
  // Tracers 1..T; element 0 stays empty (two raster-sized doubles it would hold).
  wellTracerTaken.assign(static_cast<std::size_t>(tracerCount) + 1, {});
  for (std::size_t t = 1; t < wellTracerTaken.size(); ++t) wellTracerTaken[t].assign(paddedSize, 0.0);
  wellTracerSinceSolve_ = wellTracerTaken;
  for (int t = 1; t <= tracerCount; ++t) {
    if (gridPool->firstFreeEntry() == 0) {
      console() << "kein freies Grid mehr, gridmaxanzahl hoeher als " << 1000 << " setzen!\n";
      throwCode(kErrPoolFull);
    }
    ModuleGrid& g = wellTracer[static_cast<std::size_t>(t)];
    g.grid = FloatMatrix::allocate(console(), nrows, ncols, "row too long for groundwater tracers\n");
    for (int r = 1; r <= nrows; ++r)
      for (int c = 1; c <= ncols; ++c) g.grid[r][c] = nodata;
    const std::string name = formatText("concflux_tracer_%d_wells", t);
    g.entry = RegisterGridInNextFreeEntry(name, &g.grid, nullptr, 0, name, 0);
  }
  priceWellWater();
}

void gwflowclass::priceWellWater() {
  forRows([&](int first, int end) { priceWellWaterRows(first, end); });
}

void gwflowclass::priceWellWaterRows(int first, int end) {
  if (wellTracer.empty()) return;
  for (int t = 1; t <= tracerCount; ++t) {
    const FloatMatrix& x = gwTracers[static_cast<std::size_t>(t)].layers[1].concentration.grid;
    FloatMatrix& price = wellTracer[static_cast<std::size_t>(t)].grid;
    for (int r = first; r < end; ++r) {
      const ColumnRange range = validColumnRange[r];
      for (int c = std::max(range.first, 1); c <= range.last; ++c)
        if (isModelCell(r, c)) price[r][c] = x[r][c];
    }
  }
}

double gwflowclass::wellTracerOf(int t, std::size_t i, double atOwn) const {
  return wellTracerTaken.empty() ? atOwn : wellTracerTaken[static_cast<std::size_t>(t)][i];
}

void gwflowclass::takeGivenWellCap() {
  const GridPoolEntry& e = (*gridPool)[wellCapEntry_];
  wellCapReadWhen_ = e.readWhen;
  for (int r = 1; r <= nrows; ++r)
    for (int c = 1; c <= ncols; ++c) wellCapGiven_[static_cast<std::size_t>(padded(r, c))] = (*wellCap_)[r][c];
}

// With the heads the step leaves (or the initial ones): the most the wells of
// the free cells may pump in the next step is what the top layer then holds,
// less what they overdrew in this one, and never more than the cap given [mm].
void gwflowclass::capWellPumping() {
  forRows([&](int first, int end) { capWellPumpingRows(first, end); });
}

void gwflowclass::capWellPumpingRows(int first, int end) {
  if (wellAmounts_ == nullptr || wellCap_ == nullptr) return;
  const GwLayer& g = layers[1];
  for (int r = first; r < end; ++r) {
    const ColumnRange range = validColumnRange[r];
    for (int c = std::max(range.first, 1); c <= range.last; ++c) {
      if (!isWellCell(r, c) || (*g.fixH)[r][c] != nodata) continue;
      const std::size_t i = static_cast<std::size_t>(padded(r, c));
      const double left = std::max(topLayerWater(r, c, g.h[i]) - wellsOverdrawn[i], 0.0) * 1000.0;
      float& cap = (*wellCap_)[r][c];
      const float given = wellCapGiven_.empty() ? cap : wellCapGiven_[i];
      // Float millimetres rounded down: the cap never exceeds the water.
      cap = std::min(given, std::nextafter(static_cast<float>(left), 0.0f));
    }
  }
}

}  // namespace tarnu
