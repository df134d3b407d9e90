// Van Genuchten–Mualem kernels and the hydraulic tables of a soil layer.
#include "control/soil_type.h"

#include <cmath>
#include <cstdio>

#include "framework/cfile.h"

namespace tarnu {

// Computes a soil layer's water content and relative conductivity at the fixed suctions, so that
// the inline look-ups only interpolate. The order of calls matters: allocateLayers sizes and
// zeroes the arrays, the caller then fills the layer's parameters, and BuildRetentionTables
// derives the tables from them. retentionTableFault checks a finished table for what the binary
// searches rely on.
static_assert(kFixedSuctions[1] == 0.0 && kFixedSuctions[kSoilTablePoints] == 150.0,
              "the fixed suctions run from 0 to 150");

double vanGenuchtenSaturation(double alpha, double n, double m, double suction) {
  return std::pow(1.0 / (std::pow(alpha * suction, n) + 1.0), m);
}

// With se 0.5, m 0.5 and tau 0.5, se^(1/m) is 0.25, inner is 1 - sqrt(0.75) = 0.134, and the
// result is 0.707 * 0.134^2, about 0.0127.
double mualemRelativeConductivity(double se, double m, double tau) {
  const double inner = 1.0 - std::pow(1.0 - std::pow(se, 1.0 / m), m);
  return std::pow(se, tau) * inner * inner;
}

void SoilType::allocateLayers(int layers) {
  // One element more than there are layers, because layers count from 1 and element 0 exists too:
  // 3 layers give size 4.
  const std::size_t size = static_cast<std::size_t>(layers) + 1;
  for (std::vector<double>* a : {&ksat, &thickness, &theta_sat, &theta_res, &Par_n, &Par_m, &alpha, &Par_tau,
                                 &k_recession})
    a->assign(size, 0.0);
  layerTables.assign(size, SoilLayerTables{});
}

void SoilType::BuildRetentionTables(int layer) {
  const std::size_t l = static_cast<std::size_t>(layer);
  SoilLayerTables& t = layerTables[l];
  const double thetaS = theta_sat[l];
  const double thetaR = theta_res[l];
  constexpr std::size_t last = kSoilTablePoints;
  t.suctionTable = kFixedSuctions;
  t.thetaForConductivity[0] = thetaS;
  t.thetaForConductivity[1] = thetaS;
  t.thetaForSuction[0] = thetaS;
  t.relConductivity[0] = 1.0;  // not used: the saturated end
  for (std::size_t i = 1; i < last; ++i) {
    const double se = vanGenuchtenSaturation(alpha[l], Par_n[l], Par_m[l], kFixedSuctions[i]);
    const double theta = (thetaS - thetaR) * se + thetaR;
    t.thetaForSuction[i] = theta;
    t.thetaForConductivity[i] = theta;
    t.relConductivity[i] = mualemRelativeConductivity(se, Par_m[l], Par_tau[l]);
  }
  // Se is 1 at suction 0: the saturated end holds theta_sat itself, not a rounded sum.
  t.thetaForSuction[1] = thetaS;
  t.thetaForConductivity[1] = thetaS;
  // The formula would still lie slightly above theta_res at suction 150; the exact value makes the
  // table end where the look-ups switch to their dry-end result.
  t.thetaForSuction[last] = thetaR;
  t.thetaForConductivity[last] = thetaR;
  t.relConductivity[last] = 0.0;
}

std::string retentionTableFault(const SoilLayerTables& t) {
  for (int i = 0; i <= kSoilTablePoints; ++i) {
    const std::size_t k = static_cast<std::size_t>(i);
    // Tested before the order of the values, since a comparison with NaN is false and would let it
    // pass.
    if (!std::isfinite(t.thetaForSuction[k]) || !std::isfinite(t.thetaForConductivity[k]) ||
        !std::isfinite(t.relConductivity[k]))
      return formatText("the hydraulic tables hold a value that is not a number at suction %g", t.suctionTable[k]);
    // Starts at 2 because entries 0 and 1 both hold theta_sat; equal neighbours pass, only a rise
    // is a fault.
    if (i >= 2 && (t.thetaForSuction[k] > t.thetaForSuction[k - 1] ||
                   t.thetaForConductivity[k] > t.thetaForConductivity[k - 1]))
      return formatText("the water content rises from suction %g to %g (%g to %g): it must fall from theta_sat "
                        "to theta_res",
                        t.suctionTable[k - 1], t.suctionTable[k], t.thetaForSuction[k - 1], t.thetaForSuction[k]);
  }
  return std::string();
}

}  // namespace tarnu
