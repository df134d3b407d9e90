// Kernels of the routing step: the two linear storages of a sub-channel, the
// re-binning of a translation queue whose delay changes, the decay of a
// tracer over a translation, and the mixing of concentrations.
#pragma once

#include <algorithm>
#include <cmath>

namespace tarnu {

// Outflow of the two parallel linear storages (main channel, flood plain) of
// one sub-channel in one time sub-interval [mm per step]. x: the water that
// enters in this sub-interval, previous: the outflow of the same sub-interval
// one step before [mm per step]; floodShare, previousFloodShare: the
// flood-plain part of the flow now and one step before [-]; eh, ev: the
// storage factors exp(-dt/kh), exp(-dt/kv) [-] of the step dt. Each factor
// acts once per model step on the slot of a sub-interval.
inline double linearStoresOutflow(double x, double previous, double floodShare, double previousFloodShare,
                                  double eh, double ev) {
  return x * (1.0 - floodShare) * (1.0 - eh) + eh * previous * (1.0 - previousFloodShare) +
         x * floodShare * (1.0 - ev) + ev * previous * previousFloodShare;
}

// One step of a single linear storage: it holds `held` and receives `inflow`
// in the step [mm per step], and gives (1 - e) of both; e = exp(-dt/k) [-].
// What it keeps is e times both, so held + inflow = outflow + kept exactly.
inline double linearStoreOutflow(double held, double inflow, double e) { return (1.0 - e) * (held + inflow); }

// Water of a single linear storage of factor e [-] whose outflow in the step
// before was `outflow` [mm per step]: e / (1 - e) times it, 0 when e >= 1
// (a storage that never empties tells nothing from its outflow).
inline double linearStoreWater(double outflow, double e) { return e >= 1.0 ? 0.0 : e / (1.0 - e) * outflow; }

// The float value of `amount` / `per` that leaves a store (per > 0; per = 1
// for water, the outflow for a concentration): the nearest one, and the store,
// which holds what is left once `amount` has gone, keeps what the rounding
// leaves, amount - per * value. Where that would take the store below 0 (a
// store that empties in every step holds next to nothing, and the queue's own
// rounding may have taken a little of it), the value is the largest float that
// the store can give instead, and the store keeps the difference until the
// next step.
inline float valueKeepingStore(double amount, double per, double& store) {
  float value = static_cast<float>(amount / per);
  if (value > 0.0f && store - (per * value - amount) < 0.0) {
    value = std::min(value, static_cast<float>(std::max(0.0, (amount + store) / per)));
    while (value > 0.0f && per * value > amount + store) value = std::nextafter(value, 0.0f);
  }
  store -= per * value - amount;
  return value;
}

// The float concentration of `mass` [mm per step times concentration] in
// `water` [mm per step] (water > 0) that a queue slot keeps: the nearest one,
// or, where water times it would hold more than `mass`, the next one towards
// 0. What the rounding leaves, mass - water * value, then has the sign of
// `mass`, so that the store which takes it (one that may hold none of the
// substance yet) never goes below 0 on its account.
inline float concentrationWithin(double mass, float water) {
  float value = static_cast<float>(mass / water);
  // A float times a float is exact in a double.
  while (std::fabs(static_cast<double>(water) * value) > std::fabs(mass)) value = std::nextafter(value, 0.0f);
  return value;
}

// Spreads the m values of `from` in order over a length of `width` slots
// (width > 0), keeping their sum: each value of `from` stands evenly over its
// own slot, and to[j] takes what lies between j m / width and (j + 1) m /
// width of them. ceil(width) values are written; a last slot that the length
// covers only in part takes as much less, and it takes the rest, so that no
// rounding is lost. m >= 1; the arrays do not overlap.
inline void spreadOverSlots(const double* from, int m, double* to, double width) {
  const int n = static_cast<int>(std::ceil(width));
  const double share = static_cast<double>(m) / width;  // of one target slot [source slots]
  int i = 0;
  double used = 0.0;  // part of from[i] given away already [-]
  for (int j = 0; j < n; ++j) {
    double sum = 0.0;
    if (j == n - 1) {
      if (i < m) sum += (1.0 - used) * from[i];
      for (int r = i + 1; r < m; ++r) sum += from[r];
    } else {
      double need = share;
      while (need > 0.0 && i < m) {
        const double left = 1.0 - used;
        if (need >= left) {
          sum += left * from[i];
          need -= left;
          ++i;
          used = 0.0;
        } else {
          sum += need * from[i];
          used += need;
          need = 0.0;
        }
      }
    }
    to[j] = sum;
  }
}

// Share of a tracer left after d sub-intervals (not always whole ones) of a
// step of dt [min] split into S sub-intervals, half-life halfTime [d]:
// exp(-ln 2 d dt / S / halfTime); 0 when the half-life is not positive (the
// queue then holds no concentration).
inline double translationDecayFactor(double d, double dt, int S, double halfTime) {
  if (halfTime <= 0.0) return 0.0;
  return std::exp(-(d * dt / S / 60.0 / 24.0) / (1.442695041111 * halfTime));
}

// Concentration of a mixture of amount c at concentration a and amount d at
// concentration b; 0 when |c| + |d| is 0.
inline double mixedConcentration(double a, double b, double c, double d) {
  const double w = std::fabs(c) + std::fabs(d);
  return w == 0.0 ? 0.0 : (a * std::fabs(c) + b * std::fabs(d)) / w;
}

// What a take of `demand` [mm per step, a mean over the step] gets out of the
// flows q[1..S] of a step's S sub-intervals [mm per step], none of them left
// below 0: take[1..S] what each gives. Where every sub-interval holds the
// demand each gives it; otherwise those that hold less give all they hold and
// the others share the rest evenly, up to everything the step carries.
// Returns the mean taken [mm per step]; the demand less it is the shortfall.
inline double shareOfTake(const float* q, int S, double demand, double* take) {
  double held = 0.0;
  for (int l = 1; l <= S; ++l) held += std::max(0.0, static_cast<double>(q[l]));
  for (int l = 1; l <= S; ++l) take[l] = 0.0;
  if (!(demand > 0.0) || !(held > 0.0)) return 0.0;
  if (held <= demand * S) {
    for (int l = 1; l <= S; ++l) take[l] = std::max(0.0, static_cast<double>(q[l]));
    return held / S;
  }
  bool each = true;
  for (int l = 1; l <= S; ++l) each = each && static_cast<double>(q[l]) >= demand;
  if (each) {
    for (int l = 1; l <= S; ++l) take[l] = demand;
    return demand;
  }
  // The even share x of those not yet emptied, raised as others empty; the
  // flows that hold at most x give all (marked by take[l] >= 0 below).
  for (int l = 1; l <= S; ++l) take[l] = -1.0;
  double rest = demand * S;
  int open = S;
  for (bool emptied = true; emptied && open > 0;) {
    emptied = false;
    const double x = rest / open;
    for (int l = 1; l <= S; ++l) {
      if (take[l] >= 0.0) continue;
      const double v = std::max(0.0, static_cast<double>(q[l]));
      if (v < x) {
        take[l] = v;
        rest -= v;
        --open;
        emptied = true;
      }
    }
  }
  const double x = open > 0 ? rest / open : 0.0;
  for (int l = 1; l <= S; ++l)
    if (take[l] < 0.0) take[l] = x;
  return demand;
}

// Concentration of a flow of `water` [mm per step] at `concentration` once
// `taken` [mm per step] has left it at `price`: the concentration a
// neighbouring module gave the water it took (the soils and the sprinklers
// price river water at what routing offered them a step before), so that
// the substance the flow loses is what the taker got. Where what is left
// cannot hold what is left of the substance (no water, or less substance
// than was taken) the flow keeps concentration 0 and `unheld` [mm per step
// times concentration] gets the substance it would have had.
inline double concentrationAfterTaking(double water, double concentration, double taken, double price,
                                       double& unheld) {
  if (taken == 0.0) return concentration;
  const double left = water - taken;
  const double mass = water * concentration - taken * price;
  if (left > 0.0 && mass >= 0.0) return mass / left;
  unheld += mass;
  return 0.0;
}

}  // namespace tarnu
