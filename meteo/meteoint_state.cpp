// meteointerpol: its block of the state file. A cell that no station gives a
// value keeps the one of the step before (methods 1 to 6), so the grid as the
// last step left it (another module may have added to it since, as irrigation
// adds to the precipitation) is what the next step starts from; a run going on
// from the state takes it up, and so takes the value the whole run takes.
#include <cmath>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "framework/state_block.h"
#include "framework/state_file.h"
#include "meteo/meteoint.h"

namespace tarnu {

namespace {

std::string blockName(const std::string& variable) { return "meteo_" + variable; }
std::string rowLabel(const std::string& variable, int r) { return variable + " of row " + std::to_string(r); }
constexpr const char* kKeptLabel = "cells of the last step kept an earlier step's value (1) or not (0)";

// Columns of row r that the cell rule fills; none for an empty range.
int rowWidth(const ColumnRange& range) { return range.first >= 1 && range.last >= range.first ? range.last - range.first + 1 : 0; }

}  // namespace

void meteointerpol::WriteStateBlock(std::FILE* f) const {
  if (!keepsEarlierValues() || !resultGrid || validColumnRange == nullptr) return;
  beginStateBlock(f, blockName(objectName));
  writeStateCount(f, nrows, "rows");
  writeStateCount(f, ncols, "columns");
  writeStateCount(f, keptEarlierLastStep ? 1 : 0, kKeptLabel);
  for (int r = 1; r <= nrows; ++r) {
    const ColumnRange range = validColumnRange[r];
    const int n = rowWidth(range);
    for (int c = range.first; c < range.first + n; ++c) writeStateNumber(f, resultGrid[r][c]);
    std::fprintf(f, "(%s)\n", rowLabel(objectName, r).c_str());
  }
}

void meteointerpol::ReadStateBlock(std::FILE* f) {
  if (!keepsEarlierValues() || !resultGrid || validColumnRange == nullptr || zoneGrid == nullptr) return;
  std::ostream& os = console();
  const std::string block = blockName(objectName);
  if (!seekStateBlock(f, block)) {
    os << "WARNING --> the storage content file holds no [" << block << "]: a cell that no station gives a value"
       << " in the first steps takes the missing marker through the limits, as at a first start\n";
    return;
  }
  const std::string of = " of [" + block + "]";
  readStateCount(os, f, "rows" + of, nrows);
  readStateCount(os, f, "columns" + of, ncols);
  int kept = -1;
  if (!readStateWholeNumber(os, f, kKeptLabel + of, kept) || (kept != 0 && kept != 1))
    reportStateMismatch(os, kKeptLabel + of, 1, kept);
  skipStateLine(f);
  // Read whole before any of it is taken: a block that does not fit leaves the grid as it was.
  std::vector<std::vector<double>> rows(static_cast<std::size_t>(nrows) + 1);
  for (int r = 1; r <= nrows; ++r) {
    std::vector<double>& row = rows[static_cast<std::size_t>(r)];
    row.assign(static_cast<std::size_t>(rowWidth(validColumnRange[r])), 0.0);
    // Any number: without limits a cell may hold the missing marker, and no-data before its first value.
    readStateRow(os, f, rowLabel(objectName, r) + of, row, false, HUGE_VAL);
  }
  const FloatMatrix& zones = *zoneGrid;
  for (int r = 1; r <= nrows; ++r) {
    const ColumnRange range = validColumnRange[r];
    const std::vector<double>& row = rows[static_cast<std::size_t>(r)];
    for (std::size_t k = 0; k < row.size(); ++k) {
      const int c = range.first + static_cast<int>(k);
      if (zones[r][c] != nodata) resultGrid[r][c] = static_cast<float>(row[k]);
    }
  }
  keptEarlierLastStep = kept == 1;
}

}  // namespace tarnu
