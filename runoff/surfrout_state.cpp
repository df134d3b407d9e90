// The surface routing's state beyond its grids: in the state file, per tracer
// row and sub-basin, the flow-travel-time zones with the water travelling in
// them and the outflows of the two single linear storages; in the state set,
// the velocities towards the eight neighbours of every cell, from which the
// first pass of the next step starts its friction iterations (and takes its
// sub-step). A state of the release before holds them as a text block; a
// state with neither starts them at 0, as before, and says so.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "framework/state_block.h"
#include "framework/state_file.h"
#include "runoff/surfrout.h"

namespace tarnu {

namespace {

constexpr const char* kBlock = "SurfaceRoutingModel";
constexpr const char* kVelocityBlock = "SurfaceRoutingModel_velocities";
constexpr const char* kVelocityLabel = "(row, column, velocities towards the 8 neighbours [m/s])";
// Faster than any water runs over land or in a river [m/s].
constexpr double kFastestOverlandFlow = 100.0;
// The array of the state set that holds them, each of 0 or more and not faster than that.
constexpr const char* kVelocityCells = "velocities";
constexpr Bounds kVelocities = Bounds::nonNegative().atMost(kFastestOverlandFlow);

std::string where(const char* what, int t, int j, int k = -1) {
  std::string s = std::string(what) + "[" + std::to_string(t) + "][" + std::to_string(j) + "]";
  if (k >= 0) s += "[" + std::to_string(k) + "]";
  return s;
}

}  // namespace

void surfaceroutingclass::WriteStateBlock(std::FILE* f) {
  writeZonesBlock(f);
  writeVelocityBlock();
}

// The velocities of every cell side by side, row by row, as the floats they
// are; a row at a time, as the whole array would take 32 bytes a cell besides.
void surfaceroutingclass::writeVelocityBlock() {
  if (!active || !velocityStack.values) return;
  writeStateCellRows(kVelocityCells, 8, [&](int r, std::span<float> row) {
    std::fill(row.begin(), row.end(), 0.0f);
    for (int c = 1; c <= ncols; ++c)
      if (isModelCell(r, c))
        std::copy(velocityStack.values[r][c] + 1, velocityStack.values[r][c] + 9,
                  &row[static_cast<std::size_t>(c - 1) * 8]);
  });
}

void surfaceroutingclass::readVelocityBlock(std::FILE* f) {
  if (!active || readGridFlag != 1 || !velocityStack.values) return;
  if (!stateKeepsCellArray(kVelocityCells)) {
    readVelocityText(f);
    return;
  }
  std::vector<float> values(static_cast<std::size_t>(nrows) * static_cast<std::size_t>(ncols) * 8);
  readStateCellArray(kVelocityCells, 8, std::span<float>(values), kVelocities, MissingStateCells::Refuse);
  std::size_t k = 0;
  for (int r = 1; r <= nrows; ++r)
    for (int c = 1; c <= ncols; ++c, k += 8)
      if (isModelCell(r, c)) std::copy(&values[k], &values[k] + 8, velocityStack.values[r][c] + 1);
}

void surfaceroutingclass::readVelocityText(std::FILE* f) {
  std::ostream& os = console();
  if (!openStateBlock(os, f,
                      {kVelocityBlock, objectName, MissingStateBlock::StartAnew,
                       "the overland flow's velocities start at 0"}))
    return;
  const std::string of = std::string(" of [") + kVelocityBlock + "]";
  readStateCount(os, f, "rows" + of, nrows);
  readStateCount(os, f, "columns" + of, ncols);
  int cells = -1;
  const std::string count = "cells with a velocity" + of;
  if (!readStateWholeNumber(os, f, count, cells) || cells < 0) reportStateMismatch(os, count, 0, cells);
  skipStateLine(f);
  for (int k = 0; k < cells; ++k) {
    const std::string at = "cell " + std::to_string(k + 1) + of;
    int r = 0, c = 0;
    if (!readStateWholeNumber(os, f, at + " (row)", r) || !readStateWholeNumber(os, f, at + " (column)", c))
      reportStateMismatch(os, at + " (values in the row)", 10, 0);
    // The cell must be one of this run's model cells.
    if (r < 1 || r > nrows) reportStateMismatch(os, at + " (row)", nrows, r);
    if (c < 1 || c > ncols || !isModelCell(r, c)) reportStateMismatch(os, at + " (column of a model cell)", ncols, c);
    std::array<double, 8> v{};
    readStateRow(os, f, at, v, true, kFastestOverlandFlow);
    float* stack = velocityStack.values[r][c];
    for (int i = 1; i <= 8; ++i) stack[i] = static_cast<float>(v[static_cast<std::size_t>(i) - 1]);
  }
}

void surfaceroutingclass::writeZonesBlock(std::FILE* f) const {
  if (!active || maxzeit.empty()) return;
  beginStateBlock(f, kBlock);
  writeStateCount(f, zoneCount, "number of subbasins");
  writeStateCount(f, tracerCount, "number of tracers");
  for (int t = 0; t <= tracerCount; ++t)
    for (int j = 1; j <= zoneCount; ++j) {
      const auto ut = static_cast<std::size_t>(t), uj = static_cast<std::size_t>(j);
      const int zones = static_cast<int>(maxzeit[uj]);
      writeStateCount(f, zones, where("zones of subbasin", t, j));
      for (int k = 1; k <= zones; ++k)
        for (const FlowTimeZones* a : {&zoneFZT_QD, &zoneFZT_QI}) {
          const FlowTimeZone& z = (*a)[ut][uj][static_cast<std::size_t>(k)];
          const std::array<double, 5> row{z.n, z.sx, z.zonenwert, z.rel, z.RelCellSum};
          writeStateRow(f, row, where(a == &zoneFZT_QD ? "zoneFZT_QD" : "zoneFZT_QI", t, j, k) +
                                    ".n/.sx/.zonenwert/.rel/.RelCellSum");
        }
      const std::array<double, 2> stores{QDd[t][j], QIi[t][j]};
      writeStateRow(f, stores, where("QDd and QIi", t, j));
    }
}

void surfaceroutingclass::ReadStateBlock(std::FILE* f) {
  readZonesBlock(f);
  readVelocityBlock(f);
}

void surfaceroutingclass::readZonesBlock(std::FILE* f) {
  if (!active || maxzeit.empty()) return;
  std::ostream& os = console();
  if (!openStateBlock(os, f,
                      {kBlock, objectName, MissingStateBlock::StartAnew,
                       "the water travelling in its zones and its linear storages start as at a first start"}))
    return;
  readStateCount(os, f, "number of subbasins of [SurfaceRoutingModel]", zoneCount);
  readStateCount(os, f, "number of tracers of [SurfaceRoutingModel]", tracerCount);
  for (int t = 0; t <= tracerCount; ++t)
    for (int j = 1; j <= zoneCount; ++j) {
      const auto ut = static_cast<std::size_t>(t), uj = static_cast<std::size_t>(j);
      const int zones = static_cast<int>(maxzeit[uj]);
      readStateCount(os, f, where("zones of subbasin", t, j), zones);
      // A tracer's sx carries its concentration, which may lie below 0.
      const bool water = t == 0;
      for (int k = 1; k <= zones; ++k)
        for (FlowTimeZones* a : {&zoneFZT_QD, &zoneFZT_QI}) {
          FlowTimeZone& z = (*a)[ut][uj][static_cast<std::size_t>(k)];
          const std::string label = where(a == &zoneFZT_QD ? "zoneFZT_QD" : "zoneFZT_QI", t, j, k);
          std::array<double, 5> row{};
          readStateRow(os, f, label, row, false, HUGE_VAL);
          for (double v : {row[0], row[2], row[3], row[4]}) checkStateValue(os, label, v, true);
          const double most = water ? kMostSubbasinStoreWater * std::max(1.0, row[4]) : HUGE_VAL;
          checkStateValue(os, label + ".sx", row[1], water, most);
          // The zones are those of this run's travel times.
          if (row[2] != z.zonenwert) reportStateMismatch(os, label + ".zonenwert", z.zonenwert, row[2]);
          if (std::fabs(row[3] - z.rel) > 1e-6) reportStateMismatch(os, label + ".rel", z.rel, row[3]);
          z.n = row[0];
          z.sx = row[1];
          z.RelCellSum = row[4];
        }
      std::array<double, 2> stores{};
      readStateRow(os, f, where("QDd and QIi", t, j), stores, water, water ? kMostSubbasinStoreWater : HUGE_VAL);
      QDd[t][j] = static_cast<float>(stores[0]);
      QIi[t][j] = static_cast<float>(stores[1]);
    }
}

}  // namespace tarnu
