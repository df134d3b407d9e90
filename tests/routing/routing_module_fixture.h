// A routing module built from a control-file text over a small basin with a
// hand-made zone ranking and runoff table, for the tests of the module.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "control/tracer_info.h"
#include "framework/gridpool.h"
#include "framework/statistics_registry.h"
#include "framework/types.h"
#include "routing/abfluss.h"
#include "support/test_support.h"

namespace tarnu::test {

// The channel values of a river entry, in the order of the entry.
inline const std::string kRiverValues =
    "(kh = 2, kv = 4, bm = 8, bf = 30, tm = 1.2, mm = 30, mf = 20, I = 0.002, L = 5000, AE = 50)";

// Rule table of reservoir 1: releases rising with its volume, the same every season.
inline const std::string kReservoirRules =
    "[abstraction_rule_reservoir_1]\n"
    "3 180 365\n"
    "0 0 0\n"
    "20000 2 2\n"
    "400000 30 30\n";

// What the section "[routing_model]" holds besides its descriptions.
struct RoutingSection {
  int active = 1;
  int minutes = 60;
  std::string tables = "1 2000 20 4";  // qmin qmax intervals S
  std::string qstat = "qstat.txt 2001";
  std::string observed = "missing_observed.txt";
  std::vector<std::string> columnPairs;  // "code column"
  int offset = 0;
  std::string descriptions;  // lines, each with its line end
  std::string after = "end of the routing descriptions\n";
  int unit = 0;           // discharge output unit, as the settings read it from "[output_interval]"
  int lakeReadGrids = 0;  // line 5 of "[lake_model]"
  bool routingLast = false;  // the section ends the file

  std::string text() const {
    std::ostringstream t;
    t << "[routing_model]\n" << active << " active\n" << minutes << " minutes\n" << tables << " tables\n"
      << qstat << "\n" << observed << "\n" << columnPairs.size() << " column pairs\n";
    for (const std::string& p : columnPairs) t << p << "\n";
    t << offset << " offset\n" << descriptions << after;
    std::ostringstream o;
    o << "[lake_model]\n0 lakes\n1 init\n0.08 albedo\n0.001 z0\n" << lakeReadGrids << " readgrids\n";
    o << "[output_interval]\n24 console\n0 warnings\n" << unit << " unit\n0 shift\n";
    return routingLast ? o.str() + t.str() : t.str() + o.str();
  }
};

// N sub-basins, code i at position i, area fractions given, total area [km2].
struct RoutingModuleBasin {
  int N;
  std::vector<std::int32_t> zoneCodeIndex;
  std::vector<ZoneRecord> zoneTable;
  GridPool pool;
  StatisticsRegistry registry;
  std::ostringstream out;
  ScratchDir dir{"routmod"};
  DischargeTable Qg;
  std::vector<TracerInfo> tracerTable;
  FloatMatrix lakeGrid;
  ModelDate start{0, 1, 1, 2001};
  int err = -1;

  RoutingModuleBasin(const std::vector<double>& fractions, double totalKm2, int tracers = 0)
      : N(static_cast<int>(fractions.size())) {
    zoneCodeIndex.assign(static_cast<std::size_t>(N) + 1, 0);
    zoneTable.resize(static_cast<std::size_t>(N) + 1);
    zoneTable[0].areaFraction = totalKm2;
    for (int i = 1; i <= N; ++i) {
      zoneCodeIndex[static_cast<std::size_t>(i)] = i;
      zoneTable[static_cast<std::size_t>(i)].code = i;
      zoneTable[static_cast<std::size_t>(i)].areaFraction = fractions[static_cast<std::size_t>(i - 1)];
    }
    Qg = FloatMatrix::allocate(out, tracers, N, "");
    tracerTable.resize(static_cast<std::size_t>(tracers) + 1);
    for (int t = 1; t <= tracers; ++t) tracerTable[static_cast<std::size_t>(t)].name = "cl_";
  }

  // Makes the pool hold "lake_codes", so that "[lake_model]" is read.
  void addLakeGrid() {
    lakeGrid = FloatMatrix::allocate(out, 2, 2, "");
    pool[1].internalName = "lake_codes";
    pool[1].grid = &lakeGrid;
  }

  std::unique_ptr<abflussmodellklasse> build(const RoutingSection& s) {
    const std::string path = dir.file("control.$$$");
    writeFile(path, s.text());
    ModuleContext c;
    c.err = &err;
    c.out = &out;
    c.statisticsRegistry = &registry;
    c.statisticsCapacity = kStatisticsRegistryCapacity;
    c.sectionName = "routing_model";
    c.controlFileCopyPath = path;
    c.gridPool = &pool;
    c.zoneCodeIndex = zoneCodeIndex.data();
    c.zoneTable = zoneTable.data();
    c.zoneCount = N;
    c.maxZoneCode = N;
    c.ncols = 1;
    c.nrows = 1;
    c.endDate = start;
    c.dischargeOutputUnit = s.unit;
    InFolder here(dir.path());
    return std::make_unique<abflussmodellklasse>(c, static_cast<int>(tracerTable.size()) - 1, tracerTable.data());
  }

  // Built, linked to Qg and initialised; the test fails when any of it fails.
  std::unique_ptr<abflussmodellklasse> ready(const RoutingSection& s) {
    auto m = build(s);
    EXPECT_EQ(err, 0) << out.str();
    if (err != 0) return m;
    InFolder here(dir.path());
    m->SetQg(&Qg);
    m->InitRouting();
    m->SetInitialized(1);
    return m;
  }

  // The hourly step k (0-based) of the run that starts at `start`.
  static ModelDate stepDate(int k) { return ModelDate{k % 24, 1 + k / 24, 1, 2001}; }

  void step(abflussmodellklasse& m, int k) {
    InFolder here(dir.path());
    const ModelDate d = stepDate(k);
    m.RunTimeStep(d.hour, d.day, d.month, d.year);
  }

  void release(abflussmodellklasse& m) {
    InFolder here(dir.path());
    m.ReleaseMemory();
  }
};

// What the translation queue and the linear storages of channel c hold, water
// and substance, in mm (times concentration) over the channel's catchment:
// the queue positions behind the step's head up to each sub-channel's end,
// and both storages of every slot; a value holds over one sub-interval.
inline double channelContent(const routingclass& el, int c, int t) {
  const int S = el.subIntervals;
  const WQTable& w = el.wqtab[static_cast<std::size_t>(c)];
  const int J = el.channelColumn(c);
  const std::vector<float>& water = (*el.flowArrays)[0][static_cast<std::size_t>(J)];
  const std::vector<float>& conc = (*el.flowArrays)[static_cast<std::size_t>(t)][static_cast<std::size_t>(J)];
  const int L = w.segmentLength(S);
  double held = 0.0;
  for (int k = 1; k <= static_cast<int>(w.subChannelCount); ++k) {
    for (int p = (k - 1) * L + S + 1; p <= w.subChannelEnd[static_cast<std::size_t>(k)]; ++p)
      held += t == 0 ? water[static_cast<std::size_t>(p)]
                     : static_cast<double>(water[static_cast<std::size_t>(p)]) * conc[static_cast<std::size_t>(p)];
    for (int l = 1; l <= S; ++l) held += w.stores.main[w.stores.at(t, k, l)] + w.stores.flood[w.stores.at(t, k, l)];
  }
  return held / S;
}

// The same over every channel of the module, in mm over the basin.
inline double routingContent(const abflussmodellklasse& m, int t) {
  double sum = 0.0;
  for (std::size_t e = 1; e < m.elements.size(); ++e) {
    const routingclass& el = *m.elements[e];
    for (int c = 1; c <= el.channelCount(); ++c) {
      const int J = el.channelColumn(c);
      // An inflow's channel holds mm over its own catchment, beyond the sub-basins' columns.
      const double share = J <= el.subbasinCount
                               ? m.abfrel.areaFraction[static_cast<std::size_t>(J)]
                               : el.channel[static_cast<std::size_t>(c)].channelArea / m.abfrel.areaFraction[0];
      sum += channelContent(el, c, t) * share;
    }
  }
  return sum;
}

// Water (t = 0) or substance (t = 1) of sub-basin i's runoff in the step [mm (times concentration) over the basin].
inline double runoffOf(const RoutingModuleBasin& b, int i, int t) {
  const double fraction = b.zoneTable[static_cast<std::size_t>(i)].areaFraction;
  const double water = b.Qg[0][i];
  return t == 0 ? water * fraction : water * b.Qg[1][i] * fraction;
}

// What leaves the basin's outlet, sub-basin `outlet`, in the step.
inline double outletOf(const abflussmodellklasse& m, int outlet, int t) {
  const double water = m.routedTable[0][outlet] * static_cast<double>(m.abfrel.areaFraction[static_cast<std::size_t>(outlet)]);
  return t == 0 ? water : water * m.routedTable[t][outlet];
}

}  // namespace tarnu::test
