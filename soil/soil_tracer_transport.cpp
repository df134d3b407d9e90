// Solute transport kernels of the soil column (one cell, one sub-step).
#include "soil/soil_tracer_transport.h"

#include <algorithm>
#include <cmath>

#include "control/tracer_decay.h"

namespace tarnu {

namespace {

// Below this water content a layer holds no load to give [-].
constexpr double kDryForLoad = 0.001;

// A layer's outflows [m/s]: bottom (downward), top (upward), interflow, drained baseflow, exfiltration.
struct LayerOutflows {
  double bottom = 0.0, top = 0.0, interflow = 0.0, baseflow = 0.0, exfiltration = 0.0;
  double sum() const { return bottom + top + interflow + baseflow + exfiltration; }
};

LayerOutflows outflowsOf(const TracerWaterTerms& w, int l) {
  LayerOutflows o;
  const double below = static_cast<double>(w.q[l]);
  const double above = static_cast<double>(w.q[l - 1]);
  o.bottom = std::max(-below, 0.0);
  o.top = std::max(above, 0.0);
  o.interflow = std::max(w.interflow[l], 0.0);
  o.baseflow = std::max(w.drained[l], 0.0);
  o.exfiltration = w.sink != nullptr ? std::max(w.sink[l], 0.0) : 0.0;
  return o;
}

// A carried load at most |flux| at maxConc [conc * mm].
double limited(double amount, double flux, double maxConc, double scale) {
  if (maxConc <= 0.0) return amount;
  return std::min(amount, std::fabs(flux) * maxConc * scale);
}

}  // namespace

void tracerOutflowShares(const TracerWaterTerms& w, double* share) {
  for (int l = 1; l <= w.maxLayers; ++l) {
    const double water = w.theta0[l] > 0.0 ? w.theta0[l] * w.thickness[l] / w.dt : 0.0;  // [m/s]
    const double out = outflowsOf(w, l).sum();
    share[l] = out > water && water > 0.0 ? water / out : 1.0;
  }
}

TracerColumnFlows CalcSoilTracerTransport(const TracerWaterTerms& w, const TracerKind& k, const double* share,
                                          float* S, float* start, double& gwConc) {
  const int L = w.maxLayers;
  const double* d = w.thickness;
  const double sc = w.scale;
  TracerColumnFlows flows;
  const double gwStart = gwConc;
  double drained = 0.0;  // left the layers with the drained baseflow [conc * mm]
  for (int l = 0; l <= L; ++l) start[l] = S[l];

  // Load (or amount) per unit of outflow of layer l's own water: a load tracer's
  // C * flux * dt / d, a concentration tracer's conc * flux * scale.
  const auto ownLoad = [&](int l, double flux) {
    if (flux <= 0.0) return 0.0;
    if (k.load) {
      const double t0 = w.theta0[l];
      return t0 > kDryForLoad ? static_cast<double>(start[l]) / t0 * flux * w.dt / d[l] : 0.0;
    }
    return static_cast<double>(start[l]) * flux * sc;
  };

  // Water the saturated zone pushed over the surface: it joins the surface
  // water after the transport, with the saturated zone's tracer. The store's
  // own tracer belongs to the rest of the surface water.
  // (At most what stays at the surface: with a pond part of it may go down again.)
  const double q0 = static_cast<double>(w.q[0]);
  const double leftAtSurface = std::max(w.surfaceWater - std::max(-q0, 0.0) * sc, 0.0);  // direct flow and pond [mm]
  const double surfacedMm = w.filled != nullptr ? std::min(std::max(w.filled[0], 0.0) * sc, leftAtSurface) : 0.0;
  const double ownSurfaceWater = std::max(w.surfaceWater - surfacedMm, 0.0);
  double inTop = 0.0;  // into the current layer through its top (negative: out through it)
  if (q0 < 0.0) {
    const double infiltrationMm = -q0 * sc;
    if (k.load) {
      inTop = ownSurfaceWater > 0.0 ? std::min(infiltrationMm / ownSurfaceWater, 1.0) * static_cast<double>(start[0]) : 0.0;
      inTop = limited(inTop, q0, k.maxConc, sc);
      S[0] = static_cast<float>(static_cast<double>(S[0]) - inTop);
    } else {
      inTop = static_cast<double>(start[0]) * infiltrationMm;
    }
  }

  for (int l = 1; l <= L; ++l) {
    const double f = share[l];
    const LayerOutflows o = outflowsOf(w, l);
    // Concentration of the water above, at which the part of the outflows the
    // layer could not supply is carried; for a load tracer per mm of water.
    double cAbove = 0.0;
    if (f < 1.0) {
      if (l == 1) {
        cAbove = k.load ? (ownSurfaceWater > 0.0 ? static_cast<double>(start[0]) / ownSurfaceWater : 0.0)
                        : static_cast<double>(start[0]);
      } else if (k.load) {
        const double water = w.theta[l - 1] * 1000.0 * d[l - 1];
        cAbove = water > 0.0 ? static_cast<double>(S[l - 1]) / water : 0.0;
      } else {
        cAbove = static_cast<double>(S[l - 1]);
      }
    }
    // The unsupplied parts together carry no more than came in from above.
    double unsuppliedShare = 1.0;
    if (f < 1.0) {
      const double unsuppliedLoad = (1.0 - f) * (o.sum() - o.top) * sc * cAbove;
      const double unsuppliedCap = std::max(inTop, 0.0);
      if (unsuppliedLoad > unsuppliedCap) unsuppliedShare = unsuppliedLoad > 0.0 ? unsuppliedCap / unsuppliedLoad : 0.0;
    }
    const auto carried = [&](double flux) {
      // A layer that supplies all its outflows carries its own water alone (the
      // added 0 is the unsupplied part's, which turns a -0 into 0 as it did).
      double amount = f == 1.0 ? ownLoad(l, flux) + 0.0
                               : ownLoad(l, flux * f) + (1.0 - f) * flux * sc * cAbove * unsuppliedShare;
      if (k.load) amount = limited(amount, flux, k.maxConc, sc);
      return amount;
    };

    // Upward through the top: layer 1 gives to the surface store; a deeper
    // layer's upward outflow is the inflow from below of the layer above.
    if (l == 1 && o.top > 0.0) {
      double up = ownLoad(1, o.top * f);
      if (k.load) {
        up = limited(up, o.top, k.maxConc, sc);
        S[0] = static_cast<float>(static_cast<double>(S[0]) + up);
      }
      inTop = -up;
    }
    const double outBottom = o.bottom > 0.0 ? carried(o.bottom) : 0.0;
    const double outInterflow = carried(o.interflow);
    const double outBaseflow = carried(o.baseflow);
    const double outExfiltration = carried(o.exfiltration);
    // From below through the bottom: what the layer below gives up through its top.
    double fromBelow = 0.0;
    if (l < L && w.q[l] > 0.0) {
      const double up = static_cast<double>(w.q[l]) * share[l + 1];
      if (k.load) {
        const double t0 = w.theta0[l + 1];
        fromBelow = t0 > kDryForLoad ? static_cast<double>(start[l + 1]) / t0 * up * w.dt / d[l + 1] : 0.0;
        fromBelow = limited(fromBelow, up, k.maxConc, sc);
      } else {
        fromBelow = static_cast<double>(start[l + 1]) * up * sc;
      }
    }
    const double river = w.source != nullptr ? std::max(w.source[l], 0.0) * k.riverConc * sc : 0.0;

    const double net = inTop - outBottom + fromBelow - outInterflow - outBaseflow - outExfiltration + river;
    if (k.load) {
      // A layer that gave all it had keeps 0, not the rounding of its outflows' shares below it.
      S[l] = static_cast<float>(std::max(static_cast<double>(start[l]) + net, 0.0));
    } else {
      const double water = d[l] * 1000.0 * w.theta[l];
      const double amount = static_cast<double>(start[l]) * w.theta0[l] * 1000.0 * d[l] + net;
      S[l] = water > 0.0 ? static_cast<float>(amount / water) : 0.0f;
    }
    flows.interflow += outInterflow;
    flows.baseflow += outBaseflow;
    drained += outBaseflow;
    if (w.groundwaterActive && w.filled != nullptr && w.filled[l] != 0.0) flows.baseflow -= gwConc * w.filled[l] * sc;
    flows.exfiltration += outExfiltration;
    flows.riverInflow += river;
    if (l == 1) flows.infiltrated = inTop;
    if (l == L) flows.bottom = outBottom;
    // The next layer receives what left through this bottom, or gives what came up.
    inTop = outBottom - fromBelow;
  }

  // The saturated zone mixes completely.
  const int G = std::clamp(w.groundwaterLayer, 1, L);
  double M = 0.0, V = 0.0;
  for (int l = G; l <= L; ++l) {
    const double water = w.theta[l] * d[l];
    M += k.load ? static_cast<double>(S[l]) : water * static_cast<double>(S[l]);
    V += water;
  }
  // The water below the column: one volume whatever the table's layer, so that
  // its mass stays what its concentration says from one sub-step to the next.
  const double below = w.groundwaterActive ? std::max(w.aquiferBelow, 0.0) * w.thetaSat[L] : 0.0;  // [m]
  // The surfaced water mixes with the saturated zone it comes from and leaves it at the mixed concentration.
  const double surfaced = surfacedMm / 1000.0;  // [m]
  V += surfaced;
  if (w.groundwaterActive) {
    V += below;
    M += gwConc * (k.load ? 1000.0 : 1.0) * below + (k.load ? drained : drained / 1000.0);
    // A store without water takes nothing: the handed mass waits for water to hold it.
    if (V > 0.0) {
      flows.fromAquifer = M + k.fromAquifer < 0.0 ? -M : k.fromAquifer;
      M = std::max(M + flows.fromAquifer, 0.0);
    }
  }
  if (V > 0.0) {
    for (int l = G; l <= L; ++l) S[l] = static_cast<float>(k.load ? w.theta[l] * d[l] * M / V : M / V);
    if (w.groundwaterActive) gwConc = k.load ? M / V / 1000.0 : M / V;
    if (surfaced > 0.0) {
      flows.surfaced = k.load ? surfaced * M / V : M / V * surfacedMm;
      S[0] = static_cast<float>(k.load ? static_cast<double>(S[0]) + flows.surfaced
                                       : (static_cast<double>(S[0]) * (leftAtSurface - surfacedMm) + flows.surfaced) /
                                             leftAtSurface);
    }
  } else if (w.groundwaterActive && k.load) {
    // No water to mix in: the drained load stays in the table's layer.
    S[G] = static_cast<float>(static_cast<double>(S[G]) + drained);
  } else {
    for (int l = G; l <= L; ++l) S[l] = 0.0f;
  }

  if (k.decay != 1.0) {
    // Each store decays what it held for the time it held it: its content at
    // the start the whole sub-step, what the sub-step brought or took about half of it.
    // The saturated zone, mixed at once with the water below the column, is one store.
    const float* held = k.held != nullptr ? k.held : start;
    const auto massOf = [&](int l, double value, double theta) {
      return k.load ? value : value * theta * d[l] * 1000.0;  // [conc * mm]
    };
    const double mm = w.groundwaterActive ? 1000.0 * below : 0.0;  // the water below [mm]
    double heldZone = gwStart * mm, zone = gwConc * mm;
    for (int l = G; l <= L; ++l) {
      heldZone += massOf(l, static_cast<double>(held[l]), w.theta0[l]);
      zone += massOf(l, static_cast<double>(S[l]), w.theta[l]);
    }
    const double zoneLeft = decayedOverStep(heldZone, zone, k.decay);
    const double zoneShare = zone != 0.0 ? zoneLeft / zone : k.decay;
    flows.decayed += zone - zoneLeft;
    for (int l = G; l <= L; ++l) S[l] = static_cast<float>(static_cast<double>(S[l]) * zoneShare);
    gwConc *= zoneShare;
    for (int l = 0; l < G; ++l) {
      const double after = static_cast<double>(S[l]);
      if (l == 0 && !k.load) {
        // The surface concentration is that of the water arriving in the sub-step;
        // what it loses is lost by the water left at the surface (direct flow and pond).
        S[0] = static_cast<float>(after * evenArrivalDecayShare(k.decay));
        flows.decayed += (after - static_cast<double>(S[0])) * leftAtSurface;
        continue;
      }
      const double water = l == 0 ? 1.0 : w.theta[l] * d[l] * 1000.0;
      const double mass = massOf(l, after, w.theta[l]);
      const double left = decayedOverStep(massOf(l, static_cast<double>(held[l]), w.theta0[l]), mass, k.decay);
      flows.decayed += mass - left;
      S[l] = static_cast<float>(k.load ? left : (water > 0.0 ? left / water : 0.0));
    }
  }
  return flows;
}

double tracerSurfaceInput(bool load, bool pond, double S0, double addedWater, double cIn, double pondWater) {
  if (load) return S0 + addedWater * cIn;
  if (!pond) return cIn;
  const double weights = pondWater + addedWater;
  return weights != 0.0 ? (S0 * pondWater + cIn * addedWater) / weights : 0.0;
}

double arrivingConcentration(double storedLoad, double storedMm, double otherMm, double otherConc) {
  const double water = storedMm + otherMm;
  return water > 0.0 ? (storedLoad + otherMm * otherConc) / water : 0.0;
}

double tracerMacroporeInput(bool load, double maxConc, float* S, int maxLayers, const double* thetaBefore,
                            const double* thetaAfter, const double* thickness, double macroporeMm, double surfaceMm) {
  if (!(macroporeMm > 0.0)) return 0.0;
  if (!load) {
    const double c = static_cast<double>(S[0]);
    for (int l = 1; l <= maxLayers; ++l) {
      const double added = thetaAfter[l] - thetaBefore[l];
      if (added > 0.0 && thetaAfter[l] > 0.0)
        S[l] = static_cast<float>((static_cast<double>(S[l]) * thetaBefore[l] + c * added) / thetaAfter[l]);
    }
    return 0.0;
  }
  double water = 0.0;  // what the layers took [mm]
  for (int l = 1; l <= maxLayers; ++l) water += std::max(0.0, thetaAfter[l] - thetaBefore[l]) * thickness[l] * 1000.0;
  if (!(water > 0.0) || !(surfaceMm > 0.0)) return 0.0;
  double carried = static_cast<double>(S[0]) * std::min(1.0, macroporeMm / surfaceMm);
  if (maxConc > 0.0) carried = std::min(carried, macroporeMm * maxConc);
  carried = std::max(carried, 0.0);
  double moved = 0.0;
  for (int l = 1; l <= maxLayers; ++l) {
    const double share = std::max(0.0, thetaAfter[l] - thetaBefore[l]) * thickness[l] * 1000.0 / water;
    if (share <= 0.0) continue;
    const double part = carried * share;
    S[l] = static_cast<float>(static_cast<double>(S[l]) + part);
    moved += part;
  }
  // The store gives what was carried, at most all it held: the layers' shares
  // may add up to a rounding more, which would leave it below 0.
  S[0] = static_cast<float>(static_cast<double>(S[0]) - std::min(moved, carried));
  return moved;
}

double tracerDirectFlow(bool load, double maxConc, float& S0, double directMm, double pondKeptMm) {
  if (!load) return static_cast<double>(S0);
  if (directMm <= 0.0) return 0.0;
  // Without a pond the direct flow takes the whole store (a quotient of the same
  // millimetres could round above it and leave the store a rounding below 0).
  const double share = pondKeptMm > 0.0 ? directMm / (directMm + pondKeptMm) : 1.0;
  double value = static_cast<double>(S0) * share;
  if (maxConc > 0.0) value = std::min(value, directMm * maxConc);
  value = std::max(value, 0.0);
  S0 = static_cast<float>(static_cast<double>(S0) - value);
  return value;
}

}  // namespace tarnu
