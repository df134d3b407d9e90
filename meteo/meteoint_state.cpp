// meteointerpol: its block of the state file. A cell that no station gives a
// value keeps the variable's own value of the step before (methods 1 to 6),
// as the interpolation left it, not the pool's grid, to which other modules
// add in place (irrigation to the precipitation); a run going on from the
// state takes it up, and so takes the value the whole run takes.
#include <ostream>
#include <string>

#include "framework/state_block.h"
#include "framework/state_file.h"
#include "meteo/meteoint.h"

namespace tarnu {

namespace {
std::string blockName(const std::string& variable) { return "meteo_" + variable; }
constexpr const char* kKeptLabel = "cells of the last step kept an earlier step's value (1) or not (0)";
// The grid among the state set's per-cell arrays, with every bit.
constexpr const char* kLastGridCells = "last_grid";
}  // namespace

void meteointerpol::WriteStateBlock(std::FILE* f) {
  if (!keepsEarlierValues() || !ownValues || validColumnRange == nullptr) return;
  beginStateBlock(f, blockName(objectName));
  writeStateCount(f, nrows, "rows");
  writeStateCount(f, ncols, "columns");
  writeStateCount(f, keptEarlierLastStep ? 1 : 0, kKeptLabel);
  writeStateCellGrid(kLastGridCells, ownValues);
}

void meteointerpol::ReadStateBlock(std::FILE* f) {
  if (!keepsEarlierValues() || !ownValues || validColumnRange == nullptr || zoneGrid == nullptr) return;
  std::ostream& os = console();
  const std::string block = blockName(objectName);
  if (!openStateBlock(os, f,
                      {block, objectName, MissingStateBlock::StartAnew,
                       "a cell that no station gives a value in the first steps takes the missing marker through the"
                       " limits, as at a first start"}))
    return;
  const std::string of = " of [" + block + "]";
  readStateCount(os, f, "rows" + of, nrows);
  readStateCount(os, f, "columns" + of, ncols);
  int kept = -1;
  if (!readStateWholeNumber(os, f, kKeptLabel + of, kept) || (kept != 0 && kept != 1))
    reportStateMismatch(os, kKeptLabel + of, 1, kept);
  skipStateLine(f);
  // Any number: without limits a cell may hold the missing marker, and no-data before its first value.
  if (stateKeepsCellArray(kLastGridCells))
    readStateCellGrid(kLastGridCells, ownValues, Bounds::any(), MissingStateCells::Refuse);
  else  // the rows of text of the release before the arrays; one before this holds the pool's grid
        // with what other modules added to it (irrigation to the precipitation), taken as it is
    readStateGridRows(os, f, ownValues, *zoneGrid, nodata, validColumnRange, nrows, objectName, of);
  keptEarlierLastStep = kept == 1;
}

}  // namespace tarnu
