// Solute transport through one soil column in one sub-step: the kernels that
// move a tracer with the water the soil step has already moved.
//
// A tracer is a load tracer (S[l] is concentration times water [conc * mm])
// or a concentration tracer (S[l] is the concentration of the layer's water).
// S[0] is the surface store: the water at the surface before it infiltrates,
// runs off or stays in the pond. Rates are per unit area [m/s], q negative
// downward as in soil_column.h; `scale` turns a rate into mm per sub-step.
//
// The kernels allocate nothing and touch no grid: the caller hands per-thread
// vectors of L + 1 elements.
#pragma once

namespace tarnu {

// Water terms of one column in one sub-step (vectors 0..L), final.
struct TracerWaterTerms {
  int maxLayers = 0;         // L
  int groundwaterLayer = 1;  // G, the top of the saturated zone after the sub-step
  const double* theta0 = nullptr;     // water content before the flux rounds [-]
  const double* theta = nullptr;      // water content at the end [-]
  const double* thickness = nullptr;  // [m]
  const double* thetaSat = nullptr;   // [-]
  const float* q = nullptr;           // bottom fluxes [m/s]; q[0] through the surface
  const double* interflow = nullptr;  // [m/s]
  const double* drained = nullptr;    // baseflow drained per layer [m/s]
  const double* sink = nullptr;       // river exfiltration per layer [m/s]; null without rivers
  const double* source = nullptr;     // river re-infiltration per layer [m/s]; null without rivers
  const double* filled = nullptr;     // water pushed up from below per layer [m/s]; 0 over the surface
  double dt = 0.0;                    // sub-step length [s]
  double scale = 0.0;                 // [mm per m/s] = 1000 dt
  // Water at the surface in the sub-step [mm]: infiltration + direct + pond kept;
  // the direct flow includes the water pushed over the surface (filled[0]).
  double surfaceWater = 0.0;
  // With a groundwater model: the water of the aquifer below the column joins the saturated zone.
  bool groundwaterActive = false;
  double aquiferBelow = 0.0;          // H, aquifer thickness below the column bottom [m]
};

// The outflow shares of the layers: a layer whose outflows exceed its water
// gives f = water / outflows of each (f = 1 otherwise). share[1..L] filled.
void tracerOutflowShares(const TracerWaterTerms& w, double* share);

// One tracer's settings for the kernels.
struct TracerKind {
  bool load = true;        // evaporating flag 0
  double maxConc = 0.0;    // highest concentration a carried load may have; 0 or below: no limit
  double decay = 1.0;      // share left after the sub-step [-]; 1 for a tracer that does not decay
  // The tracer vector 0..L at the sub-step's start, before its input reached
  // the surface store and the macropores: what decays the whole sub-step
  // (the rest about half of it). Null: the copy at the start of the transport.
  const float* held = nullptr;
  double riverConc = 0.0;  // concentration of river water entering the column
  // With a groundwater model: the mass the aquifer's top layer gained (negative:
  // lost) below the cell in its solves and handed to the saturated zone, per unit
  // area [conc * mm for a load tracer, conc * m for a concentration tracer].
  double fromAquifer = 0.0;
};

// Amounts that crossed the column's boundaries in the sub-step [conc * mm].
// For a concentration tracer the outflows are amounts as well (conc * mm).
struct TracerColumnFlows {
  double infiltrated = 0.0;   // from the surface store into layer 1 (negative: up to the surface)
  double interflow = 0.0;
  double baseflow = 0.0;      // drained with the baseflow (with groundwater less what came up with filled water)
  double exfiltration = 0.0;  // to the river
  double riverInflow = 0.0;   // from the river
  double bottom = 0.0;        // through the column bottom
  double decayed = 0.0;       // lost to decay [conc * mm], surface store (of a load tracer) and the water below included
  double fromAquifer = 0.0;   // of TracerKind::fromAquifer, what the saturated zone took
  double surfaced = 0.0;      // from the saturated zone into the surface store with the water pushed over the surface
};

// Moves one tracer through the layers 1..L: S[0..L] in place, start a work
// vector of L + 1 (the copy at the start), share from tracerOutflowShares.
// gwConc: the groundwater concentration of the cell (read and, with a
// groundwater model, replaced by the mixed one). Returns the flows.
// With a groundwater model the saturated layers and the aquifer's water below
// the column (H full at theta_sat of the lowest layer, at gwConc) are one store
// of the two modules: the drained baseflow stays in it (the aquifer's solve
// moved its mass on, handed back as TracerKind::fromAquifer), and it takes the
// handed mass as far as it holds any (never below 0).
TracerColumnFlows CalcSoilTracerTransport(const TracerWaterTerms& w, const TracerKind& k, const double* share,
                                          float* S, float* start, double& gwConc);

// Surface store of the sub-step before the transport. S0 [conc * mm or
// conc], input water added [mm] at concentration cIn, pond [mm] the water the
// pond held before (0 without pond). Returns the new S0.
double tracerSurfaceInput(bool load, bool pond, double S0, double addedWater, double cIn, double pondWater);

// Concentration of the water that reaches the soil surface in a step when a
// store keeps the load of part of it (the surface water not yet in the soil):
// storedLoad [conc * mm] on storedMm [mm], joined by otherMm [mm] at otherConc
// [conc]. 0 when no water arrives. -> [conc]
double arrivingConcentration(double storedLoad, double storedMm, double otherMm, double otherConc);

// The macropore water takes its share of the surface store into the layers it
// filled, before the transport. surfaceMm: all water at the surface before the
// macropores [mm], macroporeMm of it went down; thetaBefore and thetaAfter the
// contents around the macropore infiltration [-], thickness [m]. A load tracer
// moves S0 * macropore / surface (at most macropore * maxConc) from S0 into the
// layers by their share of the macropore water; a concentration tracer mixes
// the surface concentration into each layer's water. Returns the load moved.
double tracerMacroporeInput(bool load, double maxConc, float* S, int maxLayers, const double* thetaBefore,
                            const double* thetaAfter, const double* thickness, double macroporeMm, double surfaceMm);

// Direct-flow tracer value of the sub-step from the surface store after the
// transport: a load tracer gives the share direct / (direct + pond kept)
// [mm, mm] of S0 (at most direct * maxConc), taken off S0; a concentration
// tracer's value is S0. Returns a load [conc * mm] or a concentration.
double tracerDirectFlow(bool load, double maxConc, float& S0, double directMm, double pondKeptMm);

}  // namespace tarnu
