// Groundwater flow: its blocks of the state file.
//
// The heads: their grids are floats (an 800 m head holds about 6e-5 m), and
// the top layer's deficit could only be told again from how far its heads lie
// below the soils' tables. Arrays of the state set keep, per model cell, every
// layer's head, the top layer's deficit, what the wells drew beyond that layer
// at the last solve (the next cap takes it off) and, with tracers, the water
// the concentrations refer to, each with every bit (a state of the release
// before holds them as a text block). A run that reads its heads from the
// grids takes them from the arrays where the grids hold those heads rounded to
// floats; heads grids of another state leave the heads to the grids, as
// before, and a state with neither says that the heads start from the grids.
//
// The tracers: the tracer mass each solve moved into or out of the top layer
// below a cell waits in `toSoils` until the soil's saturated zone takes it; at
// the end of a run part of it still waits (a saturated zone that held too
// little, a glacier cell without a soil), and a run that goes on from the
// state takes it up again. Only the cells with mass waiting are listed; a
// state file without the block starts them at 0, as a first run does.
//
// The soil steps: a step of several soil steps solves where it ends, from what
// the soils gave of the baseflow and what the wells pumped since the last
// solve. A run that ends inside such a step (Ctrl-C, data that end) keeps
// those sums and the count of the soil steps, so that the run going on from
// it solves over the whole step; without the block it solves over its own
// soil steps only, as before, and says so.
#include <algorithm>
#include <cmath>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "framework/state_block.h"
#include "framework/state_file.h"
#include "runoff/gwflow.h"

namespace tarnu {

namespace {

constexpr const char* kTracerBlock = "groundwater_flow_tracers";
constexpr const char* kHeadsBlock = "groundwater_flow_heads";
constexpr const char* kStepsBlock = "groundwater_flow_soil_steps";

// The most water a row of the state may give a cell [m of water]: as much as
// a sub-basin store holds.
constexpr double kMostCellWater = kMostSubbasinStoreWater / 1000.0;

std::string rowLabel(const std::string& what, int r) { return what + ", row " + std::to_string(r); }
std::string layerLabel(const std::string& what, int l) { return what + " of layer " + std::to_string(l); }

std::string waitingLabel(int t) {
  return "cells with tracer " + std::to_string(t) + " on its way from the top layer to the soil";
}

}  // namespace

bool gwflowclass::keepsTracerForSoils() const {
  return active && soilsHoldTopLayerTracer_ && tracerCount > 0 &&
         static_cast<int>(gwTracers.size()) == tracerCount + 1;
}

void gwflowclass::WriteStateBlock(std::FILE* f) {
  writeHeadsBlock(f);
  writeTracerBlock(f);
  writeSoilStepsBlock(f);
}

void gwflowclass::ReadStateBlock(std::FILE* f) {
  readHeadsBlock(f);
  readTracerBlock(f);
  readSoilStepsBlock(f);
}

// Runs of the model cells of row r, in column order: what `value` gives for
// each (padded index) as one row of the block.
template <class Value>
void gwflowclass::writeModelCellRows(std::FILE* f, const std::string& what, Value&& value) const {
  std::vector<double> row(static_cast<std::size_t>(ncols));
  for (int r = 1; r <= nrows; ++r) {
    std::size_t n = 0;
    for (int c = 1; c <= ncols; ++c)
      if (isModelCell(r, c)) row[n++] = value(static_cast<std::size_t>(padded(r, c)));
    writeStateRow(f, std::span<const double>(row.data(), n), rowLabel(what, r));
  }
}

template <class Take>
void gwflowclass::readModelCellRows(std::FILE* f, const char* block, const std::string& what, bool water,
                                    Take&& take) {
  std::vector<double> row(static_cast<std::size_t>(ncols));
  for (int r = 1; r <= nrows; ++r) {
    std::size_t n = 0;
    for (int c = 1; c <= ncols; ++c) n += isModelCell(r, c) ? 1 : 0;
    readStateRow(console(), f, rowLabel(what, r) + " of [" + block + "]", std::span<double>(row.data(), n), water,
                 water ? kMostCellWater : HUGE_VAL);
    n = 0;
    for (int c = 1; c <= ncols; ++c)
      if (isModelCell(r, c)) take(r, c, static_cast<std::size_t>(padded(r, c)), row[n++]);
  }
}

// A row at a time from the module's own stores: a copy of the whole array
// would add 8 bytes a cell and value to the run's end, where memory peaks.
template <class Value>
void gwflowclass::writeModelCellArray(const char* name, std::size_t perCell, Value&& value) {
  writeStateCellRows(name, static_cast<int>(perCell), [&](int r, std::span<double> row) {
    std::fill(row.begin(), row.end(), static_cast<double>(nodata));
    for (int c = 1; c <= ncols; ++c)
      if (isModelCell(r, c))
        for (std::size_t v = 0; v < perCell; ++v)
          row[static_cast<std::size_t>(c - 1) * perCell + v] = value(static_cast<std::size_t>(padded(r, c)), v);
  });
}

template <class Take>
bool gwflowclass::readModelCellArray(const char* name, std::size_t perCell, const Bounds& bounds,
                                     MissingStateCells missing, Take&& take) {
  const std::size_t cells = static_cast<std::size_t>(nrows) * static_cast<std::size_t>(ncols);
  std::vector<double> values(cells * perCell, 0.0);
  if (!readStateCellArray(name, static_cast<int>(perCell), std::span<double>(values), bounds, missing)) return false;
  std::size_t k = 0;
  for (int r = 1; r <= nrows; ++r)
    for (int c = 1; c <= ncols; ++c, ++k)
      if (isModelCell(r, c))
        for (std::size_t v = 0; v < perCell; ++v) take(static_cast<std::size_t>(padded(r, c)), v, values[k * perCell + v]);
  return true;
}

// The heads block's arrays, in the state set beside the state file.
constexpr const char* kHeadsCells = "heads";
constexpr const char* kDeficitCells = "top_layer_deficit";
constexpr const char* kOverdrawnCells = "wells_draw_beyond_top_layer";
constexpr const char* kTracerWaterCells = "tracer_water";

void gwflowclass::writeHeadsBlock(std::FILE*) {
  if (!active || layers.size() < 2 || layers[1].h.empty()) return;
  const std::size_t L = static_cast<std::size_t>(layerCount);
  const auto write = [&](const char* name, std::size_t perCell, auto&& value) {
    writeModelCellArray(name, perCell, value);
  };
  write(kHeadsCells, L, [&](std::size_t i, std::size_t l) { return layers[l + 1].h[i]; });
  write(kDeficitCells, 1, [&](std::size_t i, std::size_t) { return topDeficit[i]; });
  if (!wellsOverdrawn.empty())
    write(kOverdrawnCells, 1, [&](std::size_t i, std::size_t) { return wellsOverdrawn[i]; });
  if (!layers[1].tracerWater.empty())
    write(kTracerWaterCells, L, [&](std::size_t i, std::size_t l) { return layers[l + 1].tracerWater[i]; });
}

void gwflowclass::readHeadsBlock(std::FILE* f) {
  // Heads that start at the soils' tables take nothing of the run before.
  if (!active || readGridFlag != 1) return;
  if (!readHeadsCells()) readHeadsText(f);
  // The wells' cap of the first step, from these heads.
  capWellPumping();
}

bool gwflowclass::takeStateHeads(const std::vector<std::vector<double>>& heads) {
  for (int l = 1; l <= layerCount; ++l) {
    const FloatMatrix& grid = layers[static_cast<std::size_t>(l)].head.grid;
    for (int r = 1; r <= nrows; ++r)
      for (int c = 1; c <= ncols; ++c)
        if (isModelCell(r, c) &&
            static_cast<float>(heads[static_cast<std::size_t>(l)][static_cast<std::size_t>(padded(r, c))]) !=
                grid[r][c]) {
          // The grids were not written with this state: they are the heads to start from.
          console() << "in modul " << objectName
                    << ": the heads of the storage content file are not those of the heads grids read;"
                    << " the heads start from the grids\n";
          return false;
        }
  }
  for (int l = 1; l <= layerCount; ++l) {
    GwLayer& g = layers[static_cast<std::size_t>(l)];
    const std::vector<double>& h = heads[static_cast<std::size_t>(l)];
    for (int r = 1; r <= nrows; ++r)
      for (int c = 1; c <= ncols; ++c)
        if (isModelCell(r, c)) {
          const std::size_t i = static_cast<std::size_t>(padded(r, c));
          g.h[i] = g.hs[i] = g.hp[i] = h[i];
        }
  }
  return true;
}

bool gwflowclass::readHeadsCells() {
  if (!stateKeepsCellArray(kHeadsCells)) return false;
  const std::size_t L = static_cast<std::size_t>(layerCount);
  const auto read = [&](const char* name, std::size_t perCell, const Bounds& bounds, auto&& take) {
    readModelCellArray(name, perCell, bounds, MissingStateCells::Refuse, take);
  };
  std::vector<std::vector<double>> heads(L + 1, std::vector<double>(layers[1].h.size(), 0.0));
  read(kHeadsCells, L, Bounds::any(), [&](std::size_t i, std::size_t l, double v) { heads[l + 1][i] = v; });
  if (!takeStateHeads(heads)) return true;
  read(kDeficitCells, 1, Bounds::nonNegative().atMost(kMostCellWater), [&](std::size_t i, std::size_t, double v) { topDeficit[i] = v; });
  if (!wellsOverdrawn.empty() && stateKeepsCellArray(kOverdrawnCells))
    read(kOverdrawnCells, 1, Bounds::nonNegative().atMost(kMostCellWater),
         [&](std::size_t i, std::size_t, double v) { wellsOverdrawn[i] = v; });
  if (!layers[1].tracerWater.empty() && stateKeepsCellArray(kTracerWaterCells))
    read(kTracerWaterCells, L, Bounds::any(),
         [&](std::size_t i, std::size_t l, double v) { layers[l + 1].tracerWater[i] = v; });
  return true;
}

// The text block of the release before the state's arrays.
void gwflowclass::readHeadsText(std::FILE* f) {
  std::ostream& os = console();
  if (!openStateBlock(os, f,
                      {kHeadsBlock, objectName, MissingStateBlock::StartAnew,
                       "no heads of the aquifer at full precision: the heads start from the heads grids, which hold "
                       "them as floats"}))
    return;
  const std::string of = std::string(" of [") + kHeadsBlock + "]";
  readStateCount(os, f, "layers" + of, layerCount);
  readStateCount(os, f, "rows" + of, nrows);
  readStateCount(os, f, "columns" + of, ncols);
  const auto readFlag = [&](const std::string& label) {
    int v = -1;
    if (!readStateWholeNumber(os, f, label, v) || (v != 0 && v != 1)) reportStateMismatch(os, label, 1, v);
    skipStateLine(f);
    return v == 1;
  };
  const bool wells = readFlag("the wells' draw beyond the top layer" + of);
  const bool tracerWater = readFlag("the water the tracers' concentrations refer to" + of);
  const std::size_t size = layers[1].h.size();
  std::vector<std::vector<double>> heads(static_cast<std::size_t>(layerCount) + 1, std::vector<double>(size, 0.0));
  for (int l = 1; l <= layerCount; ++l) {
    std::vector<double>& h = heads[static_cast<std::size_t>(l)];
    readModelCellRows(f, kHeadsBlock, layerLabel("heads [m]", l), false,
                      [&](int, int, std::size_t i, double v) { h[i] = v; });
  }
  if (!takeStateHeads(heads)) return;
  readModelCellRows(f, kHeadsBlock, "deficit of the top layer [m of water]", true,
                    [&](int, int, std::size_t i, double v) { topDeficit[i] = v; });
  if (wells) {
    const bool kept = !wellsOverdrawn.empty();
    readModelCellRows(f, kHeadsBlock, "the wells' draw beyond the top layer [m of water]", true,
                      [&](int, int, std::size_t i, double v) {
                        if (kept) wellsOverdrawn[i] = v;
                      });
  }
  if (tracerWater)
    for (int l = 1; l <= layerCount; ++l) {
      std::vector<double>& w = layers[static_cast<std::size_t>(l)].tracerWater;
      readModelCellRows(f, kHeadsBlock, layerLabel("water the concentrations refer to [m3]", l), false,
                        [&](int, int, std::size_t i, double v) {
                          if (!w.empty()) w[i] = v;
                        });
    }
}

// The soil steps block's arrays, in the state set beside the state file.
constexpr const char* kGivenCells = "baseflow_given_since_solve";
constexpr const char* kPumpedCells = "wells_water_since_solve";
constexpr const char* kWellTracerCells = "wells_tracers_since_solve";
constexpr const char* kStepsBlockCells[] = {kGivenCells, kPumpedCells, kWellTracerCells};

void gwflowclass::writeSoilStepsBlock(std::FILE* f) {
  // A state written where a step ends holds nothing of the next.
  if (!active || soilStepsPerStep_ < 2 || passesSinceSolve_ == 0) return;
  const bool wells = !pumpedSinceSolve_.empty();
  const std::size_t wellTracers = wellTracerSinceSolve_.empty() ? 0 : wellTracerSinceSolve_.size() - 1;
  beginStateBlock(f, kStepsBlock);
  writeStateCount(f, soilStepsPerStep_, "soil steps per step");
  writeStateCount(f, nrows, "rows");
  writeStateCount(f, ncols, "columns");
  writeStateCount(f, passesSinceSolve_, "soil steps since the last solve");
  writeStateCount(f, handedPasses_, "soil steps the baseflow handed at the last solve is meant for");
  writeStateCount(f, soilGivesBaseflow_ ? 1 : 0, "what the soils gave of the baseflow follows (1) or not (0)");
  writeStateCount(f, wells ? 1 : 0, "what the wells pumped follows (1) or not (0)");
  writeStateCount(f, static_cast<int>(wellTracers), "tracers of the wells' water that follow");
  if (soilGivesBaseflow_)
    writeModelCellArray(kGivenCells, 1, [&](std::size_t i, std::size_t) { return givenSinceSolve_[i]; });
  if (wells) writeModelCellArray(kPumpedCells, 1, [&](std::size_t i, std::size_t) { return pumpedSinceSolve_[i]; });
  if (wellTracers > 0)
    writeModelCellArray(kWellTracerCells, wellTracers,
                        [&](std::size_t i, std::size_t t) { return wellTracerSinceSolve_[t + 1][i]; });
}

void gwflowclass::readSoilStepsBlock(std::FILE* f) {
  // A run that starts where a step starts has nothing of a step before.
  if (!active || readGridFlag != 1 || soilStepsPerStep_ < 2) return;
  std::ostream& os = console();
  const bool insideStep = handedPasses_ < soilStepsPerStep_;
  // Needed only where the run starts inside a step of the aquifer.
  if (!insideStep ? !seekStateBlock(f, kStepsBlock)
                  : !openStateBlock(os, f,
                                    {kStepsBlock, objectName, MissingStateBlock::StartAnew,
                                     "the run starts inside a time step of " + objectName +
                                         ", whose first solve takes only the soil steps of this run"}))
    return;
  const std::string of = std::string(" of [") + kStepsBlock + "]";
  readStateCount(os, f, "soil steps per step" + of, soilStepsPerStep_);
  readStateCount(os, f, "rows" + of, nrows);
  readStateCount(os, f, "columns" + of, ncols);
  const auto readNumber = [&](const std::string& label, int least, int most) {
    int v = -1;
    if (!readStateWholeNumber(os, f, label, v) || v < least || v > most) reportStateMismatch(os, label, least, v);
    skipStateLine(f);
    return v;
  };
  const int since = readNumber("soil steps since the last solve" + of, 1, soilStepsPerStep_ - 1);
  const int handed = readNumber("soil steps of the handed baseflow" + of, since + 1, soilStepsPerStep_);
  // The state's step must end where this run's first step ends.
  if (handed - since != handedPasses_)
    reportStateMismatch(os, "soil steps left of the step" + of + " (this run's start)", handedPasses_, handed - since);
  const bool given = readNumber("what the soils gave of the baseflow" + of, 0, 1) == 1;
  const bool wells = readNumber("what the wells pumped" + of, 0, 1) == 1;
  const int wellTracers = readNumber("tracers of the wells' water" + of, 0, tracerCount);
  passesSinceSolve_ = since;
  handedPasses_ = handed;
  const bool keepGiven = !givenSinceSolve_.empty(), keepPumped = !pumpedSinceSolve_.empty();
  if (stateKeepsCellArray(kStepsBlockCells[0]) || stateKeepsCellArray(kStepsBlockCells[1]) ||
      stateKeepsCellArray(kStepsBlockCells[2])) {
    const auto read = [&](const char* name, std::size_t perCell, const Bounds& bounds, auto&& take) {
      readModelCellArray(name, perCell, bounds, MissingStateCells::Refuse, take);
    };
    if (given)
      read(kGivenCells, 1, Bounds::nonNegative(), [&](std::size_t i, std::size_t, double v) {
        if (keepGiven) givenSinceSolve_[i] = v;
      });
    if (wells)
      read(kPumpedCells, 1, Bounds::nonNegative(), [&](std::size_t i, std::size_t, double v) {
        if (keepPumped) pumpedSinceSolve_[i] = v;
      });
    if (wellTracers > 0)
      read(kWellTracerCells, static_cast<std::size_t>(wellTracers), Bounds::any(),
           [&](std::size_t i, std::size_t t, double v) {
             if (t + 1 < wellTracerSinceSolve_.size()) wellTracerSinceSolve_[t + 1][i] = v;
           });
    return;
  }
  // The rows of text of the release before the arrays.
  if (given)
    readModelCellRows(f, kStepsBlock, "baseflow the soils gave since the last solve [m of water]", true,
                      [&](int, int, std::size_t i, double v) {
                        if (keepGiven) givenSinceSolve_[i] = v;
                      });
  if (wells)
    readModelCellRows(f, kStepsBlock, "the wells' water since the last solve [m of water]", true,
                      [&](int, int, std::size_t i, double v) {
                        if (keepPumped) pumpedSinceSolve_[i] = v;
                      });
  for (int t = 1; t <= wellTracers; ++t) {
    const std::size_t k = static_cast<std::size_t>(t);
    const bool keep = k < wellTracerSinceSolve_.size();
    readModelCellRows(f, kStepsBlock,
                      "tracer " + std::to_string(t) + " of the wells' water since the last solve [c m of water]",
                      false, [&](int, int, std::size_t i, double v) {
                        if (keep) wellTracerSinceSolve_[k][i] = v;
                      });
  }
}

// The tracer mass waiting for the soils, every tracer side by side, in the state set.
constexpr const char* kToSoilsCells = "tracers_to_soils";

void gwflowclass::writeTracerBlock(std::FILE* f) {
  if (!keepsTracerForSoils()) return;
  beginStateBlock(f, kTracerBlock);
  writeStateCount(f, tracerCount, "number of tracers");
  writeStateCount(f, nrows, "rows");
  writeStateCount(f, ncols, "columns");
  writeModelCellArray(kToSoilsCells, static_cast<std::size_t>(tracerCount),
                      [&](std::size_t i, std::size_t t) { return gwTracers[t + 1].toSoils[i]; });
}

void gwflowclass::readTracerBlock(std::FILE* f) {
  if (!keepsTracerForSoils()) return;
  std::ostream& os = console();
  if (!openStateBlock(os, f,
                      {kTracerBlock, objectName, MissingStateBlock::StartAnew,
                       "no tracer of the aquifer waits for the soils at the start"}))
    return;
  readStateCount(os, f, "number of tracers of [groundwater_flow_tracers]", tracerCount);
  readStateCount(os, f, "rows of [groundwater_flow_tracers]", nrows);
  readStateCount(os, f, "columns of [groundwater_flow_tracers]", ncols);
  // A mass that left the top layer is negative.
  if (stateKeepsCellArray(kToSoilsCells)) {
    readModelCellArray(kToSoilsCells, static_cast<std::size_t>(tracerCount), Bounds::any(), MissingStateCells::Refuse,
                       [&](std::size_t i, std::size_t t, double v) { gwTracers[t + 1].toSoils[i] = v; });
    return;
  }
  // The entries of text of the release before the arrays: the cells holding mass, one a line.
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
