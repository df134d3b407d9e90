// A small basin for the irrigation module: two sub-basins of a 3 x 3 raster
// (the last column is sub-basin 2, total area 100 km2), the grids the module
// takes, an irrigation table made per test, routing's available-water tables
// and a writer of "[irrigation]".
#pragma once

#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "control/irrigation_table.h"
#include "routing/routing_tables.h"
#include "runoff/irrigate.h"
#include "support/pool_basin.h"

namespace tarnu::test {

struct IrrigationSection {
  std::string active = "1";
  std::string minutes = "60";
  std::string groundwaterStat = "irgw.sta 0";
  std::string surfaceStat = "irsw.sta 0";
};

// A type with one event per (month, day, amount [mm/day]).
inline IrrigationType irrigationType(int method, int origin,
                                     const std::vector<std::tuple<int, int, double>>& events = {}) {
  IrrigationType t;
  t.method = method;
  t.origin = origin;
  t.eventCount = static_cast<int>(events.size());
  t.eventMonth.assign(1, 0);
  t.eventDay.assign(1, 0);
  t.eventAmount.assign(1, 0.0);
  for (const auto& [m, d, a] : events) {
    t.eventMonth.push_back(m);
    t.eventDay.push_back(d);
    t.eventAmount.push_back(a);
  }
  return t;
}

class IrrigationBasin : public PoolBasin {
protected:
  static constexpr double kTotalArea = 100.0;  // [km2]

  void SetUp() override {
    setUpRaster(300.0f);
    zoneTable[0].areaFraction = kTotalArea;
    for (const char* name : {"precipitation", "irrigation_codes", "Max_Pumping", "irrigation_amounts",
                             "theta_root_zone", "SBLOW_grid", "SBHIGH_grid", "root_depth1"})
      add(name, 0.0f);
    fill("Max_Pumping", 1000.0f);
    maxirrig = FloatMatrix::allocate(out, 0, 2, "");
    fromReservoirs = FloatMatrix::allocate(out, 0, 2, "");
    targets.tributaryList.assign(5, 0);
    targets.targetSubbasin.assign(3, 0);
    targets.routingElement.assign(3, 0);
    abfrel.areaFraction = {static_cast<float>(kTotalArea), 0.5f, 0.5f};
    abfrel.outletFactor = {1.0f, 1.0f, 1.0f};
  }

  // Types 1..n of the table; row 0 holds their number.
  void setTypes(const std::vector<IrrigationType>& types) {
    table.assign(1, IrrigationType{});
    table[0].code = static_cast<int>(types.size());
    for (const IrrigationType& t : types) table.push_back(t);
  }

  std::string sectionText(const IrrigationSection& s) const {
    std::ostringstream t;
    t << "[irrigation]\n" << s.active << "\n" << s.minutes << "\n";
    // An empty line value leaves the line out.
    for (const std::string* v : {&s.groundwaterStat, &s.surfaceStat})
      if (!v->empty()) t << stat(*v) << "\n";
    return t.str();
  }

  std::unique_ptr<irrigationclass> build(const std::string& control, int& err) {
    ModuleContext c = context(control, "irrigation", err);
    return std::make_unique<irrigationclass>(c, table.empty() ? nullptr : table.data());
  }

  // Built and linked to the tables of this basin.
  std::unique_ptr<irrigationclass> buildOk(const IrrigationSection& s = {}) {
    int err = 0;
    auto m = build(sectionText(s), err);
    EXPECT_EQ(err, 0) << out.str();
    m->SetMaxirrig(&maxirrig, &fromReservoirs);
    m->SetRoutingTargets(&targets);
    m->SetAbfrel(&abfrel);
    return m;
  }

  // Hour h of 1 January 2001.
  static void step(irrigationclass& m, int h = 0) { m.RunTimeStep(h, 1, 1, 2001); }

  std::vector<IrrigationType> table;
  DischargeTable maxirrig;
  DischargeTable fromReservoirs;
  RoutingTargets targets;
  AbfrelTable abfrel;
};

}  // namespace tarnu::test
