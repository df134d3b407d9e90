// The soil's block of the state file for the wells without an aquifer: what
// they pumped beyond their sub-basin's baseflow, which its baseflow pays in
// the steps after; and its per-cell state beside the state grids.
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

}  // namespace

void unsatzonmodellklasse::WriteWellsStateBlock(std::FILE* f) const {
  if (!active || groundwaterActive != 0 || wellsOwed_.size() < 2) return;
  beginStateBlock(f, kBlock);
  writeStateCount(f, zoneCount, "number of subbasins");
  writeStateRow(f, std::span<const double>(wellsOwed_).subspan(1), kLabel);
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
