// The surface routing's block of the state file: per tracer row and
// sub-basin the flow-travel-time zones with the water travelling in them and
// the outflows of the two single linear storages, which no grid holds.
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

std::string where(const char* what, int t, int j, int k = -1) {
  std::string s = std::string(what) + "[" + std::to_string(t) + "][" + std::to_string(j) + "]";
  if (k >= 0) s += "[" + std::to_string(k) + "]";
  return s;
}

}  // namespace

void surfaceroutingclass::WriteStateBlock(std::FILE* f) const {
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
