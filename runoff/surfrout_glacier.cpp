// Surface routing: the hand-over of glacier sub-basins, whose runoff comes from
// the snow module's glacier stores and the surface water their glacier cells took.
#include "runoff/surfrout.h"

namespace tarnu {

float surfaceroutingclass::glacierRunoff(std::size_t j) const {
  return static_cast<float>((*glacierQg)[0][j] + glacierSurfaceRunoff(j));
}

float surfaceroutingclass::glacierRunoffConc(int t, std::size_t j) const {
  const double stores = (*glacierQg)[0][j], surface = glacierSurfaceRunoff(j);
  const double mass = subbasinWeight_[j] > 0.0 ? glacierSurfaceMass_[static_cast<std::size_t>(t)][j] / subbasinWeight_[j] : 0.0;
  return stores + surface > 0.0 ? static_cast<float>((stores * (*glacierQg)[t][j] + mass) / (stores + surface))
                                : (*glacierQg)[t][j];
}

}  // namespace tarnu
