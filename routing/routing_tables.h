// Tables of the routing module that its routing elements read and write.
#pragma once

#include <cstddef>
#include <vector>

#include "framework/hydro_types.h"
#include "framework/memory_handling.h"

namespace tarnu {

// Areas routed to each sub-basin (named "abfrel" in irrigation's messages).
struct AbfrelTable {
  // [0] total area of the basin [km2]; [i] area fraction of sub-basin i [-],
  // replaced for a routing outlet by the sum of the fractions its element routes.
  std::vector<float> areaFraction;
  // [i] 1.0, for a routing outlet the element's outlet factor [-].
  std::vector<float> outletFactor;
};

// Area over which sub-basin i's column of the routed tables holds its mm
// [km2]: its share of the basin, for a routing outlet all its element routes,
// over the outlet factor. What moves between that column and the land
// (seepage, sprinklers, a river's debt) is turned into m3 over this area.
inline double routedAreaOf(const AbfrelTable& a, int i) {
  const std::size_t is = static_cast<std::size_t>(i);
  return static_cast<double>(a.areaFraction[0]) * a.areaFraction[is] / a.outletFactor[is];
}

// Where the routing network takes each sub-basin (named "routing-target" in
// irrigation's messages). Indexes are positions in the zone ranking.
struct RoutingTargets {
  // [1..] every tributary sub-basin in reading order (the first code of each
  // OL and SUMTRIB entry, then the '&' codes of a SUMTRIB entry), then 0s; 2N+1 entries.
  std::vector<int> tributaryList;
  // [i] the TG sub-basin a tributary flows into; 0 for none.
  std::vector<int> targetSubbasin;
  // [i] the routing element (1-based, description order) of a TG sub-basin; 0 elsewhere.
  std::vector<int> routingElement;
};

// Translation queue of every channel: [tracer 0..T][column 0..N+ZL], each
// queue allocated by the element whose channel starts at that column and
// holding values at positions 1..subIntervals + storageElements.
using FlowArrays = std::vector<std::vector<std::vector<float>>>;

// The routed table per time sub-interval: [tracer 0..T][sub-interval 0..S][column 0..N+ZL].
using SubIntervalTable = FloatMatrix3D;

}  // namespace tarnu
