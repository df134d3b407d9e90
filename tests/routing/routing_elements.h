// Routing elements built as the routing module builds them, for the tests.
#pragma once

#include "routing/routing_description.h"
#include "routing/routing_element.h"
#include "routing_fixture.h"

namespace tarnu::test {

// qmin, qmax [l/s/km2], intervals and sub-intervals of the test tables.
inline constexpr float kTestQmin = 1.0f;
inline constexpr float kTestQmax = 2000.0f;
inline constexpr float kTestIntervals = 20.0f;
inline constexpr int kTestSubIntervals = 4;

// Settings of a basin with two inflows whose run starts on 1 January 2001, for descriptions built alone.
inline RoutingDescriptionSettings descriptionSettings() {
  RoutingDescriptionSettings s;
  s.minSpecDischarge = kTestQmin;
  s.maxSpecDischarge = kTestQmax;
  s.wqIntervals = kTestIntervals;
  s.timeSubIntervals = kTestSubIntervals;
  s.inflowCount = 2;
  s.startDate = ModelDate{0, 1, 1, 2001};
  s.moduleName = "routing_model";
  return s;
}

// The channel of inflow tables: the river channel with its defaults for kh and the slope.
inline ChannelValues inflowChannel() {
  ChannelValues v = riverChannel();
  v.kh = 0.0f;
  v.slope = 0.0f;
  v.channelArea = 25.0f;
  return v;
}

// Element at sub-basin code 10 of a basin of 30: OL from code 24 (position 7),
// SUMTRIB from code 3 joined by 4 and 5, and inflow 2 (column 32), constant 1.5 m3/s.
struct ThreeChannelElement {
  RoutingBasin basin{30, 300.0f};
  routingclass element;

  static RoutingElementContext contextOf(RoutingBasin& b, int tracers) {
    RoutingElementContext c = b.context(10, 60.0f, tracers);
    c.nOL = 1;
    c.nSUMTRIB = 1;
    c.nSubTrib = 2;
    c.nZL = 1;
    return c;
  }

  explicit ThreeChannelElement(int tracers = 0, int observedInitFlag = 0)
      : element(contextOf(basin, tracers)) {
    const int joined[] = {2, 4, 5};
    element.BuildWQTable(1, 24, nullptr, kTestSubIntervals, observedInitFlag, riverChannel(), kTestQmin,
                         kTestQmax, kTestIntervals);
    element.BuildWQTable(2, 3, joined, kTestSubIntervals, observedInitFlag, riverChannel(), kTestQmin,
                         kTestQmax, kTestIntervals);
    element.SetInflow(3, 2, kInflowConstant, "", 0, 1.5f, 0, 2001, 1, 1, 0);
    element.BuildWQTable(3, 2, nullptr, kTestSubIntervals, observedInitFlag, inflowChannel(), kTestQmin,
                         kTestQmax, kTestIntervals);
  }
};

}  // namespace tarnu::test
