// Dynamic phenology: kernels, the four daily branches and the pass over the model area.
#include "control/phenology.h"

#include <cmath>

namespace tarnu {

namespace {

// Half-saturation and width of the sigmoid forcing curve [degC], its ceiling [units/day].
constexpr double kSigmoidCeiling = 28.4;
constexpr double kSigmoidSlope = 0.185;   // [1/degC]
constexpr double kSigmoidMidpoint = 18.4; // [degC above base]
// Root-zone value at which the stress factor reaches 1.
constexpr float kStressFull = 150.0f;
// Cool days in a row after which leaf fall begins [days].
constexpr float kCoolDaysForLeafFall = 5.0f;

// The margin of 1 means that with nodata -9999 a value up to -9998 still counts as nodata, while
// the marker -1 of a fix point that lies ahead does not.
bool holdsNodata(float v, float nodata) noexcept { return v <= nodata + 1.0f; }

// Fix point k (1..n) reached on day d by forcing; the next one, counted in days after it.
void markStartFixPoint(const LanduseClass& c, PhenologyCell& s, int d) noexcept {
  // q must not be null here; both callers test it first.
  const int k = currentFixPoint(s.q, s.fixPoints, static_cast<float>(d), s.nodata);
  if (k > s.fixPoints) return;  // a class without fix points has none to reach
  s.q[k] = static_cast<float>(d);
  // JulDays of the next fix point serves as a distance here, not as a date: a start on day 100
  // with an entry of 30 puts the next fix point on day 130.
  if (k < s.fixPoints) s.q[k + 1] = static_cast<float>(d + c.GetJulDay(k + 1));
}

void resetStartTimesToCalendar(const LanduseClass& c, PhenologyCell& s) noexcept {
  if (!s.q) return;
  for (int k = 1; k <= s.fixPoints; ++k) s.q[k] = static_cast<float>(c.GetJulDay(k));
}

void addForcing(const LanduseClass& c, PhenologyCell& s, float units) noexcept {
  s.F = accumulateForcing(s.F, units, cellStressFactor(c, s), c.StressFactorDynPhen);
}

// Leaf fall of DynamicPhenology_4, once the cell's phenology has started.
void leafFallDay(const LanduseClass& c, PhenologyCell& s, int d) noexcept {
  // D above 0 means leaf fall has already begun, so this runs once per season, until a reset puts
  // D back to 0. On the reset day itself P is already -1 and the step ends here.
  if (!s.D || !s.w0 || d < c.DP4_t_xs1 || *s.D > 0.0f || s.P <= 0.0f) return;
  // All layers of a cell share w0. Without this flag a cell with three layers would count one cool
  // day up to three times and reach the limit too early.
  if (!s.coolDayCounted || !*s.coolDayCounted) {
    *s.w0 = s.T7 >= c.DP4_T_xylstop ? 0.0f : *s.w0 + 1.0f;
    if (s.coolDayCounted) *s.coolDayCounted = true;
  }
  const int j = c.DP4_SPSLF;
  // Either condition is enough: the run of cool days, or the calendar day of fix point j even when
  // w0 is still below the limit.
  if (*s.w0 < kCoolDaysForLeafFall && d < c.GetJulDay(j)) return;
  const float day = static_cast<float>(d);
  if (s.q && j >= 0 && j <= s.fixPoints) {
    // This must come before q[j] is overwritten, because it needs the old day. With q[j] = 280,
    // q[j+1] = 300 and leaf fall on day 270, the next fix point moves to 290.
    if (j < s.fixPoints) s.q[j + 1] += day - s.q[j];  // the next fix point keeps its distance
    s.q[j] = day;
    // Earlier fix points must not lie after leaf fall or run backwards. Going upwards compares
    // each with its already corrected predecessor: for day 270, the days 120, 290, 250 become 120,
    // 269, 269.
    for (int i = 1; i < j; ++i) {
      if (s.q[i] > day || s.q[i] < 0.0f || s.q[i] < s.q[i - 1]) s.q[i] = day - 1.0f;
    }
  }
  *s.D = day;
  // The count is spent: next season's must start from the first cool day again.
  *s.w0 = 0.0f;
}

}  // namespace

float sigmoidForcingUnits(float t, float base) noexcept {
  // The negated test also returns 0 for a temperature that is not a number, which would otherwise
  // stay in the forcing sum.
  if (!(t > base)) return 0.0f;
  const float x = t - base;
  // At 18.4 degrees above base the exponent is 0 and the result is half the ceiling, 14.2. The
  // curve does not start from 0: just above base it already gives about 0.91.
  return static_cast<float>(kSigmoidCeiling /
                            (1.0 + std::exp(-kSigmoidSlope * (static_cast<double>(x) - kSigmoidMidpoint))));
}

float degreeForcingUnits(float t, float base) noexcept { return t > base ? t - base : 0.0f; }

float phenologyStressFactor(float theta, float hReduDry) noexcept {
  if (theta < hReduDry) return 0.0f;
  const float range = kStressFull - hReduDry;
  if (range == 0.0f) return 0.0f;  // no range to scale over; 0/0 would poison the sums
  // With hReduDry = 50, a theta of 100 gives 0.5 and a theta of 175 gives 1.25.
  return (theta - hReduDry) / range;
}

float accumulateForcing(float f, float units, float stress, float weight) noexcept {
  if (weight <= 0.0f) return f + units;
  // The stress factor raises the day's units: f = 100, units = 10, stress = 0.5 and weight = 0.4
  // add 12 and give 112.
  return static_cast<float>(static_cast<double>(f) +
                            static_cast<double>(units) *
                                (static_cast<double>(stress) * static_cast<double>(weight) + 1.0));
}

float chillingTriangleUnits(float t, float offset1, float optimum, float offset2) noexcept {
  // These exits also keep the divisions below from dividing by zero: a t that gets past them lies
  // strictly inside the triangle, so the side it falls on has a width above 0.
  if (t <= offset1 || t >= offset2) return 0.0f;
  if (t <= optimum) return (t - offset1) / (optimum - offset1);
  // Numerator and denominator are both negative on the falling side: offsets -5 and 12 with
  // optimum 5 give 0.5 at t = 8.5, as they do at t = 0 on the rising side.
  return (t - offset2) / (optimum - offset2);
}

float chillingCriticalForcing(float parA, float parB, float chilling) noexcept {
  return parA * std::exp(chilling * parB);
}

float chillingDaysCriticalForcing(float parA, float parB, float h) noexcept {
  // The logarithm has no value at 0 days. One chilling day gives parA as well, since ln(1) is 0.
  if (h <= 0.0f) return parA;
  return parB * std::log(h) + parA;
}

int currentFixPoint(const float* q, int n, float day, float nodata) noexcept {
  // The test of n comes first because q[2] may not exist. With n = 0 the result 1 is larger than
  // n, so callers must compare k with n before they use q[k].
  if (n < 2 || day <= q[1] || q[1] <= 0.0f || holdsNodata(q[2], nodata)) return 1;
  // For q[1..3] = 90, 120, -1 the result is 2 on day 120 and 3 on day 125: a fix point stays
  // current through its own day.
  int k = 2;
  while (k < n && !(day <= q[k] || q[k] <= 0.0f) && !holdsNodata(q[k + 1], nodata)) ++k;
  return k;
}

float cellStressFactor(const LanduseClass& c, const PhenologyCell& s) noexcept {
  return s.M ? phenologyStressFactor(*s.M, c.HReduDry) : 0.0f;
}

void phenologyDayForcingOnly(const LanduseClass& c, PhenologyCell& s, int d) noexcept {
  if (s.P < 0.0f && d >= c.DP1_t1_dorm) {
    addForcing(c, s, sigmoidForcingUnits(s.T, c.DP1_T_Bf));
    if (s.F > c.FStar) {
      s.P = static_cast<float>(d);
      // DynamicPhenology_1 classes record their start in P alone; the other two methods also move
      // their fix points.
      const bool startTimes = c.method == kLanduseDynamicPhenology2 || c.method == kLanduseDynamicPhenology4;
      if (startTimes && s.q) markStartFixPoint(c, s, d);
    }
  }
  // The reset follows the forcing step, so it also discards what this day added or started.
  if (d == c.JDReset_TStart) {
    s.F = 0.0f;
    s.P = -1.0f;
    if (s.D) *s.D = 0.0f;
    resetStartTimesToCalendar(c, s);
  }
}

void phenologyDayChillingTriangle(const LanduseClass& c, PhenologyCell& s, int d) noexcept {
  if (s.P < 0.0f && d >= c.DP2_t1_dorm) {
    addForcing(c, s, sigmoidForcingUnits(s.T, c.DP2_T_Bf));
    if (s.F > s.Fc) s.P = static_cast<float>(d);
  }
  // The dormancy runs over the year end.
  if (d >= c.DP2_t0_dorm || d < c.DP2_t1_dorm) {
    // With DP2_t0_dorm = 305 and DP2_t1_dorm = 32, H is cleared on day 304, grows from day 305
    // over the year end to day 31, and sets Fc on day 31 after that day's units are in. Forcing
    // starts on day 32.
    s.H += chillingTriangleUnits(s.T, c.DP2_Offset_1, c.DP2_T_Bc, c.DP2_Offset_2);
  }
  if (d == c.JDReset_TStart) {
    s.F = 0.0f;
    s.P = -1.0f;
  }
  if (d == c.DP2_t0_dorm - 1) s.H = 0.0f;
  if (d == c.DP2_t1_dorm - 1) s.Fc = chillingCriticalForcing(c.DP2_Par_a, c.DP2_Par_b, s.H);
}

void phenologyDayForcingFixPoints(const LanduseClass& c, PhenologyCell& s, int d) noexcept {
  if (!s.q) return;
  const float day = static_cast<float>(d);
  const int n = s.fixPoints;
  // k is found once per day, so at most one fix point is reached per day, even when F already
  // exceeds the next threshold.
  const int k = currentFixPoint(s.q, n, day, s.nodata);
  // At the latest on its calendar day. The search stops at the last fix point
  // even once it is passed: a day already recorded for it is kept.
  const bool passed = k <= n && s.q[k] > 0.0f && s.q[k] < day;
  if (k <= n && !passed && d >= c.GetJulDay(k) && c.GetForcingThreshold(k) > 0.0f) {
    s.q[k] = static_cast<float>(c.GetJulDay(k));
    s.q[0] = c.GetForcingThreshold(k);
  }
  // F is not cleared when a fix point is reached, so the thresholds of a class are sums counted
  // from the start of the year.
  addForcing(c, s, degreeForcingUnits(s.T, c.DP1_T_Bf));
  const float threshold = c.GetForcingThreshold(k);
  // k > n only for a class without fix points: the entry is not the class's to write.
  if (k <= n && s.q[k] < 0.0f && s.F >= threshold) {
    s.q[k] = day;
    s.q[0] = threshold;
  }
  if (d == 1) {
    s.F = 0.0f;
    s.q[0] = 0.0f;
    for (int i = 1; i <= n; ++i) {
      const int calendar = c.GetJulDay(i);
      // A negative threshold marks a fix point that follows the calendar alone, and a calendar day
      // below 2 is already reached on day 1; both get their day at once.
      const bool ahead = c.GetForcingThreshold(i) >= 0.0f && calendar >= 2;
      s.q[i] = ahead ? -1.0f : static_cast<float>(calendar);
    }
  }
}

void phenologyDayChillingDays(const LanduseClass& c, PhenologyCell& s, int d) noexcept {
  if (s.P < 0.0f && d >= c.DP4_t1_dorm) {
    addForcing(c, s, degreeForcingUnits(s.T, c.DP4_T1));
    if (s.F > s.Fc) {
      s.P = static_cast<float>(d);
      if (s.q) markStartFixPoint(c, s, d);
    }
  }
  // Before the start, cold days count even ahead of DP4_t0_dorm; after it, they count only from
  // that day on.
  if ((d >= c.DP4_t0_dorm || s.P < 0.0f) && s.T <= c.DP4_T0) s.H += 1.0f;
  if (d == c.JDReset_TStart) {
    s.F = 0.0f;
    s.P = -1.0f;
    if (s.D) *s.D = 0.0f;
    resetStartTimesToCalendar(c, s);
  }
  if (d == c.DP4_t0_dorm - 1) s.H = 0.0f;
  // Fc is renewed daily until the start, so late cold days still change it. As this follows the
  // forcing test, F is compared with the Fc of an earlier day.
  if (d >= c.DP4_t1_dorm - 1 && s.P < 0.0f) s.Fc = chillingDaysCriticalForcing(c.DP4_Par_a, c.DP4_Par_b, s.H);
  leafFallDay(c, s, d);
}

void endForcingOnDormancy(std::vector<LanduseClass>& landuseTable, int d) noexcept {
  for (std::size_t i = 1; i < landuseTable.size(); ++i) {
    LanduseClass& c = landuseTable[i];
    if ((c.method == kLanduseDynamicPhenology2 && d == c.DP2_t0_dorm) ||
        (c.method == kLanduseDynamicPhenology4 && d == c.DP4_t0_dorm)) {
      // The flag belongs to the class, not to a cell, so it is cleared before the parallel pass,
      // which only reads the table.
      c.forcingActive = 0;
    }
  }
}

namespace {

bool hasLayer(const LanduseGridSet* set, int layer) noexcept {
  const std::size_t s = static_cast<std::size_t>(layer);
  return set && s < set->layers.size() && set->layers[s];
}

bool hasCellArrays(const LanduseGridSet* set, int layer) noexcept {
  const std::size_t s = static_cast<std::size_t>(layer);
  return set && set->valuesPerCell > 0 && s < set->cellArrays.size() && set->cellArrays[s];
}

// Layers 1..result have every grid a layer needs.
int usableLayerCount(const PhenologyGrids& g, int L) noexcept {
  int s = 0;
  while (s < L) {
    const int next = s + 1;
    const std::size_t i = static_cast<std::size_t>(next);
    if (i >= g.landuseLayerGrids.size() || !g.landuseLayerGrids[i]) break;
    if (!hasLayer(g.forcingSumGrids, next) || !hasLayer(g.phenologyStartGrids, next) ||
        !hasLayer(g.chillingSumGrids, next) || !hasLayer(g.forcingThresholdGrids, next)) {
      // The count ends at the first gap: if layer 2 lacks a grid, layer 3 is not visited even when
      // its own grids exist.
      break;
    }
    s = next;
  }
  return s;
}

// The class of a land-use value, or null for nodata and for values outside the table.
const LanduseClass* classOf(const std::vector<LanduseClass>& table, float value) noexcept {
  const int n = static_cast<int>(table.size()) - 1;
  // The range is tested before the cast, since converting a float that does not fit an int is
  // undefined. With n = 5, 5.9 gives class 5 and 6.0 gives null.
  if (!(value >= 1.0f && value < static_cast<float>(n) + 1.0f)) return nullptr;
  return &table[static_cast<std::size_t>(static_cast<int>(value))];
}

void dispatchBranch(const LanduseClass& c, PhenologyCell& s, int d) noexcept {
  if (c.method < kLanduseDynamicPhenology1 || c.method > kLanduseDynamicPhenology4) return;
  // While forcingActive is set, a DynamicPhenology_2 or _4 class starts against the fixed FStar
  // and needs no chilling sum.
  if (c.method == kLanduseDynamicPhenology1 || c.forcingActive) {
    phenologyDayForcingOnly(c, s, d);
    return;
  }
  switch (c.method) {
    case kLanduseDynamicPhenology2: phenologyDayChillingTriangle(c, s, d); break;
    case kLanduseDynamicPhenology3: phenologyDayForcingFixPoints(c, s, d); break;
    case kLanduseDynamicPhenology4: phenologyDayChillingDays(c, s, d); break;
    default: break;
  }
}

void cellDay(const PhenologyGrids& g, int layers, int d, int row, int col) noexcept {
  const std::vector<LanduseClass>& table = *g.landuseTable;
  const bool leafFallGrids = g.weeklyMeanTemperatureGrid && g.weeklyTemperatureWindow;
  float* w0 = leafFallGrids ? &(*g.weeklyTemperatureWindow)[row][col][0] : nullptr;
  float* D = g.leafFallStartGrid ? &(*g.leafFallStartGrid)[row][col] : nullptr;
  const float* M = g.rootZoneThetaGrid ? &(*g.rootZoneThetaGrid)[row][col] : nullptr;
  const float T = (*g.dailyMeanTemperatureGrid)[row][col];
  const float T7 = leafFallGrids ? (*g.weeklyMeanTemperatureGrid)[row][col] : 0.0f;
  bool coolDayCounted = false;
  for (int S = 1; S <= layers; ++S) {
    const LanduseClass* c = classOf(table, (*g.landuseLayerGrids[static_cast<std::size_t>(S)])[row][col]);
    if (!c) continue;
    // The first four members are references into the grids, so the branches write their results
    // straight back. Their order must match the struct: a swap of two floats would still compile.
    PhenologyCell s{g.forcingSumGrids->value(S, row, col), g.phenologyStartGrids->value(S, row, col),
                    g.chillingSumGrids->value(S, row, col), g.forcingThresholdGrids->value(S, row, col)};
    if (hasCellArrays(g.startTimesGrids, S)) {
      s.q = g.startTimesGrids->cellArray(S, row, col);
      // Element 0 holds a threshold, so an array of 9 values has room for 8 fix points.
      const int last = g.startTimesGrids->valuesPerCell - 1;
      s.fixPoints = c->fixPointCount < last ? c->fixPointCount : last;
    }
    s.T = T;
    s.T7 = T7;
    s.w0 = w0;
    s.D = D;
    s.M = M;
    s.nodata = g.nodata;
    s.coolDayCounted = &coolDayCounted;
    dispatchBranch(*c, s, d);
  }
}

}  // namespace

void UpdateDynamicPhenology(int d, int L, PhenologyGrids& g) noexcept {
  if (!g.landuseTable) return;
  // This runs before the grid checks, so the flags are cleared on their day even when no cell can
  // be processed.
  endForcingOnDormancy(*g.landuseTable, d);
  if (!g.zoneGrid || !g.validColumnRange || !g.dailyMeanTemperatureGrid) return;
  const int layers = usableLayerCount(g, L);
  if (layers < 1) return;
  const ColumnRange* ranges = g.validColumnRange;
  const FloatMatrix& zone = *g.zoneGrid;
  const bool team = cellCountOf(ranges, g.nrows) >= g.minCellsForThreads;
#pragma omp parallel for schedule(static) if (team)
  for (int r = 1; r <= g.nrows; ++r) {
    for (int col = ranges[r].first; col <= ranges[r].last; ++col) {
      if (zone[r][col] > g.nodata) cellDay(g, layers, d, r, col);
    }
  }
}

}  // namespace tarnu
