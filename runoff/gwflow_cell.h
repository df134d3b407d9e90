// Per-cell kernels of the groundwater flow: saturated thickness, transmissivity
// between two cells, leakage, the sweep's coefficients and its relaxation.
#pragma once

#include <algorithm>

namespace tarnu {

// Saturated thickness of a cell with head h: the whole layer when the head is
// at or above its top, else the head above the layer bottom (negative when dry).
// h, top, thick [m] -> [m]
double saturatedThickness(double h, double top, double thick);

// Transmissivity between two cells from their products a = sat·k and b [m2/s]:
// the harmonic mean; a dry side (negative product) takes the other side's value
// when its own conductivity kA resp. kB [m/s] is positive, else 0. -> [m2/s]
double interfaceTransmissivity(double a, double b, double kA, double kB);

// Leakage from the layer below into the layer above: kol [1/s] times the head
// difference hBelow - hAbove [m], of which at most one metre counts. -> [m/s]
double leakageRate(double kol, double hBelow, double hAbove);

// Conductance of the face between cells a and b [m2/s]: their transmissivity
// times the face's length over the distance of their centres, the length the
// mean of the two cells' extents along the face and the distance the mean of
// their extents across it. Both cells take this one value, so what one loses
// across the face the other gains, whatever their extents.
// transmissivity [m2/s], alongA, alongB, acrossA, acrossB [m] -> [m2/s]
double faceConductance(double transmissivity, double alongA, double alongB, double acrossA, double acrossB);

// What the sweep needs of one free cell for one step.
struct GwCellTerms {
  double area = 0;                   // [m2]
  double cN = 0, cE = 0, cS = 0, cW = 0;  // conductances of the faces towards N, E, S, W [m2/s]; 0 off the grid
  double hsN = 0, hsE = 0, hsS = 0, hsW = 0;  // start-of-step heads of the neighbours [m]
  double hs = 0;                     // the cell's start-of-step head [m]
  double storage = 0;                // storage coefficient that applies [-]
  double source = 0;                 // leakage in minus leakage out plus fixed inflow [m/s]
  double theta = 1;                  // time weight of the new heads [-]
  double dt = 3600;                  // [s]
};

// The new head of the cell is (rhs + wN·hN + wE·hE + wS·hS + wW·hW) · invDenominator,
// h_X the neighbours' current heads. invDenominator is 0 where the denominator is
// 0 (no storage, no coupling): such a cell keeps its head (`solvable` false).
struct GwCellCoefficients {
  double wN = 0, wE = 0, wS = 0, wW = 0;  // [m2/s]
  double rhs = 0;                          // [m3/s]
  double invDenominator = 0;               // [s/m2]
  bool solvable = false;
};
GwCellCoefficients cellCoefficients(const GwCellTerms& t);

// Over-relaxation factor of a cell from its unrelaxed new head, its head before
// this sweep h0 and before the previous sweep hp [m]; 1 when h0 equals hp,
// 1 when not positive, at most 2. -> [-] Inline: the sweep asks it per update.
inline double adaptiveRelaxation(double hNew, double h0, double hp) {
  if (h0 == hp) return 1.0;
  const double omega = 1.0 + (hNew - h0) / (h0 - hp);
  if (omega <= 0.0) return 1.0;
  return std::min(omega, 2.0);
}

// What a well draws from the top layer of its cell over a step: what it pumps,
// at most the water the layer holds above its bottom. pumped, held [m of water] -> [m of water]
double drawnByWell(double pumped, double held);

// Water a cell of layer l holds per area with head h: below the layer top the
// saturated thickness (never negative) times the top layer's coefficient, which
// the sweep takes for every unconfined cell; above it the whole thickness so
// and the rise above the top times the layer's own coefficient.
// h, top, thick [m], storage, storageTop [-] -> [m of water]
double cellWater(double h, double top, double thick, double storage, double storageTop);

// The water a cell of a layer holds per area against its head, in three straight
// parts: none below the bottom, the top layer's coefficient up to the top, the
// layer's own above it (cellWater). A layer whose dry cells give and take no
// water has a bottom; the top layer, whose water the soils hold, has none.
struct GwStorageCurve {
  double bottom = 0;    // [m]; -infinity: no dry part
  double top = 0;       // [m]
  double free = 0;      // [-] between bottom and top
  double confined = 0;  // [-] above the top
};

// The straight part of the curve W in which the head h solving
//   coupling · h + a · (W(h) − W(hs)) = q
// lies, as W(h) − W(hs) = storage · (h − hs) + offset for every h of that part:
// the cell's equation on it holds the water of the curve for any head the
// sweeps leave there, with the part's own coefficient, so a cell that fills
// from below its bottom keeps the storage it has at its head. `crossed` where
// the part is not hs's (the step crosses a kink, rising or falling), `dry`
// where the part or hs's is the dry one. coupling [m2/s] (the time-weighted
// conductances), a [m2/s] (area over the step), q [m3/s], hs [m]. False where
// no head solves it: a cell without coupling asked for more than it holds.
struct GwStorageLine {
  double storage = 0;  // [-]
  double offset = 0;   // [m of water]
  bool crossed = false;
  bool dry = false;
};
bool storageLineOfSolution(const GwStorageCurve& w, double coupling, double a, double q, double hs,
                           GwStorageLine& line);

// The head that solves coupling · h + a · (W(h) − W(hs)) = q on the curve W;
// hs where no head solves it (the cell keeps its start head). [m]
double headOnCurve(const GwStorageCurve& w, double coupling, double a, double q, double hs);

// Volume that flows into a cell from one neighbour over a step, as the sweep
// weighs the new and the start heads: conductance [m2/s], theta [-], heads of
// the neighbour and the cell now and at the start of the step [m], dt [s] -> [m3]
double faceInflow(double conductance, double theta, double hNeighbour, double h, double hsNeighbour, double hs,
                  double dt);

// Concentration that the outflows of a cell carry over a step. While they take
// no more than the water the cell held at the start, its own; beyond that part
// of what leaves came in during the step, so they carry the mix of what the
// cell held (less what the outflows priced before took) and what came in, and
// never more tracer than the cell has. conc [c], held [m3], pricedMass [c m3]
// and pricedVolume [m3] of the outflows priced before (the leak to the layer
// above), inMass [c m3] and inVolume [m3] of the inflows, freeOutVolume [m3]
// the other outflows -> [c], never negative; 0 when no water is left to carry it.
double outflowConcentration(double conc, double held, double pricedMass, double pricedVolume, double inMass,
                            double inVolume, double freeOutVolume);

// Concentration of a cell whose outflows took no more than it held: the water
// it kept at its own concentration mixed with what came in. conc [c], kept and
// inVolume [m3], inMass [c m3] -> [c]; 0 when the cell holds no water.
double keptAndInflowConcentration(double conc, double kept, double inMass, double inVolume);

// Concentration of a cell whose wells took their own mass rather than the one
// the cell's transport priced them at: conc [c] as the transport left it,
// spared [c m3] what the wells took less than that price, water [m3] the cell
// keeps -> [c], never negative; what the wells took beyond the cell's tracer
// is added to shortfall [c m3].
double withWellsOwnTracer(double conc, double spared, double water, double& shortfall);

}  // namespace tarnu
