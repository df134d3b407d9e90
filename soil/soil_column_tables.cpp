// Set-up of the soil-column kernels: the per-type tables and the per-thread vectors.
#include "soil/soil_column.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tarnu {

// Looks the suction hReduDry up in the layer's table. A result at or below the residual content
// would leave no range over which uptake fades, so a point a third of the way from residual to
// saturated replaces it: 0.05 and 0.41 give (0.10 + 0.41) / 3 = 0.17.
double wiltingPointOf(const SoilType& soil, int layer, double hReduDry) {
  const std::size_t l = static_cast<std::size_t>(layer);
  const double w = soil.GetWaterContentAtSuction(layer, hReduDry);
  if (w <= soil.theta_res[l]) return (2.0 * soil.theta_res[l] + soil.theta_sat[l]) / 3.0;
  return w;
}

namespace {

// The conductivity tables of two layers hold the same bits: a look-up in one
// gives what it gives in the other.
bool sameConductivityTable(const SoilType& soil, int a, int b) {
  // Comparing bits errs towards "different": 0.0 and -0.0 do not match. sizeof x spans the values
  // only while the tables are stored in place, as in std::array.
  const auto sameBits = [](const auto& x, const auto& y) { return std::memcmp(x.data(), y.data(), sizeof x) == 0; };
  const SoilLayerTables& ta = soil.layerTables[static_cast<std::size_t>(a)];
  const SoilLayerTables& tb = soil.layerTables[static_cast<std::size_t>(b)];
  return sameBits(ta.thetaForConductivity, tb.thetaForConductivity) && sameBits(ta.relConductivity, tb.relConductivity);
}

}  // namespace

SoilColumnTables SoilColumnTables::build(const SoilType* soils, int soilCount, const LanduseClass* landuse,
                                         int landuseCount, int maxLayers) {
  SoilColumnTables t;
  t.layers = maxLayers;
  t.soilCount = soilCount;
  t.landuseCount = landuseCount;
  // Soils, land uses and layers count from 1, so every dimension has one slot more; record 0 of
  // the soils and land uses stays zero.
  const std::size_t width = static_cast<std::size_t>(maxLayers + 1);
  const std::size_t soilRecords = static_cast<std::size_t>(soilCount + 1);
  t.thetaDrained.assign(soilRecords * width, 0.0);
  t.thetaAtThickness.assign(soilRecords * width, 0.0);
  t.wiltingPoint.assign(static_cast<std::size_t>(landuseCount + 1) * soilRecords * width, 0.0);
  t.conductivityAsAbove.assign(soilRecords * width, 0);
  t.depth.assign(soilRecords, 0.0);
  t.conductivityNotNegative.assign(soilRecords * width, 0);
  for (int k = 1; k <= soilCount; ++k) {
    const SoilType& soil = soils[k];
    // A soil with fewer layers than maxLayers keeps the zeros of assign in the rest of its record.
    const int layers = std::min(maxLayers, soil.layerCount);
    const int thick = std::min(maxLayers, static_cast<int>(soil.thickness.size()) - 1);
    for (int l = 1; l <= thick; ++l) t.depth[static_cast<std::size_t>(k)] += soil.thickness[static_cast<std::size_t>(l)];
    for (int l = 0; l <= layers; ++l) {
      const std::size_t i = t.offset(k) + static_cast<std::size_t>(l);
      t.thetaDrained[i] = soil.GetWaterContentAtSuction(l, kDrainedSuction);
      t.thetaAtThickness[i] = soil.GetWaterContentAtSuction(l, soil.thickness[static_cast<std::size_t>(l)]);
      // Interface l - 1 looks layer l up through the table of layer l - 1. conductivityBelow may
      // carry that value on to interface l, which needs layer l's own table, only where the two
      // agree.
      if (l >= 2) t.conductivityAsAbove[i] = sameConductivityTable(soil, l - 1, l);
      const auto positive = [](double x) { return std::isfinite(x) && x > 0.0; };
      // An infinite or NaN factor could turn the flux between level heads into NaN, so such a
      // layer keeps the full conductivity calculation.
      t.conductivityNotNegative[i] = positive(soil.ksat[static_cast<std::size_t>(l)]) &&
                                     positive(soil.thickness[static_cast<std::size_t>(l)]) && positive(soil.maxratio);
    }
    for (int c = 1; c <= landuseCount; ++c) {
      const double h = landuse[c].GetHReduDry();
      // Ordered by land use, then soil, then layer: with 3 layers and 2 soils, land use 1 and soil
      // 2 start at (1 * 3 + 2) * 4 = 20.
      double* w = &t.wiltingPoint[(static_cast<std::size_t>(c) * soilRecords + static_cast<std::size_t>(k)) * width];
      for (int l = 0; l <= layers; ++l) w[l] = wiltingPointOf(soil, l, h);
    }
  }
  return t;
}

SoilColumnStorage::SoilColumnStorage(int maxLayers) {
  const std::size_t n = static_cast<std::size_t>(maxLayers) + 1;
  for (std::vector<double>* a : {&theta0, &theta, &thetaBar, &psi0, &interflow, &source, &sink, &provisional})
    a->assign(n, 0.0);
  for (std::vector<float>* a : {&h, &z, &q}) a->assign(n, 0.0f);
  hints.assign(n, LayerLookupHints{});
}

// The view owns nothing: soil, tables and storage must outlive it, and reassigning their vectors
// can leave its pointers dangling. Nothing is reset here, so values and look-up hints from the
// previous use of the storage remain visible.
SoilColumnView SoilColumnStorage::view(const SoilType& soil, const SoilColumnTables& tables, int soilIndex) {
  SoilColumnView v;
  v.soil = &soil;
  v.thetaDrained = tables.drained(soilIndex);
  v.conductivityAsAbove = tables.sharedConductivity(soilIndex);
  v.conductivityNotNegative = tables.notNegativeConductivity(soilIndex);
  v.theta0 = theta0.data();
  v.theta = theta.data();
  v.thetaBar = thetaBar.data();
  v.psi0 = psi0.data();
  v.h = h.data();
  v.z = z.data();
  v.q = q.data();
  v.interflow = interflow.data();
  v.source = source.data();
  v.sink = sink.data();
  v.provisional = provisional.data();
  v.hints = hints.data();
  return v;
}

}  // namespace tarnu
