// Kernels of the routing step: the two linear storages of a sub-channel, the
// decay of a tracer over a translation, and the mixing of concentrations.
#pragma once

#include <cmath>

namespace tarnu {

// Outflow of the two parallel linear storages (main channel, flood plain) of
// one sub-channel in one time sub-interval [mm per step]. x: the water that
// enters in this sub-interval, previous: the outflow of the same sub-interval
// one step before [mm per step]; floodShare, previousFloodShare: the
// flood-plain part of the flow now and one step before [-]; eh, ev: the
// storage factors exp(-1/kh), exp(-1/kv) [-]. Each factor acts once per
// model step on the slot of a sub-interval.
inline double linearStoresOutflow(double x, double previous, double floodShare, double previousFloodShare,
                                  double eh, double ev) {
  return x * (1.0 - floodShare) * (1.0 - eh) + eh * previous * (1.0 - previousFloodShare) +
         x * floodShare * (1.0 - ev) + ev * previous * previousFloodShare;
}

// Share of a tracer left after a translation of d sub-intervals of a step of
// dt [min] split into S sub-intervals, half-life halfTime [d]; 0 when the
// half-life is not positive (the queue then holds no concentration).
inline double translationDecayFactor(int d, double dt, int S, double halfTime) {
  if (halfTime <= 0.0) return 0.0;
  return std::exp(-(d * dt / S / 60.0 / 24.0) / (1.442695041111 * halfTime));
}

// Concentration of a mixture of amount c at concentration a and amount d at
// concentration b; 0 when |c| + |d| is 0.
inline double mixedConcentration(double a, double b, double c, double d) {
  const double w = std::fabs(c) + std::fabs(d);
  return w == 0.0 ? 0.0 : (a * std::fabs(c) + b * std::fabs(d)) / w;
}

}  // namespace tarnu
