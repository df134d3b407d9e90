// SoilType: one record of the soil table, with the hydraulic tables of its layers.
//
// Read by the settings object from "[soil_table]" (control/soil_table.h) and
// handed to every process module; the grid "soil_types" holds 1-based indices
// into the table from the soil-code stage on. Record 0 is the head: its `code`
// holds the number of soil types.
//
// Per-layer arrays have the elements 0..layerCount; layer 1 is the top layer
// and element 0 repeats layer 1 (in the one-line form `thickness[0]` is the
// uniform layer thickness instead).
//
// Hydraulic tables: per layer the van Genuchten water content and the Mualem
// relative conductivity at 30 fixed suctions, built once by
// BuildRetentionTables. All tables of a soil lie in one block, one record of
// four arrays per layer, so a look-up touches a few hundred contiguous bytes.
// The look-ups are inline, allocation-free, lock-free binary searches
// (O(log 30)); they run inside the parallel soil-column loops and only read.
// Their layer lies in 0..layerCount; it is not checked there, on the hot path.
// Suctions are in the reciprocal unit of `alpha` [m of water when alpha is 1/m].
#pragma once

#include <array>
#include <string>
#include <vector>

namespace tarnu {

// Points of the hydraulic tables (indices 1..30; index 0 is the saturated end).
inline constexpr int kSoilTablePoints = 30;
inline constexpr int kSoilTableSize = kSoilTablePoints + 1;

// The fixed suctions s_1..s_30 of every table (index 0 unused, kept at 0).
inline constexpr std::array<double, kSoilTableSize> kFixedSuctions = {
    0.0,  0.0,  0.0005, 0.001, 0.002, 0.005, 0.007, 0.01, 0.02, 0.03, 0.05, 0.07, 0.1, 0.15, 0.2, 0.3,
    0.4,  0.6,  0.8,    1.2,   1.6,   2.6,   3.45,  6.9,  20.0, 35.0, 50.0, 75.0, 100.0, 125.0, 150.0};

// Suction intervals narrower than this are not interpolated [unit of the suctions].
inline constexpr double kNarrowSuctionInterval = 0.001;

// Van Genuchten effective saturation at a suction.
// alpha [1/unit of s], n [-], m [-], suction s [unit] -> Se [-], 1 at s = 0
double vanGenuchtenSaturation(double alpha, double n, double m, double suction);

// Mualem relative conductivity at an effective saturation.
// Se [-], m [-], tau (tortuosity exponent) [-] -> K_r [-], 1 at Se = 1
double mualemRelativeConductivity(double se, double m, double tau);

// The four tables of one layer (indices 0..30).
struct SoilLayerTables {
  std::array<double, kSoilTableSize> suctionTable{};           // the fixed suctions
  std::array<double, kSoilTableSize> thetaForSuction{};        // [-], theta_sat at 0 and 1, theta_res at 30
  std::array<double, kSoilTableSize> thetaForConductivity{};   // [-], the same water contents
  std::array<double, kSoilTableSize> relConductivity{};        // [-], 1 at index 1, 0 at 30
};

struct SoilType {
  std::string name;
  int code = 0;    // soil code of the grid "soil_types"; in record 0 the number of soil types
  int method = 0;  // 1 in the one-line form
  float FCap = 0.0f;  // field capacity [vol %]
  float mSB = 0.0f;   // maximum soil water content [vol %]
  float availableCapacity = 0.0f;  // (mSB - FCap) / 100 [-]
  float ksat_topmodel = 0.0f;      // saturated conductivity at the surface [unit of ksat]
  float suction = 0.0f;
  int thetaPointCount = 0;
  int suctionPointCount = 0;
  int layerCount = 0;
  int horizonCount = 0;
  std::vector<int> layersPerHorizon;  // 0..horizonCount; element 0 holds layerCount

  // Per layer 0..layerCount.
  std::vector<SoilLayerTables> layerTables;
  std::vector<double> ksat;         // saturated hydraulic conductivity
  std::vector<double> thickness;    // [m]
  std::vector<double> theta_sat;    // [-]
  std::vector<double> theta_res;    // [-]
  std::vector<double> Par_n;        // van Genuchten n [-]
  std::vector<double> Par_m;        // van Genuchten m [-]
  std::vector<double> alpha;        // van Genuchten alpha [1/unit of the suctions]
  std::vector<double> Par_tau;      // Mualem tortuosity exponent [-]
  std::vector<double> k_recession;  // conductivity recession with depth in a horizon [-/m]

  double kReduction = 0.0;  // conductivity recession with depth, one-line form [-/m]
  double maxratio = 1000.0;  // largest ratio of the conductivities of two neighbouring layers [-]
  double PMacroThresh = 1.0;   // threshold of macropore flow (block form: per 3600000)
  double MacroCapacity = 0.0;  // capacity of the macropores (block form: per 3600000)
  double MacroDepth = 1.0;     // [m]
  double CapacityRedu = 1.0;
  double sand = 0.3333;
  double silt = 0.3333;
  double clay = 0.3334;
  double stones1 = 0.0;
  double stones2 = 0.0;
  double stones3 = 0.0;
  double stones4 = 0.0;

  // Sizes every per-layer array to 0..layers (zeros; tables empty).
  void allocateLayers(int layers);

  // Fills the tables of one layer from its theta_sat, theta_res, alpha, Par_n,
  // Par_m and Par_tau; the layer arrays must be allocated.
  void BuildRetentionTables(int layer);

  // Water content at a suction: theta_sat at 0 and below, theta_res from 150 on.
  double GetWaterContentAtSuction(int layer, double s) const noexcept;
  // Suction at a water content: 150 at theta_res and below, 0 above theta_sat (or NaN).
  double GetSuctionAtWaterContent(int layer, double theta) const noexcept;
  // The same, for a run of look-ups whose water contents move little: `hint`
  // (start with 0) keeps the table interval of the last one.
  double GetSuctionAtWaterContentFrom(int layer, double theta, int& hint) const noexcept;
  // Relative conductivity at a water content (to be multiplied by ksat):
  // 0 at theta_res and below, 1 above theta_sat (or NaN).
  double GetRelativeConductivity(int layer, double theta) const noexcept;
  double GetRelativeConductivityFrom(int layer, double theta, int& hint) const noexcept;
};

// Empty when the layer's tables can serve the look-ups (finite values, water
// contents falling from theta_sat to theta_res); otherwise what is wrong.
std::string retentionTableFault(const SoilLayerTables& t);

namespace detail {

// The first i in 2..30 with t[i] < theta, for theta in (t[30], t[1]]; the
// water contents fall (ties allowed), so this is the interval search of the
// look-ups as a binary search.
inline int fallingTableInterval(const std::array<double, kSoilTableSize>& t, double theta) noexcept {
  int lo = 2;
  int hi = kSoilTablePoints;  // t[hi] < theta holds
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    if (t[static_cast<std::size_t>(mid)] < theta)
      hi = mid;
    else
      lo = mid + 1;
  }
  return lo;
}

// The same interval as fallingTableInterval, found by walking from `guess`
// (2..30; below 2, no guess: the binary search): a few predictable comparisons
// where theta has moved little since the look-up that gave the guess.
inline int fallingTableIntervalFrom(const std::array<double, kSoilTableSize>& t, double theta, int guess) noexcept {
  if (guess < 2) return fallingTableInterval(t, theta);
  int i = guess;
  if (t[static_cast<std::size_t>(i)] < theta) {
    while (i > 2 && t[static_cast<std::size_t>(i) - 1] < theta) --i;
  } else {
    while (t[static_cast<std::size_t>(i)] >= theta) ++i;  // stops at 30: t[30] < theta
  }
  return i;
}

// Interpolation of `values` at a water content inside the table.
inline double atWaterContent(const std::array<double, kSoilTableSize>& t,
                             const std::array<double, kSoilTableSize>& values, double theta, double below,
                             double above) noexcept {
  constexpr std::size_t n = kSoilTablePoints;
  if (theta <= t[n]) return below;
  if (!(theta <= t[1])) return above;  // above theta_sat, or not a number
  const std::size_t i = static_cast<std::size_t>(fallingTableInterval(t, theta));
  const double f = (theta - t[i]) / (t[i - 1] - t[i]);
  return f * values[i - 1] + (1.0 - f) * values[i];
}

// atWaterContent with the interval walked to from `hint`, which then holds it
// for the next look-up: the same value, bit for bit.
inline double atWaterContentFrom(const std::array<double, kSoilTableSize>& t,
                                 const std::array<double, kSoilTableSize>& values, double theta, double below,
                                 double above, int& hint) noexcept {
  constexpr std::size_t n = kSoilTablePoints;
  if (theta <= t[n]) return below;
  if (!(theta <= t[1])) return above;
  hint = fallingTableIntervalFrom(t, theta, hint);
  const std::size_t i = static_cast<std::size_t>(hint);
  const double f = (theta - t[i]) / (t[i - 1] - t[i]);
  return f * values[i - 1] + (1.0 - f) * values[i];
}

}  // namespace detail

inline double SoilType::GetWaterContentAtSuction(int layer, double s) const noexcept {
  const SoilLayerTables& tab = layerTables[static_cast<std::size_t>(layer)];
  const std::array<double, kSoilTableSize>& S = tab.suctionTable;
  const std::array<double, kSoilTableSize>& T = tab.thetaForSuction;
  constexpr std::size_t n = kSoilTablePoints;
  if (s >= S[n]) return T[n];
  if (!(s >= S[1])) return T[1];  // negative suction (or not a number)
  // First i in 2..30 with S[i-1] <= s < S[i]: the suctions rise strictly.
  std::size_t lo = 2;
  std::size_t hi = n;
  while (lo < hi) {
    const std::size_t mid = (lo + hi) / 2;
    if (s < S[mid])
      hi = mid;
    else
      lo = mid + 1;
  }
  const std::size_t i = lo;
  const double width = S[i] - S[i - 1];
  if (width < kNarrowSuctionInterval) return T[i - 1];
  const double d = (s - S[i - 1]) / width;
  return d * T[i] + (1.0 - d) * T[i - 1];
}

inline double SoilType::GetSuctionAtWaterContent(int layer, double theta) const noexcept {
  const SoilLayerTables& tab = layerTables[static_cast<std::size_t>(layer)];
  return detail::atWaterContent(tab.thetaForSuction, tab.suctionTable, theta, tab.suctionTable[kSoilTablePoints],
                                0.0);
}

inline double SoilType::GetSuctionAtWaterContentFrom(int layer, double theta, int& hint) const noexcept {
  const SoilLayerTables& tab = layerTables[static_cast<std::size_t>(layer)];
  return detail::atWaterContentFrom(tab.thetaForSuction, tab.suctionTable, theta, tab.suctionTable[kSoilTablePoints],
                                    0.0, hint);
}

inline double SoilType::GetRelativeConductivity(int layer, double theta) const noexcept {
  const SoilLayerTables& tab = layerTables[static_cast<std::size_t>(layer)];
  return detail::atWaterContent(tab.thetaForConductivity, tab.relConductivity, theta,
                                tab.relConductivity[kSoilTablePoints], 1.0);
}

inline double SoilType::GetRelativeConductivityFrom(int layer, double theta, int& hint) const noexcept {
  const SoilLayerTables& tab = layerTables[static_cast<std::size_t>(layer)];
  return detail::atWaterContentFrom(tab.thetaForConductivity, tab.relConductivity, theta,
                                    tab.relConductivity[kSoilTablePoints], 1.0, hint);
}

}  // namespace tarnu
