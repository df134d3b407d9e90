// The soil's blocks of the state file for the wells without an aquifer: what
// they pumped beyond their sub-basin's baseflow, which its baseflow pays in
// the steps after, and their tracer; and its per-cell state beside the state grids.
#include <cmath>
#include <string>
#include <vector>

#include "framework/state_block.h"
#include "soil/unsatzon.h"

namespace tarnu {

namespace {

constexpr const char* kBlock = "unsatzon_model_wells";
constexpr const char* kLabel = "wells' debt to the baseflow of subbasin 1..N [mm]";
constexpr const char* kExactLayers = "theta_layers";
constexpr const char* kTracerBlock = "unsatzon_model_wells_tracers";

std::string priceLabel(int t) {
  return "tracer " + std::to_string(t) + ": concentration of the wells' water of subbasin 1..N";
}
std::string owedLabel(int t) {
  return "tracer " + std::to_string(t) + ": load the baseflow owes the wells of subbasin 1..N [conc * mm]";
}

}  // namespace

void unsatzonmodellklasse::WriteWellsStateBlock(std::FILE* f) const {
  if (!active || groundwaterActive != 0 || wellsOwed_.size() < 2) return;
  beginStateBlock(f, kBlock);
  writeStateCount(f, zoneCount, "number of subbasins");
  writeStateRow(f, std::span<const double>(wellsOwed_).subspan(1), kLabel);
  writeWellTracersBlock(f);
}

// The wells' tracer: the price of their water (the concentration of the
// sub-basin's baseflow in the last step, which the next step's wells pump at)
// and the load the baseflow still owes them. A state without the block
// prices the first step's water at the saturated layers' initial
// concentration, as a first start does, and says so.
void unsatzonmodellklasse::writeWellTracersBlock(std::FILE* f) const {
  if (tracerCount < 1 || soilTracers.size() < 2 || soilTracers[1].wellPrice.empty()) return;
  beginStateBlock(f, kTracerBlock);
  writeStateCount(f, tracerCount, "number of tracers");
  writeStateCount(f, zoneCount, "number of subbasins");
  for (int t = 1; t <= tracerCount; ++t) {
    const SoilTracer& s = soilTracers[static_cast<std::size_t>(t)];
    writeStateRow(f, std::span<const double>(s.wellPrice).subspan(1), priceLabel(t));
    writeStateRow(f, std::span<const double>(s.wellLoadOwed).subspan(1), owedLabel(t));
  }
}

void unsatzonmodellklasse::readWellTracersBlock(std::FILE* f) {
  if (tracerCount < 1 || soilTracers.size() < 2 || soilTracers[1].wellPrice.empty()) return;
  std::ostream& os = console();
  if (!seekStateBlock(f, kTracerBlock)) {
    os << "WARNING --> in modul " << objectName << ": the storage content file holds no [" << kTracerBlock
       << "]: the wells' water of the first step carries the saturated layers' initial concentration\n";
    return;
  }
  const std::string of = std::string(" of [") + kTracerBlock + "]";
  readStateCount(os, f, "number of tracers" + of, tracerCount);
  readStateCount(os, f, "number of subbasins" + of, zoneCount);
  const std::size_t rows = static_cast<std::size_t>(zoneCount) + 1;
  std::vector<std::vector<double>> price(static_cast<std::size_t>(tracerCount) + 1, std::vector<double>(rows, 0.0));
  std::vector<std::vector<double>> owed = price;
  for (int t = 1; t <= tracerCount; ++t) {
    const std::size_t u = static_cast<std::size_t>(t);
    readStateRow(os, f, priceLabel(t) + of, std::span<double>(price[u]).subspan(1), true, HUGE_VAL);
    // Below 0: baseflow load that waits for water to carry it on.
    readStateRow(os, f, owedLabel(t) + of, std::span<double>(owed[u]).subspan(1), false, HUGE_VAL);
  }
  for (int t = 1; t <= tracerCount; ++t) {
    SoilTracer& s = soilTracers[static_cast<std::size_t>(t)];
    const std::size_t u = static_cast<std::size_t>(t);
    price[u][0] = s.wellPrice[0];
    owed[u][0] = s.wellLoadOwed[0];
    s.wellPrice = std::move(price[u]);
    s.wellLoadOwed = std::move(owed[u]);
    for (int r = 1; r <= nrows; ++r) priceWellWaterRow(t, r);
  }
}

void unsatzonmodellklasse::ReadWellsStateBlock(std::FILE* f) {
  if (!active || groundwaterActive != 0) return;
  std::ostream& os = console();
  if (!openStateBlock(os, f,
                      {kBlock, objectName, MissingStateBlock::StartAnew,
                       "the wells owe the baseflow nothing at the start"}))
    return;
  readStateCount(os, f, std::string("number of subbasins of [") + kBlock + "]", zoneCount);
  std::vector<double> owed(static_cast<std::size_t>(zoneCount) + 1, 0.0);
  readStateRow(os, f, kLabel, std::span<double>(owed).subspan(1), true, HUGE_VAL);
  wellsOwed_ = std::move(owed);
  readWellTracersBlock(f);
}

// Computed from the double column at the end of a step, over that step's
// root depth: the float layers a run going on starts from give other values
// (soil-moisture irrigation, which compares the root zone's content with its
// limits, took 1.3 % less in the first step of a run going on).
void unsatzonmodellklasse::WriteStateCells() {
  if (!constructed_) return;
  if (!rootZoneTheta.empty()) writeStateCellGrid("theta_root_zone", rootZoneTheta);
  writeStateCellGrid("MeanThetaInRootZone", meanThetaRoot);
  writeStateCellGrid("baseflow", baseflow);
  writeExactLayers();
}

void unsatzonmodellklasse::ReadStateCells() {
  if (readGridFlag != 1) return;
  if (!rootZoneTheta.empty())
    readStateCellGrid("theta_root_zone", rootZoneTheta, Bounds::share(), MissingStateCells::StartAnew);
  readStateCellGrid("MeanThetaInRootZone", meanThetaRoot, Bounds::any(), MissingStateCells::StartAnew);
  readExactLayers();
}

// The layers' water contents as the column left them, every digit: the float
// stack "theta" cannot hold the slow drainage and uptake of deep layers, which
// a run going on from it would lose.
void unsatzonmodellklasse::writeExactLayers() {
  sizeExactLayers();
  for (int r = 1; r <= nrows; ++r)
    for (int c = 1; c <= ncols; ++c)
      if (isModelCell(r, c)) exactLayers(r, c);
  writeStateCellArray(kExactLayers, maxLayers + 1, std::span<const double>(thetaExact_));
}

// A state without them goes on from the float stack, as a run started from grids does.
void unsatzonmodellklasse::readExactLayers() {
  sizeExactLayers();
  readStateCellArray(kExactLayers, maxLayers + 1, std::span<double>(thetaExact_), Bounds::share(),
                     MissingStateCells::StartAnew);
}

}  // namespace tarnu
