// Groundwater flow: its block of the state file. The tracer mass each solve
// moved into or out of the top layer below a cell waits in `toSoils` until
// the soil's saturated zone takes it; at the end of a run part of it still
// waits (a saturated zone that held too little, a glacier cell without a
// soil), and a run that goes on from the state takes it up again. Only the
// cells with mass waiting are listed; a state file without the block starts
// them at 0, as a first run does.
#include <cmath>
#include <ostream>
#include <string>

#include "framework/state_block.h"
#include "framework/state_file.h"
#include "runoff/gwflow.h"

namespace tarnu {

namespace {

constexpr const char* kTracerBlock = "groundwater_flow_tracers";

std::string waitingLabel(int t) {
  return "cells with tracer " + std::to_string(t) + " on its way from the top layer to the soil";
}

}  // namespace

bool gwflowclass::keepsTracerForSoils() const {
  return active && soilsHoldTopLayerTracer_ && tracerCount > 0 &&
         static_cast<int>(gwTracers.size()) == tracerCount + 1;
}

void gwflowclass::WriteStateBlock(std::FILE* f) const {
  if (!keepsTracerForSoils()) return;
  beginStateBlock(f, kTracerBlock);
  writeStateCount(f, tracerCount, "number of tracers");
  writeStateCount(f, nrows, "rows");
  writeStateCount(f, ncols, "columns");
  for (int t = 1; t <= tracerCount; ++t) {
    const std::vector<double>& m = gwTracers[static_cast<std::size_t>(t)].toSoils;
    int cells = 0;
    for (int r = 1; r <= nrows; ++r)
      for (int c = 1; c <= ncols; ++c)
        if (isModelCell(r, c) && m[static_cast<std::size_t>(padded(r, c))] != 0.0) ++cells;
    writeStateCount(f, cells, waitingLabel(t));
    for (int r = 1; r <= nrows; ++r)
      for (int c = 1; c <= ncols; ++c) {
        const double mass = m[static_cast<std::size_t>(padded(r, c))];
        if (!isModelCell(r, c) || mass == 0.0) continue;
        std::fprintf(f, "%d %d %.17g (row, column, mass [concentration * m of water])\n", r, c, mass);
      }
  }
}

void gwflowclass::ReadStateBlock(std::FILE* f) {
  if (!keepsTracerForSoils() || !seekStateBlock(f, kTracerBlock)) return;
  std::ostream& os = console();
  readStateCount(os, f, "number of tracers of [groundwater_flow_tracers]", tracerCount);
  readStateCount(os, f, "rows of [groundwater_flow_tracers]", nrows);
  readStateCount(os, f, "columns of [groundwater_flow_tracers]", ncols);
  for (int t = 1; t <= tracerCount; ++t) {
    const std::string label = waitingLabel(t) + " in [groundwater_flow_tracers]";
    int cells = -1;
    if (!readStateWholeNumber(os, f, label, cells) || cells < 0) reportStateMismatch(os, label, 0, cells);
    skipStateLine(f);
    std::vector<double>& m = gwTracers[static_cast<std::size_t>(t)].toSoils;
    for (int k = 0; k < cells; ++k) {
      const std::string where = label + ", entry " + std::to_string(k + 1);
      int r = 0, c = 0;
      if (!readStateWholeNumber(os, f, where + " (row)", r) || !readStateWholeNumber(os, f, where + " (column)", c))
        reportStateMismatch(os, where + " (values in the row)", 3, 0);
      // The cell must be one of this run's model cells.
      if (r < 1 || r > nrows) reportStateMismatch(os, where + " (row)", nrows, r);
      if (c < 1 || c > ncols || !isModelCell(r, c)) reportStateMismatch(os, where + " (column of a model cell)", ncols, c);
      double mass = 0.0;
      if (std::fscanf(f, "%lf", &mass) != 1) reportStateMismatch(os, where + " (values in the row)", 3, 2);
      // A mass that left the top layer is negative.
      checkStateValue(os, where, mass, false);
      m[static_cast<std::size_t>(padded(r, c))] = mass;
      skipStateLine(f);
    }
  }
}

}  // namespace tarnu
