// Soil columns built by hand for the tests of the soil-column kernels.
#pragma once

#include <utility>
#include <vector>

#include "control/soil_type.h"
#include "soil/soil_column.h"

namespace tarnu::test {

// One layer's van Genuchten–Mualem parameters and its size.
struct LayerParams {
  double thickness = 0.2;  // [m]
  double ksat = 1e-5;      // [m/s]
  double thetaS = 0.4;
  double thetaR = 0.05;
  double alpha = 1.0;  // [1/m]
  double n = 2.0;
};

// The reference layer of the hydraulic tables: theta 0.32330408 at 0.8 m
// suction (K_r 0.12446798), 0.29868431 at 1.0 m (K_r 0.08372563),
// 0.27406454 at 1.2 m (K_r 0.04298329).
inline constexpr double kThetaAt08 = 0.32330408;
inline constexpr double kKrAt08 = 0.12446798;
inline constexpr double kThetaAt10 = 0.29868431;
inline constexpr double kKrAt10 = 0.08372563;
inline constexpr double kThetaAt12 = 0.27406454;
inline constexpr double kKrAt12 = 0.04298329;

// A soil of these layers (layer 0 repeats layer 1), tables built, maxratio 1000.
inline SoilType soilOfLayers(const std::vector<LayerParams>& layers) {
  SoilType s;
  const int n = static_cast<int>(layers.size());
  s.layerCount = n;
  s.allocateLayers(n);
  s.maxratio = 1000.0;
  for (int l = 0; l <= n; ++l) {
    const LayerParams& p = layers[static_cast<std::size_t>(l == 0 ? 0 : l - 1)];
    const std::size_t u = static_cast<std::size_t>(l);
    s.thickness[u] = p.thickness;
    s.ksat[u] = p.ksat;
    s.theta_sat[u] = p.thetaS;
    s.theta_res[u] = p.thetaR;
    s.alpha[u] = p.alpha;
    s.Par_n[u] = p.n;
    s.Par_m[u] = 1.0 - 1.0 / p.n;
    s.Par_tau[u] = 0.5;
    s.BuildRetentionTables(l);
  }
  return s;
}

inline SoilType uniformSoil(int layers, const LayerParams& p = LayerParams{}) {
  return soilOfLayers(std::vector<LayerParams>(static_cast<std::size_t>(layers), p));
}

// A column of `soil` with its surface at `surface` [m], every layer at water
// content theta (start, iterate and averaged iterate), the table in layer g.
struct TestColumn {
  SoilType soil;
  int layers;
  SoilColumnTables tables;
  SoilColumnStorage store;
  SoilColumnView v;
  SoilColumnSettings s;

  TestColumn(const TestColumn&) = delete;
  TestColumn& operator=(const TestColumn&) = delete;
  TestColumn(SoilType soilIn, double theta, int g, double surface = 1000.0)
      : soil(std::move(soilIn)),
        layers(soil.layerCount),
        tables(SoilColumnTables::build({SoilType{}, soil}, {}, layers)),
        store(layers) {
    v = store.view(soil, tables, 1);
    store.z[0] = static_cast<float>(surface);
    double depth = 0.0;
    for (int l = 1; l <= layers; ++l) {
      depth += soil.thickness[static_cast<std::size_t>(l)];
      store.z[static_cast<std::size_t>(l)] = static_cast<float>(surface - depth);
    }
    setTheta(theta);
    s.maxLayers = layers;
    s.groundwaterLayer = g;
    s.groundwaterDistance = -depth - 1.0;
    s.cellSize = 100.0;
  }
  void setTheta(double theta) {
    for (int l = 0; l <= layers; ++l) setLayer(l, theta);
  }
  void setLayer(int l, double theta) {
    v.theta0[l] = theta;
    v.theta[l] = theta;
    v.thetaBar[l] = theta;
  }
  // Water of the layers above that at the start [m].
  double storedChange() const {
    double sum = 0.0;
    for (int l = 1; l <= layers; ++l)
      sum += (v.theta[l] - v.theta0[l]) * soil.thickness[static_cast<std::size_t>(l)];
    return sum;
  }
  // Water that crossed the column's boundaries in dt [m]: in through the
  // surface and the river sources, out through the bottom, interflow and sinks.
  double boundaryWater(double dt) const {
    double sum = static_cast<double>(v.q[layers]) - v.q[0];
    for (int l = 1; l <= layers; ++l) sum += v.source[l] - v.sink[l] - v.interflow[l];
    return sum * dt;
  }
};

}  // namespace tarnu::test
