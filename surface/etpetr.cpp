// Evapotranspiration module: the operations on real evapotranspiration, which
// take the potential rates further once snow and soil have had their steps.
#include "surface/etpetr.h"

namespace tarnu {

// Snow evaporation and the real totals are computed by the snow and soil
// steps of a later build; until then the real grids stay 0.
void verdunstungsmodellklasse::ComputeSnowEvaporation(std::int64_t, std::int64_t, std::int64_t, std::int64_t) {}

void verdunstungsmodellklasse::CollectRealEvapotranspiration(std::int64_t, std::int64_t, std::int64_t,
                                                             std::int64_t) {}

}  // namespace tarnu
