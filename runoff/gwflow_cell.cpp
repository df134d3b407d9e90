// Per-cell kernels of the groundwater flow.
#include "runoff/gwflow_cell.h"

#include <algorithm>

namespace tarnu {

double saturatedThickness(double h, double top, double thick) { return h >= top ? thick : h - top + thick; }

double interfaceTransmissivity(double a, double b, double kA, double kB) {
  if (a < 0.0) a = kA > 0.0 && b > 0.0 ? b : 0.0;
  if (b < 0.0) b = kB > 0.0 && a > 0.0 ? a : 0.0;
  return a + b > 0.0 ? 2.0 * a * b / (a + b) : 0.0;
}

double leakageRate(double kol, double hBelow, double hAbove) {
  return kol * std::clamp(hBelow - hAbove, -1.0, 1.0);
}

double faceConductance(double transmissivity, double alongA, double alongB, double acrossA, double acrossB) {
  // Equal cells give along / across to the bit: both sums are doubled exactly.
  return (alongA + alongB) / (acrossA + acrossB) * transmissivity;
}

GwCellCoefficients cellCoefficients(const GwCellTerms& t) {
  const double cN = t.cN, cS = t.cS, cE = t.cE, cW = t.cW;
  const double sumC = cN + cE + cS + cW;
  const double area = t.area;
  const double explicitShare = 1.0 - t.theta;
  GwCellCoefficients k;
  const double denominator = t.theta * sumC + t.storage * area / t.dt;
  if (!(denominator != 0.0)) return k;
  k.solvable = true;
  k.invDenominator = 1.0 / denominator;
  k.wN = t.theta * cN;
  k.wE = t.theta * cE;
  k.wS = t.theta * cS;
  k.wW = t.theta * cW;
  const double m = t.storage / t.dt * t.hs + t.source;
  k.rhs = m * area + explicitShare * (cN * t.hsN + cE * t.hsE + cS * t.hsS + cW * t.hsW) -
          explicitShare * sumC * t.hs;
  return k;
}

double drawnByWell(double pumped, double held) { return std::max(std::min(pumped, held), 0.0); }

double withWellsOwnTracer(double conc, double spared, double water, double& shortfall) {
  if (!(water > 0.0)) return conc;
  const double c = conc + spared / water;
  if (c >= 0.0) return c;
  shortfall -= c * water;
  return 0.0;
}

double cellWater(double h, double top, double thick, double storage, double storageTop) {
  if (h >= top) return storageTop * thick + storage * (h - top);
  return storageTop * std::max(saturatedThickness(h, top, thick), 0.0);
}

namespace {

// The parts of a storage curve: 0 dry, 1 free, 2 confined.
int curvePart(const GwStorageCurve& w, double h) { return h >= w.top ? 2 : h < w.bottom ? 0 : 1; }
double partStorage(const GwStorageCurve& w, int j) { return j == 2 ? w.confined : j == 1 ? w.free : 0.0; }
double partTop(const GwStorageCurve& w, int j) { return j == 0 ? w.bottom : w.top; }     // parts 0, 1
double partBottom(const GwStorageCurve& w, int j) { return j == 2 ? w.top : w.bottom; }  // parts 1, 2

}  // namespace

namespace {

// The part of the curve in which the head solving the cell's equation lies:
// its index j, where the head entered it and the water W(entry) - W(hs) [m]
// gained up to there; false where no head solves it.
struct SolvedPart {
  int j = 0, kinks = 0;
  double entry = 0.0, gained = 0.0, h = 0.0;
};

bool solvedPart(const GwStorageCurve& w, double coupling, double a, double q, double hs, SolvedPart& out) {
  int j = curvePart(w, hs);
  int way = 0;          // +1 rising through the parts, -1 falling; once set, kept
  double gained = 0.0;   // W(entry) - W(hs) [m]
  double aGained = 0.0;  // a times it, summed part by part [m3/s]
  double entry = hs;     // where the head entered part j [m]
  for (int kinks = 0; kinks <= 2; ++kinks) {
    const double s = partStorage(w, j);
    const double denominator = coupling + a * s;
    const bool canRise = j < 2 && way >= 0, canFall = j > 0 && way <= 0;
    int next = 0;
    double h = 0.0;
    if (denominator > 0.0) {
      h = (q - aGained + a * s * entry) / denominator;
      next = canRise && h >= partTop(w, j) ? 1 : canFall && h < partBottom(w, j) ? -1 : 0;
    } else {
      // A dry part without coupling holds no head: the water the equation asks for lies above or below it.
      const double asked = q - aGained;
      next = canRise && asked > 0.0 ? 1 : canFall && asked < 0.0 ? -1 : 0;
      if (next == 0) return false;
    }
    if (next == 0) {
      out = SolvedPart{j, kinks, entry, gained, h};
      return true;
    }
    const double kink = next > 0 ? partTop(w, j) : partBottom(w, j);
    gained += s * (kink - entry);
    aGained += a * s * (kink - entry);
    entry = kink;
    j += next;
    way = next;
  }
  return false;
}

}  // namespace

double headOnCurve(const GwStorageCurve& w, double coupling, double a, double q, double hs) {
  SolvedPart p;
  return solvedPart(w, coupling, a, q, hs, p) ? p.h : hs;
}

bool storageLineOfSolution(const GwStorageCurve& w, double coupling, double a, double q, double hs,
                           GwStorageLine& line) {
  SolvedPart p;
  if (!solvedPart(w, coupling, a, q, hs, p)) return false;
  line.storage = partStorage(w, p.j);
  line.offset = p.gained - line.storage * (p.entry - hs);
  line.crossed = p.kinks > 0;
  line.dry = p.j == 0 || curvePart(w, hs) == 0;
  return true;
}

double faceInflow(double conductance, double theta, double hNeighbour, double h, double hsNeighbour, double hs,
                  double dt) {
  return conductance * (theta * (hNeighbour - h) + (1.0 - theta) * (hsNeighbour - hs)) * dt;
}

double outflowConcentration(double conc, double held, double pricedMass, double pricedVolume, double inMass,
                            double inVolume, double freeOutVolume) {
  if (pricedVolume + freeOutVolume <= held) return conc;
  const double water = std::max(held, 0.0) - pricedVolume + inVolume;
  if (!(water > 0.0)) return 0.0;
  return std::max(conc * std::max(held, 0.0) - pricedMass + inMass, 0.0) / water;
}

double keptAndInflowConcentration(double conc, double kept, double inMass, double inVolume) {
  kept = std::max(kept, 0.0);
  const double water = kept + inVolume;
  return water > 0.0 ? (conc * kept + inMass) / water : 0.0;
}

}  // namespace tarnu
