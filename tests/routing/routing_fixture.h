// A small basin for routing-element tests: zone ranking, area table and pool.
#pragma once

#include <cstdint>
#include <sstream>
#include <vector>

#include "framework/gridpool.h"
#include "framework/types.h"
#include "routing/routing_element.h"
#include "routing/routing_tables.h"

namespace tarnu::test {

// N sub-basins whose ranking reverses their codes: code c stands at
// position N + 1 - c, so a file named by position differs from one named by code.
struct RoutingBasin {
  int N;
  std::vector<std::int32_t> zoneCodeIndex;
  std::vector<ZoneRecord> zoneTable;
  AbfrelTable abfrel;
  GridPool pool;
  std::ostringstream out;
  int err = -1;

  RoutingBasin(int subbasins, float totalAreaKm2) : N(subbasins) {
    zoneCodeIndex.assign(static_cast<std::size_t>(N) + 1, 0);
    zoneTable.resize(static_cast<std::size_t>(N) + 1);
    abfrel.areaFraction.assign(static_cast<std::size_t>(N) + 1, 1.0f / static_cast<float>(N));
    abfrel.outletFactor.assign(static_cast<std::size_t>(N) + 1, 1.0f);
    abfrel.areaFraction[0] = totalAreaKm2;
    for (int code = 1; code <= N; ++code) zoneCodeIndex[static_cast<std::size_t>(code)] = N + 1 - code;
  }

  int index(int code) const { return zoneCodeIndex[static_cast<std::size_t>(code)]; }

  // Context of an element at tgCode with the routing step dt [min]; counts are set by the caller.
  RoutingElementContext context(int tgCode, float dt = 60.0f, int tracers = 0) {
    RoutingElementContext c;
    c.err = &err;
    c.out = &out;
    c.controlFilePath = "routing.cntrl";
    c.dt = dt;
    c.subbasinCount = N;
    c.tgArea = 1.0;
    c.tgFactor = 1.0;
    c.tgCode = tgCode;
    c.abfrel = &abfrel;
    c.zoneCodeIndex = zoneCodeIndex.data();
    c.tracerCount = tracers;
    c.gridPool = &pool;
    c.zoneTable = zoneTable.data();
    c.maxZoneCode = N;
    return c;
  }
};

// A channel with a flood plain that the larger discharges of the table reach.
inline ChannelValues riverChannel() {
  ChannelValues v;
  v.kh = 2.0f;
  v.kv = 4.0f;
  v.widthMain = 8.0f;
  v.widthFlood = 30.0f;
  v.depthMain = 1.2f;
  v.manningMain = 30.0f;
  v.manningFlood = 20.0f;
  v.slope = 0.002f;
  v.channelLength = 5000.0f;
  v.channelArea = 40.0f;
  return v;
}

}  // namespace tarnu::test
