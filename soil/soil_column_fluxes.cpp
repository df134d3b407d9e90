// Soil column: the layer heads, the conductivity of the interfaces, the Darcy
// fluxes with interflow and tile drainage, and the water between two depths.
#include <algorithm>
#include <cmath>

#include "soil/soil_column.h"

namespace tarnu {

int extendOverRiverLayers(const SoilColumnView& v, int maxLayers, int start) {
  int a = std::min(start, maxLayers);
  while (a < maxLayers && (v.source[a + 1] > 0.0 || v.sink[a + 1] > 0.0)) ++a;
  return a;
}

int activeLayerRange(const SoilColumnView& v, int maxLayers, int start) {
  return std::min(maxLayers, extendOverRiverLayers(v, maxLayers, start) + 2);
}

double CalcLayerHeads(SoilColumnView& v, const SoilColumnSettings& s, int round) {
  const SoilType& soil = *v.soil;
  const int L = s.maxLayers;
  const int g = s.groundwaterLayer;
  v.activeCount = extendOverRiverLayers(v, L, std::max(g, v.activeCount));
  const int a = std::min(L, v.activeCount + 2);
  const double table = static_cast<double>(v.z[0]) + s.groundwaterDistance;
  double offset = 0.0;
  // The bottom layer keeps the head it has (from the state grid).
  if (round == 0) v.psi0Layers = 0;
  const int last = std::min(a, L - 1);
  double upper = v.z[0];  // elevation of the top of layer l [m]
  for (int l = 1; l <= last; ++l) {
    const double lower = v.z[l];
    if (l > v.psi0Layers) {
      v.psi0[l] = soil.GetSuctionAtWaterContentFrom(l, v.theta0[l], v.hints[l].head);
      v.psi0Layers = l;
    }
    // The suction of a layer whose head the table sets is needed only as the
    // offset, which is the last layer's.
    auto psiBar = [&] {
      return (soil.GetSuctionAtWaterContentFrom(l, v.thetaBar[l], v.hints[l].head) + v.psi0[l]) / 2.0;
    };
    if (l == last) offset = psiBar();
    const double mid = (upper + lower) / 2.0;
    if (l < g)
      v.h[l] = static_cast<float>(mid - (l == last ? offset : psiBar()));
    else if (l == g && table >= lower && table <= upper)
      v.h[l] = static_cast<float>(table);
    else if (mid < v.h[g])
      v.h[l] = v.h[g];  // hydrostatic below the table
    else
      v.h[l] = static_cast<float>(mid - (l == last ? offset : psiBar()));
    upper = lower;
  }
  return offset;
}

namespace {

// The bodies of interfaceConductivity and CalcInterflow, inlined into the
// interface loop of CalcLayerFluxes: they run for every interface of every round.
[[gnu::always_inline]] inline double conductivityBelow(const SoilColumnView& v, const SoilColumnSettings& s, int l,
                                                       ConductivityCarry& carry) {
  const SoilType& soil = *v.soil;
  const int j = l + 1;
  const int g = s.groundwaterLayer;
  const std::size_t ul = static_cast<std::size_t>(l);
  const std::size_t uj = static_cast<std::size_t>(j);
  auto meanTheta = [&](int k) { return (v.theta0[k] + v.thetaBar[k]) / 2.0; };
  const bool carried = carry.valid && v.conductivityAsAbove != nullptr && v.conductivityAsAbove[l] != 0;
  carry.valid = false;
  if (s.clayLayer > 0 && (l == s.clayLayer || j == s.clayLayer))
    return s.kClay * soil.GetRelativeConductivity(l, meanTheta(s.clayLayer));
  if (l > g) return soil.ksat[ul];
  // Both sides through the table of the upper layer.
  double k1 = carried ? carry.kr : soil.GetRelativeConductivityFrom(l, meanTheta(l), v.hints[l].upper);
  double k2 = soil.GetRelativeConductivityFrom(l, meanTheta(j), v.hints[l].lower);
  carry = {true, k2};
  const double ratio = soil.maxratio;
  if (k1 > k2 * ratio)
    k2 = k1 / ratio;
  else if (k2 > k1 * ratio)
    k1 = k2 / ratio;
  if (k1 == 0.0)
    k1 = k2;
  else if (k2 == 0.0)
    k2 = k1;
  k1 *= soil.ksat[ul];
  k2 *= soil.ksat[uj];
  if (l >= g - 1) {
    const double den = k2 * soil.thickness[ul] + k1 * soil.thickness[uj];
    return den > 0.0 ? k1 * k2 * (soil.thickness[ul] + soil.thickness[uj]) / den : 0.0;
  }
  return std::max(k1, k2);
}

[[gnu::always_inline]] inline double interflowOf(const SoilColumnView& v, const SoilColumnSettings& s, int l,
                                                 double dt, double& drainage) {
  if (!(l < s.groundwaterLayer && static_cast<double>(v.z[l]) - v.h[l] < kDrainedSuction)) return 0.0;
  const SoilType& soil = *v.soil;
  const std::size_t ul = static_cast<std::size_t>(l);
  const bool lateral = soil.ksat[ul] > soil.ksat[ul + 1];
  const bool drains = s.drainage && l == s.drainageLayer && s.drainageDistance > 0.0;
  // Over a layer at least as conductive, without drains, no water leaves sideways.
  if (!lateral && !drains) return 0.0;
  const double d = soil.thickness[ul];
  const double drainable = std::max(0.0, (v.thetaBar[l] - v.thetaDrained[l]) * d / dt);
  const double kr = soil.GetRelativeConductivityFrom(l, v.thetaBar[l], v.hints[l].interflow);
  double i = 0.0;
  if (lateral) i = kr * soil.ksat[ul] * d * s.drainageDensity * std::min(1.0, s.tangensBeta);
  if (drains) {
    const double spacing = s.drainageDistance;
    const double r = (2.0 * kr * soil.ksat[ul] * d / spacing) * s.cellSize / spacing;
    drainage = std::min(r, drainable);
    i += drainage;
  }
  return std::min(i, drainable);
}

// Between level heads the Darcy flux is a zero whose sign the head difference
// gives, whatever the conductivity, as long as that is a finite value of at
// least 0: so it is where both layers' parameters make it one, the clay
// layer's interface aside, and their mean contents are numbers.
[[gnu::always_inline]] inline bool levelFluxNeedsNoConductivity(const SoilColumnView& v, const SoilColumnSettings& s,
                                                                int l) {
  const int j = l + 1;
  if (v.conductivityNotNegative == nullptr || v.conductivityNotNegative[l] == 0 ||
      v.conductivityNotNegative[j] == 0)
    return false;
  if (s.clayLayer > 0 && (l == s.clayLayer || j == s.clayLayer)) return false;
  const double upper = v.theta0[l] + v.thetaBar[l];
  const double lower = v.theta0[j] + v.thetaBar[j];
  return upper == upper && lower == lower;
}

}  // namespace

double interfaceConductivity(const SoilColumnView& v, const SoilColumnSettings& s, int l) {
  ConductivityCarry none;
  return conductivityBelow(v, s, l, none);
}

double interfaceConductivity(const SoilColumnView& v, const SoilColumnSettings& s, int l, ConductivityCarry& carry) {
  return conductivityBelow(v, s, l, carry);
}

double CalcInterflow(const SoilColumnView& v, const SoilColumnSettings& s, int l, double dt, double& drainage) {
  return interflowOf(v, s, l, dt, drainage);
}

LayerFluxTotals CalcLayerFluxes(SoilColumnView& v, const SoilColumnSettings& s, double dt, double inputRate,
                                const RiverExchangeTotals& river) {
  LayerFluxTotals out;
  out.river = river;
  const SoilType& soil = *v.soil;
  const int L = s.maxLayers;
  const int g = s.groundwaterLayer;
  v.q[0] = static_cast<float>(-inputRate);
  v.provisionalLayers = 0;
  const int last = std::min(extendOverRiverLayers(v, L, std::max(v.activeCount, g + 1)), L - 1);
  ConductivityCarry carry;
  for (int l = 1; l <= last; ++l) {
    const int j = l + 1;
    double k = 0.0;
    if (v.h[l] == v.h[j] && levelFluxNeedsNoConductivity(v, s, l))
      carry.valid = false;  // the next interface looks its upper side up itself
    else
      k = conductivityBelow(v, s, l, carry);
    v.q[l] = static_cast<float>(CalcDarcyFlux(k, v.h[l], v.h[j], soil.thickness[static_cast<std::size_t>(l)],
                                              soil.thickness[static_cast<std::size_t>(j)]));
    v.interflow[l] = interflowOf(v, s, l, dt, out.drainage);
  }
  for (int l = 1; l <= last; ++l) {
    // Between level heads (as at and below the table) a flux that does not rise
    // into the layer is never limited: it stays as it is, without the call.
    const bool level = !(v.h[l] > v.h[l + 1]) && !(v.h[l] < v.h[l + 1]);
    if (level && !(static_cast<double>(v.q[l]) > 0.0)) continue;
    v.q[l] = LimitFlux(v, l, dt);
  }
  return out;
}

double CalcMoistureBetweenDepths(const SoilType& soil, int maxLayers, const double* theta, int mode, double a,
                                 double b, double nodata) {
  double depth = 0.0;
  for (int l = 1; l <= maxLayers; ++l) depth += soil.thickness[static_cast<std::size_t>(l)];
  const MoistureBetweenDepths m = moistureOfAllModes(soil, maxLayers, depth, theta, a, b, nodata);
  return mode == 1 ? m.stored : mode == 2 ? m.meanTheta : m.saturation;
}

MoistureBetweenDepths moistureOfAllModes(const SoilType& soil, int maxLayers, double columnDepth, const double* theta,
                                         double a, double b, double nodata) {
  MoistureBetweenDepths m;
  if (b <= 0.0 || a < -0.0001) return {nodata, nodata, nodata};
  b = std::min(b, columnDepth - 1e-8);  // 9999 is far below any column
  if (b - a <= 1e-8) return m;
  double top = 0.0;
  for (int l = 1; l <= maxLayers; ++l) {
    const std::size_t ul = static_cast<std::size_t>(l);
    const double bottom = top + soil.thickness[ul];
    const double overlap = std::min(bottom, b) - std::max(top, a);
    if (overlap > 0.0) {
      m.stored += theta[l] * overlap;
      m.meanTheta += theta[l] * overlap / (b - a);
      m.saturation += theta[l] / soil.theta_sat[ul] * overlap / (b - a);
    }
    top = bottom;
  }
  return m;
}

}  // namespace tarnu
