// Dynamic phenology: the daily step that follows the weather of each cell for
// the land-use classes of the methods DynamicPhenology_1 .. _4.
//
// Once a day, after the day's mean temperature is complete, the settings
// object calls UpdateDynamicPhenology(d, L, grids) with the Julian day d of
// the date (calendar table `monthLength`) and the land-use layer count L.
//
// Reads (single grids, [row][column]):
//   "TemperatureAVG"      T  [degC]  mean temperature of the day
//   "TemperatureMOVAVG7"  T7 [degC]  mean of the last seven daily means
//   "MeanThetaInRootZone" M  [unit of HReduDry]  optional; without it no stress factor
// Keeps (per land-use layer S = 1..L, [S][row][column]):
//   "SumOfForcingUnits"      F  [forcing units]  forcing sum
//   "Pheno_start"            P  [Julian day]     phenology start, negative while not started
//   "SumOfChillingUnits"     H  [chilling units, or days for DynamicPhenology_4]
//   "FStar_ForcingThreshold" Fc [forcing units]  critical forcing of DynamicPhenology_2 and _4
//   "MultipleStartTimes"     q[0..maxFixPointCount]: q[0] the forcing threshold of the last
//                            fix point reached, q[k] [Julian day] the day fix point k was or
//                            will be reached, -1 while a forcing fix point lies ahead,
//                            nodata beyond the class's fixPointCount
// Keeps (single, shared by all layers of a cell):
//   w0 = element 0 of the 8-value window of "TemperatureMOVAVG7" [days]: consecutive cool days
//   "StartDayOfLeaveFall" D [Julian day], 0 while leaf fall has not begun; optional
// Changes `forcingActive` of the classes (cleared on their dormancy start).
//
// Context: PhenologyGrids below. The settings object fills it once, after it
// has made the phenology grids, and keeps it; the step looks nothing up. A grid
// set must hold layers 1..L (element 0 unused); layers the sets lack are not
// visited, a layer without start-times grids runs without start times.
//
// The step throws nothing and allocates nothing. Cells are independent: the
// cell pass is a parallel loop over rows, with the same results at any thread
// count.
#pragma once

#include <cstdint>
#include <vector>

#include "control/landuse_class.h"
#include "control/landuse_grids.h"
#include "framework/memory_handling.h"
#include "framework/parallel_rows.h"
#include "framework/types.h"

namespace tarnu {

// Forcing units of a day on the sigmoid curve: 28.4 / (1 + exp(-0.185 ((t - base) - 18.4)))
// when t > base, else 0. t, base [degC] -> [forcing units/day], in 0..28.4.
float sigmoidForcingUnits(float t, float base) noexcept;

// Degree units of a day: t - base when t > base, else 0. t, base [degC] -> [degC day].
float degreeForcingUnits(float t, float base) noexcept;

// Stress factor C of a cell from the root-zone value theta and the class's
// HReduDry (same unit): 0 below HReduDry, else (theta - HReduDry) / (150 - HReduDry),
// not bounded above. A class with HReduDry = 150 has no range and gives 0.
// A run without the grid "MeanThetaInRootZone" passes no value: use 0.
float phenologyStressFactor(float theta, float hReduDry) noexcept;

// Forcing sum after a day's units: f + units when weight (StressFactorDynPhen) <= 0,
// else f + units * (stress * weight + 1), computed in double. [forcing units]
float accumulateForcing(float f, float units, float stress, float weight) noexcept;

// Chilling units of a day (DynamicPhenology_2): a triangle that rises from 0
// at offset1 to 1 at optimum and falls to 0 at offset2; 0 at and below offset1
// and at and above offset2. t, offset1, optimum, offset2 [degC] -> [chilling units/day].
float chillingTriangleUnits(float t, float offset1, float optimum, float offset2) noexcept;

// Critical forcing of DynamicPhenology_2: parA * exp(parB * chilling). [forcing units]
float chillingCriticalForcing(float parA, float parB, float chilling) noexcept;

// Critical forcing of DynamicPhenology_4 from the chilling days h [days]:
// parA when h <= 0, else parB * ln(h) + parA. [degC day]
float chillingDaysCriticalForcing(float parA, float parB, float h) noexcept;

// The current fix point k of a cell: the first one it has not yet passed.
// q = start times q[0..n] (n = fixPointCount, capped to the array), day [Julian day].
// k = 1 when day <= q[1], q[1] <= 0 or fix point 2 does not exist (n < 2 or
// q[2] <= nodata + 1); else the first k >= 2 with day <= q[k] or q[k] <= 0,
// the search ending at the last k before an entry holding nodata, at most n.
int currentFixPoint(const float* q, int n, float day, float nodata) noexcept;

// The state of one cell in one land-use layer, as the branches below change it.
struct PhenologyCell {
  float& F;   // forcing sum
  float& P;   // phenology start [Julian day], negative while not started
  float& H;   // chilling sum
  float& Fc;  // critical forcing
  float* q = nullptr;  // start times q[0..fixPoints]; null without start-times grids
  int fixPoints = 0;   // class's fixPointCount, capped to the cell's array
  float T = 0.0f;      // mean temperature of the day [degC]
  float T7 = 0.0f;     // 7-day mean temperature [degC]
  float* w0 = nullptr;  // consecutive cool days of the cell; null without the window
  float* D = nullptr;   // start of leaf fall [Julian day]; null without the grid
  const float* M = nullptr;  // root-zone value; null without the grid
  float nodata = -9999.0f;
  // Set once w0 has been advanced today: the counter belongs to the cell, not the layer.
  bool* coolDayCounted = nullptr;
};

// The stress factor of the cell for class c: 0 without M.
float cellStressFactor(const LanduseClass& c, const PhenologyCell& s) noexcept;

// DynamicPhenology_1, and a DynamicPhenology_2 or _4 class while forcingActive
// is set: sigmoid forcing from DP1_t1_dorm, start when F > FStar, reset on JDReset_TStart.
void phenologyDayForcingOnly(const LanduseClass& c, PhenologyCell& s, int d) noexcept;

// DynamicPhenology_2: sigmoid forcing against Fc, chilling triangle over the
// dormancy, Fc from the chilling sum on the day before DP2_t1_dorm.
void phenologyDayChillingTriangle(const LanduseClass& c, PhenologyCell& s, int d) noexcept;

// DynamicPhenology_3: degree units; fix points reached by forcing or, at the
// latest, on their calendar day (a fix point already passed keeps its day);
// restart on day 1. Needs start times.
void phenologyDayForcingFixPoints(const LanduseClass& c, PhenologyCell& s, int d) noexcept;

// DynamicPhenology_4: degree units against Fc from chilling days, then leaf
// fall on the fifth consecutive cool day or on JulDays[DP4_SPSLF].
void phenologyDayChillingDays(const LanduseClass& c, PhenologyCell& s, int d) noexcept;

// What the daily step works on. Pointers are not owned; optional ones may be null.
struct PhenologyGrids {
  int nrows = 0;
  float nodata = -9999.0f;
  const FloatMatrix* zoneGrid = nullptr;            // model area: value > nodata
  const ColumnRange* validColumnRange = nullptr;    // rows 0..nrows
  std::vector<const FloatMatrix*> landuseLayerGrids;  // [0..L]: 1-based indices into landuseTable
  std::vector<LanduseClass>* landuseTable = nullptr;  // record 0 the head, classes 1..n

  LanduseGridSet* forcingSumGrids = nullptr;        // F, one value per cell
  LanduseGridSet* phenologyStartGrids = nullptr;    // P
  LanduseGridSet* chillingSumGrids = nullptr;       // H
  LanduseGridSet* forcingThresholdGrids = nullptr;  // Fc
  LanduseGridSet* startTimesGrids = nullptr;        // q, cellArrays; optional

  const FloatMatrix* dailyMeanTemperatureGrid = nullptr;   // "TemperatureAVG"
  const FloatMatrix* weeklyMeanTemperatureGrid = nullptr;  // "TemperatureMOVAVG7"; needed for leaf fall
  FloatMatrix3D* weeklyTemperatureWindow = nullptr;        // [row][column][0..7]; needed for leaf fall
  FloatMatrix* leafFallStartGrid = nullptr;                // "StartDayOfLeaveFall"; optional
  const FloatMatrix* rootZoneThetaGrid = nullptr;          // "MeanThetaInRootZone"; optional

  // Below this many model cells the pass stays on the calling thread.
  std::int64_t minCellsForThreads = kMinCellsForThreads;
};

// Clears forcingActive of the DynamicPhenology_2 classes on DP2_t0_dorm and of
// the DynamicPhenology_4 classes on DP4_t0_dorm (classes 1..n).
void endForcingOnDormancy(std::vector<LanduseClass>& landuseTable, int d) noexcept;

// The daily step: endForcingOnDormancy, then every layer 1..L of every cell of
// the model area through the branch of its class. d [Julian day 1..366].
// Without the required grids (zone grid, column ranges, table, F, P, H, Fc, T)
// it does nothing.
void UpdateDynamicPhenology(int d, int L, PhenologyGrids& grids) noexcept;

}  // namespace tarnu
