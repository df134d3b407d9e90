// The surface routing's blocks of the state file: per tracer row and
// sub-basin the flow-travel-time zones with the water travelling in them and
// the outflows of the two single linear storages, which no grid holds; and
// the velocities towards the eight neighbours of every cell that had water,
// from which the first pass of the next step starts its friction iterations
// (and takes its sub-step). A state file without the velocities starts them
// at 0, as before, and says so.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>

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

std::string where(const char* what, int t, int j, int k = -1) {
  std::string s = std::string(what) + "[" + std::to_string(t) + "][" + std::to_string(j) + "]";
  if (k >= 0) s += "[" + std::to_string(k) + "]";
  return s;
}

}  // namespace

void surfaceroutingclass::WriteStateBlock(std::FILE* f) const {
  writeZonesBlock(f);
  writeVelocityBlock(f);
}

bool surfaceroutingclass::hasVelocities(int r, int c) const {
  const float* v = velocityStack.values[r][c];
  for (int k = 1; k <= 8; ++k)
    if (v[k] != 0.0f) return true;
  return false;
}

void surfaceroutingclass::writeVelocityBlock(std::FILE* f) const {
  if (!active || !velocityStack.values) return;
  int cells = 0;
  for (int r = 1; r <= nrows; ++r)
    for (int c = 1; c <= ncols; ++c) cells += isModelCell(r, c) && hasVelocities(r, c) ? 1 : 0;
  beginStateBlock(f, kVelocityBlock);
  writeStateCount(f, nrows, "rows");
  writeStateCount(f, ncols, "columns");
  writeStateCount(f, cells, "cells with a velocity");
  for (int r = 1; r <= nrows; ++r)
    for (int c = 1; c <= ncols; ++c) {
      if (!isModelCell(r, c) || !hasVelocities(r, c)) continue;
      std::fprintf(f, "%d %d ", r, c);
      const float* v = velocityStack.values[r][c];
      for (int k = 1; k <= 8; ++k) writeStateNumber(f, v[k]);
      std::fprintf(f, "%s\n", kVelocityLabel);
    }
}

void surfaceroutingclass::readVelocityBlock(std::FILE* f) {
  if (!active || readGridFlag != 1 || !velocityStack.values) return;
  std::ostream& os = console();
  if (!seekStateBlock(f, kVelocityBlock)) {
    os << "WARNING --> in modul " << objectName << ": the storage content file holds no [" << kVelocityBlock
       << "]: the overland flow's velocities start at 0\n";
    return;
  }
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
  if (!active || maxzeit.empty() || !seekStateBlock(f, kBlock)) return;
  std::ostream& os = console();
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
