// Groundwater-table, river-exchange and drainable-pore-volume kernels of one soil column.
#include "soil/groundwater_table.h"

#include <algorithm>

namespace tarnu {

namespace {
constexpr double kMmPerM = 1000.0;

double zAt(const SoilColumn& c, int l) { return static_cast<double>(c.z[l]); }
}  // namespace

// Layers are numbered downwards, so e > i means the table fell and e < i that it rose. Each case
// multiplies the height the table crossed by the pore space still free there, or sums the change
// of the stored water of the layers it crossed.
double tableMovementStorage(const SoilColumn& col, const double* theta0, const double* theta,
                            const double* filled, int i, int e, double o, double a, double dt) {
  const double* d = col.thickness;
  const double* ts = col.thetaSat;
  if (i == e) {
    // Within one layer the unsaturated part above the table holds the mean of the layer's non-saturated water.
    if (o < a) {
      // Unsaturated height above the old table. For a 1 m layer with its bottom at 0, thetaSat
      // 0.4, theta0 0.3 and a rise from 0.5 to 0.6, the part above holds (0.3 - 0.2) / 0.5 = 0.2,
      // so the result is 1000 * 0.1 * 0.2 = 20 mm.
      const double div = zAt(col, i - 1) - o;
      // With the table at the layer's top there is no unsaturated part, and the mean below would
      // divide by zero.
      if (div == 0.0) return 0.0;
      return kMmPerM * (a - o) * (ts[i] - (d[i] * theta0[i] - (o - zAt(col, i)) * ts[i]) / div);
    }
    // A falling table takes the present contents and the new height a; a - o makes the result
    // negative.
    const double div = zAt(col, i - 1) - a;
    if (div == 0.0) return 0.0;
    return kMmPerM * (a - o) * (ts[i] - (theta[i] * d[i] - (a - zAt(col, i)) * ts[i]) / div);
  }
  if (e > i) {
    double v = kMmPerM * (zAt(col, i) - o) * (ts[i] - theta[i]);
    for (int k = i + 1; k <= e; ++k) v -= kMmPerM * d[k] * (theta0[k] - theta[k]);
    return v;
  }
  double v = 0.0;
  for (int k = e + 1; k <= i; ++k) v += kMmPerM * d[k] * (theta[k] - theta0[k]);
  // Water pushed up into layer e during the sub-step is taken out of its content first, so the
  // free pore space is the one before that filling.
  v += kMmPerM * (ts[e] - (theta[e] - dt * filled[e] / d[e])) * (a - zAt(col, e));
  return v;
}

double groundwaterRecharge(double storageChange, const RechargeFluxes& f, bool groundwaterActive,
                           double subStepScale) {
  double flux = f.surfaceFill + f.baseflow;
  if (groundwaterActive) flux += f.exfiltration - f.reinfiltration;
  return storageChange + flux * subStepScale;
}

double externalTableRecharge(int e, double qDownAbove, double subStepScale) {
  // Downward flow is negative, so the sign is turned to make it a positive recharge.
  return e >= 2 ? -qDownAbove * subStepScale : 0.0;
}

double drainablePoreVolume(const SoilType& soil, int g, int soilLayers) {
  double sum = 0.0;
  for (int l = std::max(g, 1); l < soilLayers; ++l) {
    const std::size_t k = static_cast<std::size_t>(l);
    sum += kMmPerM * soil.thickness[k] * (soil.theta_sat[k] - soil.GetWaterContentAtSuction(l, kDrainedSuction));
  }
  return sum;
}

// With net baseflow 2 and 5 owed, nothing passes and 3 stays owed; a following step with 4 passes
// on 1 and clears the debt. A negative net baseflow adds to the debt.
double baseflowLeftByWells(double netBaseflow, bool hasWells, double& owed) {
  if (!hasWells) {
    owed = 0.0;
    return netBaseflow > 0.0 ? netBaseflow : 0.0;
  }
  const double left = netBaseflow - owed;
  if (left > 0.0) {
    owed = 0.0;
    return left;
  }
  owed = -left;
  return 0.0;
}

double wellCapFromBaseflow(double meanBaseflow, double owed, double subbasinWeight, double wellWeight) {
  if (!(wellWeight > 0.0)) return 0.0;
  return std::max(meanBaseflow - owed, 0.0) * subbasinWeight / wellWeight;
}

ExternalTableResult applyExternalTable(const SoilColumn& col, const double* thetaDrained, float* theta, int g,
                                       double tc, double te) {
  const int L = col.layers;
  const double* d = col.thickness;
  const double* ts = col.thetaSat;
  ExternalTableResult r;
  g = std::clamp(g, 1, L);
  double gained = 0.0;  // [m of water]
  // Every change goes through here, so the balance is the change of the stored water.
  const auto setTheta = [&](int l, double value) {
    // The gain needs the old content, so it is summed before theta is overwritten.
    gained += (value - static_cast<double>(theta[l])) * d[l];
    theta[l] = static_cast<float>(value);
  };
  if (te >= tc) {
    if (g < 2 || te <= zAt(col, g - 1)) {
      r.layer = g;
      setTheta(g, theta[g] + (te - tc) * (ts[g] - theta[g]) / d[g]);
    } else {
      // Climbs to the layer whose top reaches te, stopping at layer 1 even when te lies above the
      // surface.
      int k = g - 1;
      while (k > 1 && zAt(col, k - 1) < te) --k;
      r.layer = k;
      for (int l = k + 1; l <= g; ++l) setTheta(l, ts[l]);
      const double room = (ts[k] - theta[k]) * d[k];
      // The cap matters for a te above the surface, where the height would exceed the layer's
      // thickness and fill it beyond saturation.
      const double dv = std::min((te - zAt(col, k)) * (ts[k] - theta[k]), room);
      setTheta(k, theta[k] + dv / d[k]);
    }
  } else {
    int k = g;
    while (k <= L && zAt(col, k) > te) ++k;
    if (k > L) {
      k = L;
      // te has to be raised before the drained heights below are taken from it; the result reports
      // this value as the table.
      te = zAt(col, L);
    }
    r.layer = k;
    if (k == g) {
      setTheta(g, theta[g] - (tc - te) * (ts[g] - thetaDrained[g]) / d[g]);
    } else {
      // The old layer drains from tc to its bottom, the layers between over their whole thickness,
      // and the new one from its top to te. A drained height of 0.2 m in a 0.5 m layer with 0.1
      // drainable lowers theta by 0.04.
      setTheta(g, theta[g] - (tc - zAt(col, g)) * (ts[g] - thetaDrained[g]) / d[g]);
      for (int l = g + 1; l < k; ++l) setTheta(l, theta[l] - (ts[l] - thetaDrained[l]));
      setTheta(k, theta[k] - (zAt(col, k - 1) - te) * (ts[k] - thetaDrained[k]) / d[k]);
    }
  }
  r.table = te;
  r.balance = kMmPerM * gained;
  return r;
}

bool exchangesWithRiver(int lakeModel, bool lakeCell, double pondMm) {
  if (lakeModel == 0) return true;
  if (lakeModel != 1) return false;
  return !(lakeCell && pondMm >= 1.0);
}

int layerAtDepth(const SoilColumn& col, double depth) {
  double sum = 0.0;
  for (int l = 1; l <= col.layers; ++l) {
    sum += col.thickness[l];
    if (sum >= depth) return l;
  }
  return col.layers;
}

namespace {
bool hasRiver(const RiverCell& r) { return r.depth > 0.0 && r.width > 0.0; }
double tableElevation(const SoilColumn& col, const RiverCell& r) { return zAt(col, 0) + r.tableDistance; }
}  // namespace

double riverExfiltration(const SoilColumn& col, const RiverCell& river, const double* thetaMean,
                         const double* thetaDrained, double dt, double* x) {
  for (int l = 1; l <= col.layers; ++l) x[l] = 0.0;
  if (!hasRiver(river)) return 0.0;
  const int m = layerAtDepth(col, river.depth);
  const double zB = zAt(col, 0) - river.depth;
  const double t = tableElevation(col, river);
  if (!(zB < t)) return 0.0;
  const double c = river.colmation > 0.0 ? river.colmation : 0.0;
  // The leakage through the river bed is spread over the cell's area, so one cellSize cancels:
  // 1e-6 * 0.5 m * 4 m / 100 m = 2e-8 m/s.
  const double e = c * (t - zB) * river.width / river.cellSize;
  const int g = std::clamp(river.tableLayer, 1, col.layers);
  const double v = thetaMean[g] - thetaDrained[g];
  double remainder = e;
  if (g < m) {
    x[g] = std::min(e, std::max(0.0, (t - zAt(col, g)) * v / dt));
    remainder -= x[g];
  } else {
    x[m] = std::min(e, std::max(0.0, (t - zB) * v / dt));
    remainder -= x[m];
  }
  // Layers between the table's and the river bottom's supply what is still wanted, from the top
  // down; the loop is empty when g >= m. Demand they cannot meet is left out of the returned rate.
  for (int k = g + 1; k <= m - 1; ++k) {
    x[k] = std::min(remainder, std::max(0.0, v * col.thickness[k] / dt));
    remainder -= x[k];
  }
  return e - remainder;
}

double riverWaterDepth(double flowm3s, double speed, double width) {
  if (speed <= 0.0 || width <= 0.0) return 0.0;
  return flowm3s / speed / width;
}

double riverReinfiltrationPotential(const SoilColumn& col, const RiverCell& river, double waterDepth,
                                    double headOfBottomLayer) {
  if (!hasRiver(river) || river.colmation <= 0.0) return 0.0;
  const int m = layerAtDepth(col, river.depth);
  const double zB = zAt(col, 0) - river.depth;
  const double t = tableElevation(col, river);
  // Exfiltration requires zB < t, so a cell cannot have both exchanges for the same table.
  if (zB < t) return 0.0;
  const double zr = river.tableLayer < m ? t : headOfBottomLayer;
  // This is a volume rate over the bed area width * cellSize, whereas placeReinfiltration takes
  // m/s; 2e-4 m3/s in a 100 m cell corresponds to 2e-8 m/s.
  const double r = river.width * river.colmation * (zB + waterDepth - zr) * river.cellSize;
  return r > 0.0 ? r : 0.0;
}

double placeReinfiltration(const SoilColumn& col, const RiverCell& river, double waterDepth, double r,
                           const double* thetaMean, double dt, double* s) {
  for (int l = 1; l <= col.layers; ++l) s[l] = 0.0;
  if (r <= 0.0) return 0.0;
  const int m = layerAtDepth(col, river.depth);
  const int g = std::clamp(river.tableLayer, 1, col.layers);
  double left = r;
  const auto place = [&](int k) {
    // Room is the rate that would just saturate the layer within dt; a layer already above
    // saturation gets 0.
    const double room = std::max(0.0, (col.thetaSat[k] - thetaMean[k]) * col.thickness[k] / dt);
    s[k] = std::min(left, room);
    left -= s[k];
  };
  for (int k = m; k <= g && left > 0.0; ++k) place(k);
  // A water depth equal to or above the river depth gives layer 1, which the upward loop leaves
  // out.
  const int surfaceLayer = layerAtDepth(col, river.depth - waterDepth);
  for (int k = m - 1; k > surfaceLayer && left > 0.0; --k) place(k);
  return r - left;
}

}  // namespace tarnu
