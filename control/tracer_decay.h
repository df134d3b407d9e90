// Decay of a radioactive tracer in a store over one step, each part of its
// mass for the time the store held it: what was there at the start the whole
// step, what the step's fluxes brought (less what they took, both spread
// evenly over the step) on average about half of it. A store that decayed
// its whole content by the step's factor would make a step's input decay a
// whole step, and longer steps would decay more of the same weather.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace tarnu {

// Share of a mass arriving evenly over a step that is left at the step's end:
// the step's factor f = exp(-k dt) [-] integrated over the time each part is
// held, (1 - f) / (k dt). f in (0, 1]; 1 gives 1, 0 or below gives 0. -> [-]
inline double evenArrivalDecayShare(double stepFactor) {
  if (!(stepFactor > 0.0)) return 0.0;
  if (stepFactor >= 1.0) return 1.0;
  const double kdt = -std::log(stepFactor);
  // (1 - f) / kdt without the cancellation of 1 - f for a factor near 1.
  return kdt < 1e-8 ? 1.0 - 0.5 * kdt : -std::expm1(-kdt) / kdt;
}

// Content of a store at a step's end [mass]: `held` at the step's start, and
// `undecayed` what the step's fluxes left it with before any decay. The held
// mass decays by the step's factor f, the change (undecayed - held) by
// evenArrivalDecayShare(f). A store the step's fluxes emptied keeps nothing,
// and one whose outflows took more than it kept after decay keeps 0: the
// result lies between 0 and `undecayed` for masses of one sign.
// `arrivalShare` is evenArrivalDecayShare(stepFactor), which a module whose
// factor stays the same over the run works out once.
inline double decayedOverStep(double held, double undecayed, double stepFactor, double arrivalShare) {
  if (stepFactor >= 1.0) return undecayed;
  const double left = held * stepFactor + (undecayed - held) * arrivalShare;
  if (undecayed >= 0.0) return std::clamp(left, 0.0, undecayed);
  return std::clamp(left, undecayed, 0.0);
}
inline double decayedOverStep(double held, double undecayed, double stepFactor) {
  return decayedOverStep(held, undecayed, stepFactor, evenArrivalDecayShare(stepFactor));
}

}  // namespace tarnu

namespace tarnu {

// Mass a single linear storage loses to decay over one step [mass]: `held` its
// content at the step's start, `inflow` what the step brought, `a` [-] the
// share of its content it keeps over the step (exp(-dt / k)), f the step's
// factor. Well mixed, it keeps the share a of both to the step's end and lets
// the rest go evenly: the held mass kept decays the whole step, what arrives
// and is kept from its arrival on (even arrival), what leaves from the held
// mass until it leaves (even departure), what passes straight through not at
// all. a = 0 (no storage) loses nothing.
inline double linearStorageDecayed(double held, double inflow, double a, double stepFactor) {
  if (stepFactor >= 1.0) return 0.0;
  const double s = evenArrivalDecayShare(stepFactor);
  return held * (1.0 - a * stepFactor - (1.0 - a) * s) + inflow * a * (1.0 - s);
}

// Decays the tracer sums `sx` of travel-time zones [from, to] by a factor [-]
// and returns what they lost.
template <class Zone>
double decayZones(std::vector<Zone>& zones, std::size_t from, std::size_t to, double factor) {
  double lost = 0.0;
  for (std::size_t z = from; z <= to && z < zones.size(); ++z) {
    const double before = zones[z].sx;
    zones[z].sx = before * factor;
    lost += before - zones[z].sx;
  }
  return lost;
}

// One step of a sub-basin's travel-time zones (zone 0 unused) at the step's
// decay factor f. Where the step carried the zones on, zone 1 leaves in the
// step and decays until it leaves (the even-arrival share); the zones behind
// decay by f / share, so that with the share they take on leaving each part
// decays by f for every whole step it waited. Otherwise the new water of zones
// 2 and up decays from its arrival. Returns what the zones lost.
template <class Zone>
double decayQueueStep(std::vector<Zone>& zones, double f, bool carried) {
  if (zones.size() < 2) return 0.0;
  const double share = evenArrivalDecayShare(f);
  const std::size_t last = zones.size() - 1;
  if (!carried) return decayZones(zones, 2, last, share);
  return decayZones(zones, 1, 1, share) + decayZones(zones, 2, last, share > 0.0 ? f / share : 0.0);
}

}  // namespace tarnu
