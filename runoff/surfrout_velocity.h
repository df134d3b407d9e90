// Per-cell velocity and friction of overland flow: the Strickler value of the
// land use's surface (residue cover, crop stems or a constant), the velocity
// of one flow direction by fixed-point iteration of the Manning-Strickler law
// and the discharges of a cell with their volume limit.
#pragma once

namespace tarnu {

// Exponents and constants of the flow formulas as they have always been used.
inline constexpr double kDepthExponent = 0.66667;      // of the flow depth (not 2/3)
inline constexpr double kThirdExponent = 0.3333;       // (not 1/3)
inline constexpr double kWaterUnitWeight = 9815.0;     // [N/m3]
inline constexpr double kGravity = 9.8159;             // [m/s2]
inline constexpr double kEightGravity = 78.5272;       // 8 * 9.8159 [m/s2]
inline constexpr double kSheetReynoldsFactor = 4e6;    // [s/m2]
inline constexpr double kStemReynoldsFactor = 1e6;     // [s/m2]
inline constexpr double kStartVelocity = 0.1;          // [m/s]
inline constexpr double kShallowestFlow = 1e-4;        // [m] shallower flow does not move

enum SurfaceCultivation : int { kConserving = 1, kNonconserving = 2, kOtherCultivation = 3 };

// The land-use values the friction needs.
struct SurfaceLanduse {
  int cultivation = kOtherCultivation;
  double K = 10.0;               // Strickler value of the soil surface [m^(1/3)/s]
  double coeff1[3] = {};         // a, b, c below a sheet Reynolds number of 20000
  double coeff2[3] = {};         // a, b, c from 20000
  double ax = 0.3, ay = 0.3;     // stem spacings along and across the rows [m]
  double cwr = 1.5;              // drag coefficient of stems from a Reynolds number of 10000 [-]
};

struct VelocitySettings {
  double maxErrorANL = 0.001;      // [m]
  int maxStepsANL = 20;
  double maxErrorVelocity = 1e-4;  // [m/s]
  int maxStepsVelocity = 20;
  double minCropFlowDepth = 0.01;  // [m]
  double concentrationFactor = 1.0;
};

// What the friction of one cell depends on besides velocity and depth.
struct FrictionCell {
  SurfaceLanduse landuse;
  double cover = 0.0;         // residue cover [-]
  double stemDiameter = 0.0;  // [m]
  double rootSlope = 0.0;     // square root of the slope [-]
};

// Residue-covered surface: k = 1/f with f = a (100 cover)^b / Re^c, Re = 4e6 v R.
// v [m/s], R [m], cover [-] -> k [m^(1/3)/s]; K where f is not a positive finite number.
double frictionConserving(double v, double R, double cover, const SurfaceLanduse& u);

// Bare soil with crop stems: the stems' drag added to the soil's friction.
// v [m/s], R [m], rootSlope [-], stemDiameter [m] -> k [m^(1/3)/s]; K without stems
// (diameter below 1 mm, flow below minCropFlowDepth, no velocity) and where k would not be finite.
double frictionNonconserving(double v, double R, double rootSlope, double stemDiameter, const SurfaceLanduse& u,
                             const VelocitySettings& s);

// Strickler value by the cultivation of the cell's land use; always finite and positive.
double stricklerValue(const FrictionCell& cell, double v, double R, const VelocitySettings& s);

// One flow direction of a cell after the velocity iteration.
struct DirectionFlow {
  double v = 0.0;  // velocity [m/s]
  double R = 0.0;  // flow depth [m] (in the rills when concentrated)
  double c = 1.0;  // rill concentration factor [-]
  double F = 0.0;  // discharge [m3/s]
};

// Velocity and discharge towards one neighbour: start velocity vStart [m/s]
// (the previous pass's, 0.1 when not positive), demand I [m3/s], depth of the
// cell's water d0 [m], criticalShear [N/m2]; k carries the last Strickler value
// from direction to direction. Discharge and velocity are finite and not negative.
DirectionFlow directionFlow(const FrictionCell& cell, double vStart, double I, double d0, double cellSize,
                            double criticalShear, const VelocitySettings& s, double& k);

// Scales the positive discharges F[1..8] so that the cell cannot lose more
// than its water d0 [m] over its area [m2] in a step of stepSeconds at these
// rates; F0 is the sum before scaling [m3/s].
void limitToVolume(double F[9], double F0, double d0, double area, double stepSeconds);

}  // namespace tarnu

namespace tarnu {

// Sub-step of a routing step: the step split into equal parts no longer than
// the fastest crossing time D, bounded by minSub and maxSub.
// stepSeconds [s], D [s], minSub [s], maxSub [s] -> [s]
double subStepLength(double stepSeconds, double D, double minSub, double maxSub);

// Length of the next pass after `elapsed` seconds of the step: the sub-step,
// the last one shortened to what is left, so the passes never run past the
// step; 0 when the step is done (within half a minSub of its end) [s].
double passLength(double stepSeconds, double elapsed, double subStep, double minSub);

}  // namespace tarnu
