// Radiation correction: its block of the state file. A factor worked out every
// few steps holds over the steps between (the temperature is corrected from it
// each step), so a run ending inside such a hold leaves the factor, the
// shadows and the horizontal sum of its step, and how many steps it has
// served, for the run that goes on from it.
#include <array>
#include <cmath>
#include <ostream>
#include <string>

#include "framework/state_block.h"
#include "framework/state_file.h"
#include "meteo/expokorr.h"

namespace tarnu {

namespace {
constexpr const char* kBlock = "radiation_correction";
// The grids among the state set's per-cell arrays, with every bit.
constexpr const char* kFactorCells = "factor";
constexpr const char* kShadowCells = "shadow";
}

void expokorrklasse::WriteStateBlock(std::FILE* f) {
  if (active != 1 || stepsPerCorrection < 2 || !radiationCorrectionGrid) return;
  beginStateBlock(f, kBlock);
  writeStateCount(f, stepsPerCorrection, "steps per correction");
  writeStateCount(f, stepCounter, "steps the factor has served");
  // A factor that has served all its steps is worked out anew at the next.
  if (stepCounter >= stepsPerCorrection) return;
  writeStateCount(f, nrows, "rows");
  writeStateCount(f, ncols, "columns");
  const std::array<double, 1> sum{static_cast<double>(horizontalRadiationSum)};
  writeStateRow(f, sum, "direct radiation on the horizontal [Wh/m2]");
  writeStateCellGrid(kFactorCells, radiationCorrectionGrid);
  writeStateCellGrid(kShadowCells, shadowGrid);
}

void expokorrklasse::ReadStateBlock(std::FILE* f) {
  if (active != 1 || stepsPerCorrection < 2 || !radiationCorrectionGrid) return;
  std::ostream& os = console();
  if (!openStateBlock(os, f,
                      {kBlock, objectName, MissingStateBlock::StartAnew,
                       "the correction factor is worked out anew at the first step"}))
    return;
  const std::string of = std::string(" of [") + kBlock + "]";
  int steps = 0, served = 0;
  const auto readWhole = [&](const std::string& label, int& v) {
    if (!readStateWholeNumber(os, f, label + of, v) || v < 1) reportStateMismatch(os, label + of, 1, v);
    skipStateLine(f);
  };
  readWhole("steps per correction", steps);
  if (steps != stepsPerCorrection) {
    os << "in modul " << objectName << ": the storage content file holds a factor of " << steps
       << " steps per correction, this run works one out every " << stepsPerCorrection
       << ": the correction factor is worked out anew at the first step\n";
    return;
  }
  readWhole("steps the factor has served", served);
  if (served > steps) reportStateMismatch(os, std::string("steps the factor has served") + of, steps, served);
  if (served >= steps) {
    stepCounter = steps;
    return;
  }
  readStateCount(os, f, "rows" + of, nrows);
  readStateCount(os, f, "columns" + of, ncols);
  std::array<double, 1> sum{};
  readStateRow(os, f, std::string("direct radiation on the horizontal") + of, sum, true, HUGE_VAL);
  if (stateKeepsCellArray(kFactorCells)) {
    readStateCellGrid(kFactorCells, radiationCorrectionGrid, Bounds::any(), MissingStateCells::Refuse);
    readStateCellGrid(kShadowCells, shadowGrid, Bounds::any(), MissingStateCells::Refuse);
  } else {  // the rows of text of the release before the arrays
    readStateGridRows(os, f, radiationCorrectionGrid, *zoneGrid, nodata, validColumnRange, nrows,
                      "radiation correction factor", of);
    readStateGridRows(os, f, shadowGrid, *zoneGrid, nodata, validColumnRange, nrows, "shadow", of);
  }
  horizontalRadiationSum = static_cast<float>(sum[0]);
  stepCounter = served;
}

}  // namespace tarnu
