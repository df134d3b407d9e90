// Helpers of the interpolation kernel tests.
#pragma once

#include "meteo/interpolation_kernels.h"

namespace tarnu::test {

// Inverse-distance settings as an input holds them after construction.
inline IdwSettings idwSettingsFor(float dataNodata, float weight, float radiusAsRead, float ratio = 1.0f) {
  IdwSettings s;
  s.dataNodata = dataNodata;
  s.idwWeight = weight;
  s.idwWeightMode = idwWeightModeOf(weight);
  s.maxDistance = storedSearchRadius(radiusAsRead, weight);
  s.anisotropyRatio = ratio;
  return s;
}

}  // namespace tarnu::test
