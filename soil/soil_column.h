// Soil-column kernels: the operations that move water through the layers of
// one cell in one sub-step of the unsaturated zone.
//
// A column has the layers 1..L (L = maxLayers); index 0 is the soil surface.
// z[l] is the elevation of the bottom of layer l [m] (z[0] the surface),
// q[l] the flux through the bottom of layer l [m/s, downward negative; q[0]
// through the surface], interflow i[l], source s[l] (river water added) and
// sink x[l] (water given to a river) are rates per unit area [m/s]. Water
// contents are volume fractions [-], suctions and heads in m.
//
// One round of a sub-step: CalcLayerHeads, CalcLayerFluxes, CorrectFluxes
// (10 passes), UpdateWaterContent; the rounds repeat until the largest change
// of water content is within the tolerance (runFluxRounds).
//
// The kernels work on caller-owned vectors of L + 1 (one set per thread, see
// SoilColumnStorage), read the soil through the inline SoilType look-ups and
// the values of SoilColumnTables computed once at set-up, allocate nothing
// and touch no grid. Heads, geodetic heads and fluxes are floats as in the
// state grids; water contents and the other rates are doubles.
#pragma once

#include <cstdint>
#include <vector>

#include "control/landuse_class.h"
#include "control/soil_type.h"
#include "soil/groundwater_table.h"

namespace tarnu {

// Head difference within which a limited flux counts as balanced [m].
inline constexpr double kFluxHeadTolerance = 0.001;
// Bisection passes of LimitFlux at the most.
inline constexpr int kLimitFluxMaxPasses = 51;
// The smallest share of its flux that the passes reach: 2^-kLimitFluxMaxPasses [-].
inline constexpr double kLimitFluxSmallestShare = [] {
  double share = 1.0;
  for (int pass = 0; pass < kLimitFluxMaxPasses; ++pass) share *= 0.5;
  return share;
}();
// Far more than the rounding of a head from the tables, far less than the head tolerance [m].
inline constexpr double kLimitFluxRoundingMargin = 1e-9;
// Passes of CorrectFluxes per round.
inline constexpr int kCorrectionPasses = 10;

// Values computed once per soil type, land-use class and layer, so that the
// kernels do not repeat the same look-ups per call.
struct SoilColumnTables {
  int layers = 0;     // L
  int soilCount = 0;  // soil types 1..soilCount
  int landuseCount = 0;
  std::vector<double> thetaDrained;      // [soil][0..L]: theta at kDrainedSuction [-]
  std::vector<double> thetaAtThickness;  // [soil][0..L]: theta at a suction of the layer thickness [-]
  std::vector<double> wiltingPoint;      // [landuse][soil][0..L]: theta_w of the stress rule [-]
  // [soil][0..L]: 1 where layer l's conductivity table is layer l - 1's, bit for
  // bit (the layers of a horizon, every layer of a one-line soil), so that one
  // look-up serves the interfaces above and below the layer.
  std::vector<unsigned char> conductivityAsAbove;

  // soils[1..soilCount] and landuse[1..landuseCount] (record 0 the head of
  // each table, as the settings hold them; landuse may be null with count 0).
  static SoilColumnTables build(const SoilType* soils, int soilCount, const LanduseClass* landuse, int landuseCount,
                                int maxLayers);
  static SoilColumnTables build(const std::vector<SoilType>& soils, const std::vector<LanduseClass>& landuse,
                                int maxLayers) {
    return build(soils.data(), soils.empty() ? 0 : static_cast<int>(soils.size()) - 1, landuse.data(),
                 landuse.empty() ? 0 : static_cast<int>(landuse.size()) - 1, maxLayers);
  }
  const double* drained(int soil) const { return &thetaDrained[offset(soil)]; }
  const double* atThickness(int soil) const { return &thetaAtThickness[offset(soil)]; }
  const unsigned char* sharedConductivity(int soil) const { return &conductivityAsAbove[offset(soil)]; }
  const double* wilting(int landuse, int soil) const {
    return &wiltingPoint[(static_cast<std::size_t>(landuse) * static_cast<std::size_t>(soilCount + 1) +
                          static_cast<std::size_t>(soil)) *
                         static_cast<std::size_t>(layers + 1)];
  }

private:
  std::size_t offset(int soil) const {
    return static_cast<std::size_t>(soil) * static_cast<std::size_t>(layers + 1);
  }
};

// Wilting point of the dry-stress rule: theta at the suction hReduDry [m],
// or (2 theta_res + theta_sat) / 3 when that is not above theta_res.
double wiltingPointOf(const SoilType& soil, int layer, double hReduDry);

// Module and cell values the kernels read.
struct SoilColumnSettings {
  // The module.
  int maxLayers = 0;                // L
  bool groundwaterActive = false;   // a groundwater model runs
  int surfaceWaterInteraction = 0;  // the section's surface water interaction parameter
  double kClay = 0.0;               // conductivity of the clay layer [m/s]
  double cellSize = 0.0;            // [m]
  // The cell.
  int groundwaterLayer = 1;          // G, the layer that holds the table
  double groundwaterDistance = 0.0;  // table minus surface elevation [m], negative below
  double drainageDensity = 0.0;      // of the cell's sub-basin [-]
  double tangensBeta = 0.0;          // slope [-]
  bool drainage = false;             // a drainage grid exists
  int drainageLayer = 0;             // layer of the tile drains
  double drainageDistance = 0.0;     // spacing of the drains [m]
  int clayLayer = 0;                 // 0 without a clay layer
  // The cell holds a river (depth and width) that its layers may exchange water
  // with; the river terms of any other cell stay the zeros its sub-step starts with.
  bool riverCell = false;
};

// Table intervals of a layer's last look-ups of each kind (0: none yet): the
// rounds of a column, and the next column, look up water contents close to
// them, and the walk from a nearby interval is cheaper than a search.
struct LayerLookupHints {
  int head = 0;       // suction at thetaBar
  int upper = 0;      // conductivity of the interface below, at the layer's mean content
  int lower = 0;      // the same at the mean content of the layer below
  int interflow = 0;  // conductivity at thetaBar
  int limitUpper = 0;  // suction of the limiter at the layer's content after the step
  int limitLower = 0;  // the same at the content of the layer below (table of this layer)
};

// The per-thread vectors of one column (each of L + 1 elements, owned by the
// caller) and the soil the column is made of.
struct SoilColumnView {
  const SoilType* soil = nullptr;
  const double* thetaDrained = nullptr;  // SoilColumnTables::drained of the soil
  const unsigned char* conductivityAsAbove = nullptr;  // SoilColumnTables::sharedConductivity of the soil
  double* theta0 = nullptr;              // water content at the start of the sub-step [-]
  double* theta = nullptr;               // current iterate [-]
  double* thetaBar = nullptr;            // averaged iterate for heads and conductivities [-]
  double* psi0 = nullptr;                // suction at the start [m]
  float* h = nullptr;                    // hydraulic head [m]
  const float* z = nullptr;              // geodetic head of the layer bottoms [m]
  float* q = nullptr;                    // bottom flux [m/s]
  double* interflow = nullptr;           // [m/s]
  double* source = nullptr;              // river water added [m/s]
  double* sink = nullptr;                // water given to the river [m/s]
  double* provisional = nullptr;         // work vector of CorrectFluxes [-]
  LayerLookupHints* hints = nullptr;     // per layer
  // Deepest layer the rounds must reach besides the table (the rooted layers,
  // the layers reached by river terms); the rounds work two layers below it.
  int activeCount = 0;
  // Layers 1..psi0Layers hold the suction at theta0 of this sub-step; the rounds may
  // reach deeper layers later (river terms), which then take theirs.
  int psi0Layers = 0;
  // Layers 1..provisionalLayers of `provisional` hold the contents the present
  // fluxes give (CorrectFluxes found nothing to cut); 0 once the fluxes change.
  int provisionalLayers = 0;
  std::int64_t limitFluxPasses = 0;  // bisection passes of LimitFlux, summed
};

// Rates of the cell exchanged with a river [m/s].
struct RiverExchangeTotals {
  double reinfiltration = 0.0;
  double exfiltration = 0.0;
};

// What CalcLayerFluxes returns.
struct LayerFluxTotals {
  double drainage = 0.0;  // tile drainage rate of the cell [m/s]; after the cuts once drainageAfterCuts ran
  RiverExchangeTotals river;
};

// Vectors of one column for one thread, allocated once.
struct SoilColumnStorage {
  explicit SoilColumnStorage(int maxLayers);
  std::vector<double> theta0, theta, thetaBar, psi0, interflow, source, sink, provisional;
  std::vector<float> h, z, q;
  std::vector<LayerLookupHints> hints;
  // A view over these vectors for a column of `soil`, record `soilIndex` of `tables`.
  SoilColumnView view(const SoilType& soil, const SoilColumnTables& tables, int soilIndex);
};

// ---- heads and fluxes (soil_column_fluxes.cpp) ----

// Darcy flux between two layers [m/s], downward negative.
// k [m/s], h1, h2 heads of the upper and the lower layer [m], d1, d2 thicknesses [m].
inline double CalcDarcyFlux(double k, double h1, double h2, double d1, double d2) {
  return k * (h1 - h2) / (-(d1 + d2) / 2.0);
}

// The deepest layer reached from `start` over the layers whose river terms
// below are positive, and the last layer a round works on (two below, at most L).
int extendOverRiverLayers(const SoilColumnView& v, int maxLayers, int start);
int activeLayerRange(const SoilColumnView& v, int maxLayers, int start);

// Conductivity of the interface below layer l [m/s]; G the groundwater layer.
double interfaceConductivity(const SoilColumnView& v, const SoilColumnSettings& s, int l);

// The relative conductivity [-] of layer l + 1 at its mean content, looked up
// in the table of layer l for the interface below l: where layer l + 1's table
// is the same, it is that layer's own for the interface below it. The
// interfaces of a round pass it down, from the top (none yet: invalid).
struct ConductivityCarry {
  bool valid = false;
  double kr = 0.0;
};
double interfaceConductivity(const SoilColumnView& v, const SoilColumnSettings& s, int l, ConductivityCarry& carry);

// Interflow of layer l [m/s]: 0 at and below the table and where the layer
// holds water at more than 3.45 m suction; the tile drainage of the drainage
// layer is added to it and returned in drainage [m/s]. dt [s].
double CalcInterflow(const SoilColumnView& v, const SoilColumnSettings& s, int l, double dt, double& drainage);

// Fills h for the layers of the round above the bottom layer; in round 0 also
// the start suctions psi0. Returns the suction offset: the mean of the start
// and the averaged suction of the last layer computed [m].
double CalcLayerHeads(SoilColumnView& v, const SoilColumnSettings& s, int round);

// Fills q (q[0] = -inputRate), the interflow and tile drainage, and limits
// each flux. The source and sink vectors are taken as filled (river exchange
// before, with a groundwater model); river holds the cell's river rates.
// dt [s], inputRate [m/s].
LayerFluxTotals CalcLayerFluxes(SoilColumnView& v, const SoilColumnSettings& s, double dt, double inputRate,
                                const RiverExchangeTotals& river);

// Mean relative saturation (mode 0), stored water [m] (mode 1) or mean water
// content [-] (mode 2) between the depths a and b below the surface [m]; b = 9999
// means the column bottom.
// nodata when b <= 0 or a < -0.0001.
double CalcMoistureBetweenDepths(const SoilType& soil, int maxLayers, const double* theta, int mode, double a,
                                 double b, double nodata);

// ---- limiter and correction (soil_column_correction.cpp) ----

// The flux through the bottom of layer l limited so that it neither over-fills
// layer l nor reverses the head difference it flows along; may change the
// interflow of layer l with it. dt [s]. Counts its passes in v.limitFluxPasses.
float LimitFlux(SoilColumnView& v, int l, double dt);

// Cuts the fluxes of the layers whose provisional content leaves
// theta_res..theta_sat, at most `passes` times; river holds the cell's rates
// and is lowered with the source and sink terms it cuts.
void CorrectFluxes(SoilColumnView& v, const SoilColumnSettings& s, double dt, int passes, RiverExchangeTotals& river);

// What the tile drains carry once the limiter and the correction have cut the
// drain layer's interflow [m/s]: the drains are served first from what the
// layer gives, and never more than CalcLayerFluxes found them able to take.
inline double drainageAfterCuts(const SoilColumnView& v, const SoilColumnSettings& s, double drainage) {
  if (!(drainage > 0.0) || s.drainageLayer < 1 || s.drainageLayer > s.maxLayers) return 0.0;
  const double given = v.interflow[s.drainageLayer];
  return given > 0.0 ? (drainage < given ? drainage : given) : 0.0;
}

// New water contents from the fluxes, and the averaged iterate (the mean of
// the old and new iterate in rounds 1-3, the running mean from round 4 on).
// Returns the largest change of theta.
double UpdateWaterContent(SoilColumnView& v, const SoilColumnSettings& s, double dt, int round);

// How the rounds of one sub-step ended.
struct FluxRoundsResult {
  int rounds = 0;
  double change = 0.0;        // largest change of theta in the last round
  double suctionOffset = 0.0;  // of the last CalcLayerHeads
  LayerFluxTotals totals;      // of the last round, after the correction
};

inline constexpr int kMaxFluxRounds = 100;
inline constexpr double kFluxTolerance = 1e-5;
inline constexpr double kFluxToleranceLate = 5e-5;  // from round 21 on
inline constexpr int kFluxLateRound = 21;

// The rounds of one sub-step: heads, fluxes, correction with 10 passes, water
// contents, until the change is within the tolerance or after round 100.
// beforeFluxes(v, river) runs before each CalcLayerFluxes and may fill the
// source and sink vectors and the river rates (the river exchange).
template <class BeforeFluxes>
FluxRoundsResult runFluxRounds(SoilColumnView& v, const SoilColumnSettings& s, double dt, double inputRate,
                               BeforeFluxes&& beforeFluxes) {
  FluxRoundsResult r;
  for (;;) {
    r.suctionOffset = CalcLayerHeads(v, s, r.rounds);
    RiverExchangeTotals river;
    beforeFluxes(v, river);
    r.totals = CalcLayerFluxes(v, s, dt, inputRate, river);
    CorrectFluxes(v, s, dt, kCorrectionPasses, r.totals.river);
    r.totals.drainage = drainageAfterCuts(v, s, r.totals.drainage);
    ++r.rounds;
    r.change = UpdateWaterContent(v, s, dt, r.rounds);
    const double tolerance = r.rounds >= kFluxLateRound ? kFluxToleranceLate : kFluxTolerance;
    if (r.change <= tolerance || r.rounds >= kMaxFluxRounds) return r;
  }
}
inline FluxRoundsResult runFluxRounds(SoilColumnView& v, const SoilColumnSettings& s, double dt, double inputRate) {
  return runFluxRounds(v, s, dt, inputRate, [](SoilColumnView&, RiverExchangeTotals&) {});
}

// ---- uptake and macropores (soil_column_uptake.cpp) ----

// Content down to which a layer k at or below the table gives water to roots
// deeper than the table [-]: the content at the suction of its own thickness
// (the mean of layers 1 and 2 for layer 1) plus the heads' suction offset [m],
// as the table's layer holds when the table falls out of it.
inline double contentLeftByFallingTable(const SoilType& soil, int maxLayers, int k, double suctionOffset) {
  const double* d = soil.thickness.data();
  const double h = (k == 1 && maxLayers >= 2 ? (d[1] + d[2]) / 2.0 : d[k]) + suctionOffset;
  return soil.GetWaterContentAtSuction(k, h);
}

// Moves part of an input rate above PMacroThresh through the macropores into
// the layers, from the deepest macropore layer up. subStepScale [mm per m/s],
// inputRate [m/s] (lowered by the result), capacity: work vector [m/s], theta
// changed in place. Returns the macropore infiltration [mm].
double CalcMacroporeInfiltration(const SoilType& soil, int maxLayers, double subStepScale, double& inputRate,
                                 double* capacity, double* theta);

// Land-use values of the vegetation layer that takes up water.
struct RootUptakeClass {
  double rootDist = 0.0;      // RootDist [-]
  double tReduWet = 0.0;      // TReduWet [-]
  double limitReduWet = 0.0;  // LimitReduWet [-]
  const double* wiltingPoint = nullptr;  // SoilColumnTables::wilting of the class and soil, per layer [-]
};

// Uptake of one vegetation layer per soil layer [m/s] and the soil evaporation
// of layer 1 [m/s] (evaporation[1]); both are added to uptakeSums (index 0 the
// evaporation). rootDepth [m] is raised to layer 1's thickness and capped at
// the column depth (written back); coverage [-], transpiration and
// evaporation rates [m/s], dt [s], g the groundwater layer, weights a work
// vector. Returns the number of rooted layers.
int CalcRootWaterUptake(const RootUptakeClass& cls, const SoilType& soil, int maxLayers, double dt, double* uptake,
                        double* evaporation, double& rootDepth, double coverage, double transpiration,
                        double soilEvaporation, const double* theta, const float* z, double* uptakeSums,
                        double* weights, int g);

}  // namespace tarnu
