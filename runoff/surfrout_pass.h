// Per-cell kernels of a surface-routing pass: what a cell can send (the clip),
// what moves into and out of it (the move), its storage and tracer
// concentrations after the pass, the hand-over to a river or glacier cell and
// the water surface a later pass would find. Both the general passes and the
// fixed-share passes are made of these, so the two give the same bits.
// Discharges [m3/s], volumes [m3], depths [mm], areas [m2], times [s].
#pragma once

#include <algorithm>

namespace tarnu {

// The sum of a cell's discharges towards its neighbours F[1..8] that are > 0
// [m3/s]; a discharge that is not a number adds nothing.
inline double sendableDischarge(const float* F) {
  double sum = 0.0;
  for (int k = 1; k <= 8; ++k) sum += std::max(0.0f, F[k]);
  return sum;
}

// The share of its discharges a cell can send in a pass without sending more
// than it holds. sendable [m3/s], length [s], storage [mm], area [m2] -> [-] in
// [0, 1], 1 where it holds enough.
inline float passOutflowShare(double sendable, double length, float storage, double area) {
  const double sent = sendable * length;
  const double held = storage / 1000.0 * area;  // [m3]
  return sent > held ? static_cast<float>(std::max(0.0, held) / sent) : 1.0f;
}

// What a sender gives a cell: its discharge this way [m3/s] cut by its share
// [-]; nothing arrives where this is not > 0.
inline double inflowOf(float discharge, float share) { return static_cast<double>(discharge) * share; }

// The rate of tracer mass the inflow q [m3/s] of a concentration conc brings, added to mass.
inline void addTracerInflow(float& mass, double q, float conc) { mass = static_cast<float>(mass + q * conc); }

// The rates of a cell's move: in and sent [m3/s], and the water that leaves
// the model area over the pass [m3].
struct PassMove {
  double in = 0.0;
  double sent = 0.0;
  double lost = 0.0;
};

// An inflow q [m3/s] of inflowOf added to the move; false where nothing arrives.
inline bool addInflow(PassMove& m, double q) {
  if (q <= 0.0) return false;
  m.in += q;
  return true;
}

// One of the cell's own discharges q [m3/s] at its share [-] over a pass of w
// [s]; offArea: its neighbour that way takes nothing.
inline void addOutflow(PassMove& m, double q, double share, bool offArea, double w) {
  if (q <= 0.0) return;
  m.sent += q * share;
  if (offArea) m.lost += q * share * w;
}

// A rate over a pass of w [s]: [m3/s] -> [m3].
inline float overPass(double rate, double w) { return static_cast<float>(rate * w); }
// A tracer's mass rate over a pass of w [s], as the storage update takes it.
inline float tracerMassOverPass(float rate, double w) { return static_cast<float>(rate * w * 1000.0); }

// A volume over the cell [m3] as a depth [mm]; area [m2].
inline double depthOf(float volume, double area) { return volume * 1000.0 / area; }

// A storage [mm] as the water depth [m].
inline float depthInMetres(double storage) { return static_cast<float>(storage / 1000.0); }

// A tracer's content of the cell after a pass, before it is divided by the new
// storage: concAtStart times storage [mm], plus the mass that came, less what
// leaving [mm] took at the start concentration; area [m2].
inline float tracerContentAfterPass(double concAtStart, double storage, float mass, double area, double leaving) {
  return static_cast<float>(concAtStart * storage + (mass / area - concAtStart * leaving));
}

// The storage after a pass [mm], never negative: what in and leaving [mm]
// leave of storage; a deficit (float rounding only, outflows are cut to the
// storage before they are sent) comes off leaving.
inline double storageAfterPass(double storage, double in, double& leaving) {
  double s = storage + in - leaving;
  if (s < 0.0) {
    leaving += s;
    s = 0.0;
  }
  return s;
}

// A tracer's concentration from its content and the storage [mm]; none in a dry cell.
inline float concentrationOf(float content, double storage) {
  return storage > 0.0 ? static_cast<float>(content / storage) : 0.0f;
}

// A river or glacier cell hands the storage [mm] it is left with to its direct
// flow [mm], and each tracer's mass with it (handOverTracer, then concentration 0).
inline void handOverWater(float& directflow, double storage) {
  directflow = static_cast<float>(directflow + storage);
}
inline void handOverTracer(float& directflowConc, float& conc, double storage) {
  directflowConc = static_cast<float>(directflowConc + conc * storage);
  conc = 0.0f;
}

// The water surface [m] over the elevation dem [m] of a cell holding storage [mm].
inline float waterSurface(float dem, float storage) { return dem + storage / 1000.0f; }

}  // namespace tarnu
