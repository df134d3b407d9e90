// Water level-discharge tables: the Manning kernels, the table of a channel,
// its row search and its text file.
#include "routing/wq_table.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <ostream>
#include <string>

#include "framework/errors.h"
#include "framework/signals.h"
#include "routing/routing_element.h"

namespace tarnu {

namespace {

// A NaN compares false here, so it takes the fallback just as zero and negative values do.
float positiveOr(float given, float fallback) { return given > 0.0f ? given : fallback; }

// Appends a formatted piece to text (pieces are short; 256 characters bound them).
template <class... Args>
void appendFormatted(std::string& text, const char* format, Args... args) {
  char piece[256];
  const int n = std::snprintf(piece, sizeof piece, format, args...);
  // snprintf returns the length the whole text would need, not the length written. The minimum
  // keeps append within the 255 characters that piece can hold, and a negative result (a format
  // error) adds nothing.
  if (n > 0) text.append(piece, std::min(static_cast<std::size_t>(n), sizeof piece - 1));
}

constexpr const char* kAllocationPrefix = "memory allocation error ";

}  // namespace

// Takes qmin, qmax and wqIntervals over unchecked, so BuildWQTable tests them before it calls
// this. It leaves dlog unset, which BuildWQTable fills in afterwards.
ChannelParameters channelParametersWithDefaults(const ChannelValues& given, float qmin, float qmax,
                                                float wqIntervals) {
  ChannelParameters p;
  p.kh = positiveOr(given.kh, 0.01f);
  p.kv = positiveOr(given.kv, 0.01f);
  // A second copy in hours: BuildWQTable later replaces kh and kv by decay factors, while the text
  // table still prints these hours.
  p.khHours = p.kh;
  p.kvHours = p.kv;
  p.widthMain = positiveOr(given.widthMain, 0.1f);
  p.widthFlood = positiveOr(given.widthFlood, 0.1f);
  p.depthMain = positiveOr(given.depthMain, 0.1f);
  p.manningMain = positiveOr(given.manningMain, 1.0f);
  p.manningFlood = positiveOr(given.manningFlood, 1.0f);
  // The root is stored because the Manning formula needs it. The fallback 0.0316 corresponds to a
  // slope of about 0.001.
  p.sqrtSlope = given.slope > 0.0f ? static_cast<float>(std::sqrt(static_cast<double>(given.slope))) : 0.0316f;
  p.channelLength = positiveOr(given.channelLength, 1.0f);
  p.channelArea = positiveOr(given.channelArea, 0.000001f);
  p.qmin = qmin;
  p.qmax = qmax;
  p.wqIntervals = wqIntervals;
  return p;
}

// Fixed-point iteration: the velocity passed in is the first guess and is replaced by the result.
// Each pass derives area, depth and hydraulic radius from the old velocity, then a new velocity
// from that radius. The return value is the number of passes; reaching maxIterations does not tell
// whether the tolerance was met.
int ManningIteration(double discharge, double width, double& depth, double& radius, double& velocity,
                     double kst, double sqrtSlope, double tolerance, int maxIterations) {
  double vOld = velocity;
  int count = 0;
  for (;;) {
    // A start velocity of 0 gives area 0, radius 0 and again velocity 0, so the loop stops at
    // once. Callers must pass a positive guess to get a solution.
    const double area = vOld > 0.0 ? discharge / vOld : 0.0;
    depth = area / width;
    const double perimeter = 2.0 * depth + width;
    double v = 0.0;
    // A negative discharge makes the area negative. This test and the one on the radius then leave
    // the velocity at 0 and keep pow from a negative base.
    if (perimeter > 0.0) {
      radius = area / perimeter;
      if (radius > 0.0) v = kst * std::pow(radius, kManningRadiusExponent) * sqrtSlope;
    } else {
      radius = 0.0;
    }
    velocity = v;
    ++count;
    if (count < maxIterations && std::fabs(vOld - v) > tolerance) {
      vOld = v;
      continue;
    }
    return count;
  }
}

// Solves the main channel for the whole discharge first. Only if the water stands above its banks
// is flow shifted to the flood plain, until both levels agree within the tolerance or maxPasses is
// reached. What one side loses the other gains, so Qm + Qf stays equal to Q.
ChannelFlow splitChannelFlow(double Q, double vmStart, const ChannelParameters& p, int maxPasses) {
  ChannelFlow f;
  f.Qm = Q;
  f.vm = vmStart;
  ManningIteration(f.Qm, p.widthMain, f.dm, f.Rm, f.vm, p.manningMain, p.sqrtSlope, kManningTolerance,
                   kManningMaxPasses);
  if (!(f.dm > p.depthMain)) return f;
  // The flood plain borrows the main channel's velocity as its first guess. With 0 here, the
  // minimum below would be 0 and no water would ever leave the main channel.
  f.vf = f.vm;
  for (int pass = 1; pass <= maxPasses; ++pass) {
    const double dOld = f.dm;
    const double QmOld = f.Qm;
    // The new level is the mean of both water levels measured from the main channel's bed. With
    // depthMain 2, dm 3 and df 0 it becomes 2.5, which leaves 0.5 on the flood plain.
    f.dm = (dOld + f.df + p.depthMain) / 2.0;
    f.df = f.dm - p.depthMain;
    // Moves the water of the level change, as far as the slower side can take it.
    const double change = std::fabs(dOld - f.dm);
    // Continuing with a change of 0.5 m, widths of 10 and 20 m and both velocities 1 m/s, the
    // sides could take 5 and 10 m3/s, so 5 are moved.
    const double moved = std::min(change * p.widthMain * f.vm, change * p.widthFlood * f.vf);
    if (dOld > f.dm) {
      f.Qm = QmOld - moved;
      f.Qf += moved;
    } else {
      f.Qm = QmOld + moved;
      f.Qf -= moved;
    }
    // Replaces the averaged depths by those that fit the new discharges; the level test below and
    // the next pass work on these.
    ManningIteration(f.Qm, p.widthMain, f.dm, f.Rm, f.vm, p.manningMain, p.sqrtSlope, kManningTolerance,
                     kManningMaxPasses);
    ManningIteration(f.Qf, p.widthFlood, f.df, f.Rf, f.vf, p.manningFlood, p.sqrtSlope, kManningTolerance,
                     kManningMaxPasses);
    f.floodPlainPasses = pass;
    if (std::fabs(f.dm - f.df - p.depthMain) <= kFloodPlainLevelTolerance) break;
  }
  return f;
}

// Finds the smallest n for which the travel times per sub-channel of the slowest and fastest rows
// differ by at most one time step. Times are in hours, dt in minutes. For 10 h, 5.5 h and 60 min,
// n = 4 still fails (2.5 > 2.375) and n = 5 holds (2 <= 2.1).
int subChannelCountFor(double tSlowest, double tFastest, double dt) {
  int n = 1;
  // Bounded so that n + 2 sub-channel entries stay countable; so many fail to allocate.
  while (n < INT_MAX - 2 && tSlowest / n > tFastest / n + dt / 60.0) ++n;
  return n;
}

// Delay of one sub-channel in sub-intervals, from t in hours and dt in minutes. For t = 5, n = 2,
// dt = 60 and 5 sub-intervals it is about 12.5. The whole part and the fraction are both taken
// from this one value, so they add up to it again despite the rounding to float.
double subChannelDelaySteps(double t, double n, double dt, int subIntervals) {
  const float perStep = static_cast<float>(t / n / dt);
  return static_cast<double>(perStep) * 60.0 * subIntervals;
}

int subChannelDelay(double t, double n, double dt, int subIntervals) {
  // Truncates towards zero, 12.5 giving 12. The value must fit an int, which BuildWQTable ensures
  // by its storage check before it calls this.
  return static_cast<int>(subChannelDelaySteps(t, n, dt, subIntervals));
}

float subChannelDelayFraction(double t, double n, double dt, int subIntervals) {
  const double d = subChannelDelaySteps(t, n, dt, subIntervals);
  return static_cast<float>(d - std::trunc(d));
}

// Share left in a linear storage after one step: k = 2 h and a step of 1 h give about 0.61. k must
// be above 0, which the defaults for kh and kv guarantee.
double storageFactor(double k, double stepHours) { return std::exp(-stepHours / k); }

// Inverts the logarithmic spacing of the rows, where row i holds qmin * exp((i - 1) * dlog). The
// result is the row just below the discharge: with qmin 1, dlog 0.5 and qs 3.32 the quotient is
// 2.4 and the row 3, which lies between 2.72 (row 3) and 4.48 (row 4).
int wqRowForDischarge(double x, double dt, double qmin, double dlog, double wqIntervals) {
  double qs = millimetresToSpecificDischarge(x, dt);
  // Zero and negative depths have no finite logarithm, so they are lifted to the smallest
  // discharge.
  if (qs < kSmallestSpecificDischarge) qs = kSmallestSpecificDischarge;
  int row = 1;
  if (dlog > 0.0) {
    const double r = std::ceil(std::log(qs / qmin) / dlog);
    // Converting a NaN or a value beyond int would be undefined. Such a quotient becomes INT_MIN,
    // which the next line raises to row 1.
    row = (r >= static_cast<double>(INT_MIN) && r <= static_cast<double>(INT_MAX)) ? static_cast<int>(r) : INT_MIN;
    row = std::max(row, 1);
  }
  // Discharges above qmax stay on the last row, which is one more than the number of intervals.
  return std::min(row, static_cast<int>(wqIntervals) + 1);
}

// The result reflects only errors the stream has noticed so far; text still buffered can fail
// later, so WriteWQTables also checks fclose.
bool writeWQTableText(std::FILE* f, const char* tableTitle, const ChannelParameters& p, const WQTable& w,
                      int subIntervals) {
  std::fputs(tableTitle, f);
  std::fputs("input parameters from the control file:\n", f);
  std::fputs("------------------------------------------\n", f);
  std::fprintf(f, "storage constant mean channel [h] : %7.2f\n", static_cast<double>(p.khHours));
  std::fprintf(f, "storage constant flood plain [h]  : %7.2f\n", static_cast<double>(p.kvHours));
  std::fprintf(f, "width of the mean channel [m]     : %7.2f\n", static_cast<double>(p.widthMain));
  std::fprintf(f, "width of flood plains  [m]        : %7.2f\n", static_cast<double>(p.widthFlood));
  std::fprintf(f, "depth of mean channel  [m]        : %7.2f\n", static_cast<double>(p.depthMain));
  std::fprintf(f, "Manning-coef. mean chan[m^(1/3)/s]: %7.2f\n", static_cast<double>(p.manningMain));
  std::fprintf(f, "Manning-ceof. flood pl.[m^(1/3)/s]: %7.2f\n", static_cast<double>(p.manningFlood));
  std::fprintf(f, "slope angle            [1/1]      : %7.4f\n",
               static_cast<double>(p.sqrtSlope) * static_cast<double>(p.sqrtSlope));
  std::fprintf(f, "channel length         [m]        : %7.1f\n", static_cast<double>(p.channelLength));
  std::fprintf(f, "catchment area         [km^2]     : %7.2f\n", static_cast<double>(p.channelArea));
  std::fprintf(f, "min. spec. discharge   [l/s/km^2] : %7.1f\n", static_cast<double>(p.qmin));
  std::fprintf(f, "max. spec. discharge   [l/s/km^2] : %7.1f\n", static_cast<double>(p.qmax));
  std::fprintf(f, "intervals for w-q-table[-]        : %7.0f\n", static_cast<double>(p.wqIntervals) + 1.0);
  std::fprintf(f, "sub-intervals (time)   [-]        : %7d  \n", subIntervals);
  std::fprintf(f, "number of sub-channels            : %7.0f\n", static_cast<double>(w.subChannelCount));
  std::fprintf(f, "total number of storage elements  : %7d  \n", subIntervals + w.storageElements);
  std::fputs("-------------------------------------------------------------------------------\n"
             "  #    q      q       Q     dm    df     v      vm     vf     t   delta   Qm/Q \n"
             "     [mm]  l/s/km2 [m^3/s]  [m]   [m]   [m/s]  [m/s]  [m/s]  [h]  [Int]   [1/1]\n"
             "-------------------------------------------------------------------------------\n",
             f);
  const int rows = static_cast<int>(p.wqIntervals) + 1;
  for (int k = 1; k <= rows; ++k) {
    // The row arrays are used from index 1; slot 0 is not printed.
    const auto d = [&](const std::vector<float>& a) { return static_cast<double>(a[k]); };
    std::fprintf(f, "%3d  %5.3f %6.1f %7.2f  %5.2f %5.2f %5.2f  %5.2f  %5.2f  %5.2f  %3d   %5.3f\n", k,
                 d(w.qMm), d(w.qSpec), d(w.Q), d(w.dm), d(w.df), d(w.v), d(w.vm), d(w.vf), d(w.t), w.delta[k],
                 d(w.floodShare));
  }
  return std::ferror(f) == 0;
}

// ---- routingclass: tables of the channels ----

int routingclass::BuildWQTable(int c, int code, const int* subTributaryList, int subIntervalsIn,
                               int observedInitFlagIn, const ChannelValues& values, float qmin, float qmax,
                               float wqIntervals) {
  channelCode[c] = code;
  subTributaries[c].clear();
  // Element 0 of the list is its length and the codes follow: {2, 7, 9} stores 7 and 9. Other
  // channels keep an empty list, which WriteWQTables relies on for its titles.
  if (c > nOL && c <= nOL + nSUMTRIB && subTributaryList != nullptr)
    subTributaries[c].assign(subTributaryList + 1, subTributaryList + 1 + subTributaryList[0]);

  // Rows spaced in ln q need a positive, growing range and at least one interval.
  std::ostream& os = console();
  // Written as a negation so that a NaN is refused too; the tests of qmax and of the lower limit
  // of wqIntervals do the same.
  if (!(qmin > 0.0f)) {
    os << "routing: the min. spec. discharge must be above 0 (it is " << qmin << ")\n";
    throwCode(kErrControlFile);
  }
  if (!(qmax > qmin)) {
    os << "routing: the max. spec. discharge must be above the min. spec. discharge " << qmin << " (it is "
       << qmax << ")\n";
    throwCode(kErrControlFile);
  }
  // An infinite qmax passes the comparison above but would make dlog and the discharges useless.
  if (!std::isfinite(qmax)) {
    os << "routing: the max. spec. discharge must be a finite number (it is " << qmax << ")\n";
    throwCode(kErrControlFile);
  }
  if (!(wqIntervals >= 1.0f)) {
    os << "routing: the intervals of the w-q-tables must be at least 1 (they are " << wqIntervals << ")\n";
    throwCode(kErrControlFile);
  }
  if (wqIntervals > kMaxWqIntervals) {
    os << "routing: the intervals of the w-q-tables must be at most " << kMaxWqIntervals << " (they are "
       << wqIntervals << ")\n";
    throwCode(kErrControlFile);
  }
  if (subIntervalsIn < 1) {
    os << "routing: the sub-intervals of a time step must be at least 1 (they are " << subIntervalsIn << ")\n";
    throwCode(kErrControlFile);
  }

  ChannelParameters& p = channel[c];
  p = channelParametersWithDefaults(values, qmin, qmax, wqIntervals);
  // The series allocated for channel 1 are sized by this count, so the calls for the further
  // channels must pass the same one.
  subIntervals = subIntervalsIn;
  observedInitFlag = observedInitFlagIn;

  if (c == 1) {
    outletSeries = matrix(0, tracerCount, 0, subIntervals);
    channelSeries = matrix(0, tracerCount, 0, subIntervals);
  }

  WQTable& w = wqtab[c];
  const int H = static_cast<int>(wqIntervals);
  // Rows 1..H + 1 plus the unused slot 0: 100 intervals need 102 entries.
  const std::size_t rows = static_cast<std::size_t>(H) + 2;
  std::vector<float>* const rowArrays[] = {&w.qSpec, &w.qMm, &w.Q,  &w.v,  &w.vm, &w.vf,
                                           &w.t,     &w.Rm,  &w.Rf, &w.dm, &w.df};
  // The eleven arrays take the numbers 1017 to 1027 in list order, so reordering the list changes
  // which array an error number points to.
  int number = 1017;
  for (std::vector<float>* a : rowArrays)
    allocateNumbered(os, kAllocationPrefix, number++, [&] { a->assign(rows, 0.0f); });
  allocateNumbered(os, kAllocationPrefix, 1028, [&] { w.delta.assign(rows, 0); });
  allocateNumbered(os, kAllocationPrefix, 1029, [&] { w.floodShare.assign(rows, 0.0f); });

  // Equal steps in ln q: from 1 to 100 in 10 intervals dlog is about 0.46, so each row carries
  // about 1.58 times the discharge of the one before.
  p.dlog = static_cast<float>(std::log(static_cast<double>(qmax) / qmin) / wqIntervals);
  // Starts one step above ln qmax because the loop subtracts before it uses L; row H + 1 then gets
  // qmax.
  double L = std::log(static_cast<double>(qmax)) + p.dlog;
  double vm = 1.0;  // each row starts from the solution of the row above
  for (int i = H + 1; i >= 1; --i) {
    L -= p.dlog;
    const double q = std::exp(L);
    w.qSpec[i] = static_cast<float>(q);
    w.qMm[i] = static_cast<float>(specificDischargeToMillimetres(q, dt));
    // From l/s/km2 to m3/s: 50 l/s/km2 over 200 km2 are 10 m3/s.
    const double Q = q / 1000.0 * p.channelArea;
    w.Q[i] = static_cast<float>(Q);
    const ChannelFlow f = splitChannelFlow(Q, vm, p, kFloodPlainMaxPasses);
    // A row whose main channel ran dry of velocity would hand every row below
    // a start of 0, from which the iteration never moves: those rows start afresh.
    vm = f.vm > 0.0 ? f.vm : 1.0;
    const double total = f.Qm + f.Qf;
    // Mean velocity weighted by discharge: 8 m3/s at 1.5 m/s and 2 m3/s at 0.5 m/s give 1.3 m/s.
    const double v = f.Qm / total * f.vm + f.Qf / total * f.vf;
    w.vm[i] = static_cast<float>(f.vm);
    w.vf[i] = static_cast<float>(f.vf);
    w.v[i] = static_cast<float>(v);
    w.Rm[i] = static_cast<float>(f.Rm);
    w.Rf[i] = static_cast<float>(f.Rf);
    w.dm[i] = static_cast<float>(f.dm);
    w.df[i] = static_cast<float>(f.df);
    w.floodShare[i] = static_cast<float>(f.Qf / total);
    // Travel time in hours: 7200 m at 1 m/s take 2 h. A velocity of 0 gives a value that is not
    // finite, which the next loop refuses.
    w.t[i] = static_cast<float>(p.channelLength / static_cast<double>(w.v[i]) / 3600.0);
  }

  // A row without velocity has no travel time: no delay or sub-channel count follows from it.
  for (int i = 1; i <= H + 1; ++i) {
    if (std::isfinite(w.t[i])) continue;
    os << "routing: the channel of " << code << " has no velocity at row " << i
       << " of its w-q-table (check its values)\n";
    throwCode(kErrControlFile);
  }
  refuseUnboundedTravelTime(c, code, w.t[1], p);
  // The storages of a channel are counted in int: (largest delay + S) * n
  // sub-intervals, about S * (2 * t_slowest - t_fastest) * 60 / dt. A channel
  // so slow (a length or slope far from any river) that they cannot be
  // counted is refused before its sub-channels are counted one by one.
  const auto refuseTooSlow = [&](double storages) {
    os << "routing: the channel of " << code << " in the routing element of subbasin " << tgCode
       << " is too slow: its travel time of " << w.t[1] << " h at the smallest discharge needs " << storages
       << " storage sub-intervals, more than " << INT_MAX << " (check its length L and slope I)\n";
    throwCode(kErrControlFile);
  };
  const double slowestSteps = static_cast<double>(w.t[1]) * 60.0 / dt;
  const double spreadSteps = (static_cast<double>(w.t[1]) - static_cast<double>(w.t[H + 1])) * 60.0 / dt;
  // The 2 leaves room for rounding up. For 10 h and 4 h, dt 60 and 4 sub-intervals the estimate is
  // (10 + 6 + 2) * 4 = 72.
  const double estimate = (std::fabs(slowestSteps) + std::fabs(spreadSteps) + 2.0) * subIntervals;
  if (!(estimate <= static_cast<double>(INT_MAX))) refuseTooSlow(estimate);
  // Row 1 has the smallest discharge and stands for the slowest flow, row H + 1 for the fastest.
  const int n = subChannelCountFor(w.t[1], w.t[H + 1], dt);
  w.subChannelCount = static_cast<float>(n);
  allocateNumbered(os, kAllocationPrefix, 1030, [&] { w.Qaus = matrix(0, n + 1, 0, subIntervals + 1); });
  allocateNumbered(os, kAllocationPrefix, 1031, [&] { w.qvzuq.assign(static_cast<std::size_t>(n) + 2, 0.0f); });
  allocateNumbered(os, kAllocationPrefix, 1032,
                   [&] { w.subChannelEnd.assign(static_cast<std::size_t>(n) + 2, 0); });
  allocateNumbered(os, kAllocationPrefix, 1033, [&] {
    w.stores.allocate(tracerCount, n, subIntervals);
    w.decayed.assign(static_cast<std::size_t>(tracerCount) + 1, 0.0);
  });

  // Each sub-interval slot's storages act once per step: over dt, not over an hour.
  const double stepHours = static_cast<double>(dt) / 60.0;
  // From here on kh and kv are factors per time step without a unit, no longer hours.
  p.kh = static_cast<float>(storageFactor(p.kh, stepHours));
  p.kv = static_cast<float>(storageFactor(p.kv, stepHours));

  double longestDelay = 0.0;
  for (int i = 1; i <= H + 1; ++i)
    longestDelay = std::max(longestDelay, std::fabs(std::ceil(subChannelDelaySteps(w.t[i], n, dt, subIntervals))));
  // Worked out in double, with delays rounded up, so that the int conversions and the storage
  // count below are known to fit.
  const double storages = (longestDelay + subIntervals) * n;
  if (!(storages <= static_cast<double>(INT_MAX))) refuseTooSlow(storages);
  allocateNumbered(os, kAllocationPrefix, 1028, [&] { w.delayFraction.assign(rows, 0.0f); });
  int maxDelta = 0;
  for (int i = 1; i <= H + 1; ++i) {
    w.delta[i] = subChannelDelay(w.t[i], n, dt, subIntervals);
    w.delayFraction[i] = subChannelDelayFraction(w.t[i], n, dt, subIntervals);
    // A fractional delay also reaches into the following sub-interval and needs one more slot:
    // 12.5 counts as 13.
    maxDelta = std::max(maxDelta, w.delta[i] + (w.delayFraction[i] > 0.0f ? 1 : 0));
  }
  w.largestDelta = maxDelta;
  // With a largest delay of 13, 5 sub-intervals and 2 sub-channels this gives 36.
  w.storageElements = static_cast<int>(static_cast<double>(maxDelta + subIntervals) * n);
  warnOfShortTranslation(c, code);
  return w.storageElements;
}

void routingclass::refuseUnboundedTravelTime(int c, int code, double tSlowest, const ChannelParameters& p) const {
  // Runs before the sub-channels are counted, so an extreme travel time cannot drive that loop.
  // Hours become steps: 100 h at 30 min are 200.
  if (tSlowest * 60.0 / dt <= kMaxChannelTravelSteps) return;
  // Channels are numbered in blocks: OL first, then SUMTRIB, then ZL.
  const char* entry = c <= nOL ? "OL" : c <= nOL + nSUMTRIB ? "SUMTRIB" : "ZL";
  console() << "routing description of TG " << tgCode << ": the channel of " << entry << " " << code << " takes "
            << tSlowest << " h at its smallest discharge (length " << p.channelLength << " m, slope "
            << static_cast<double>(p.sqrtSlope) * p.sqrtSlope << "), more than " << kMaxChannelTravelSteps
            << " time steps of " << dt << " min; check its length and slope\n";
  throwCode(kErrControlFile);
}

// Needs delta and delayFraction filled, so it is called last. It only prints; the table stays in
// use.
void routingclass::warnOfShortTranslation(int c, int code) const {
  const WQTable& w = wqtab[c];
  double longest = 0.0;  // the longest delay of a sub-channel over the rows [sub-intervals]
  for (std::size_t i = 1; i < w.delta.size(); ++i)
    longest = std::max(longest, w.delta[i] + static_cast<double>(w.delayFraction[i]));
  // One row with a full sub-interval of delay is enough to stay silent.
  if (longest >= 1.0) return;
  // The delays grow with the sub-intervals of a step; this many give the slowest row one.
  const double needed = longest > 0.0 ? std::ceil(subIntervals / longest) : 0.0;
  const char* entry = c <= nOL ? "OL" : c <= nOL + nSUMTRIB ? "SUMTRIB" : "ZL";
  std::ostream& os = console();
  os << "routing description of TG " << tgCode << ": the channel of " << entry << " " << code
     << " takes less than one sub-interval of " << static_cast<double>(dt) / subIntervals << " min per sub-channel at every discharge ("
     << w.t[1] << " h over " << w.subChannelCount << " sub-channel(s) at the smallest); its water is delayed only "
     << "as a share passed on to the next sub-interval";
  if (needed > 0.0 && needed <= static_cast<double>(INT_MAX)) os << "; " << needed << " sub-intervals per step would carry it";
  os << "\n";
}

// Uses the dlog that BuildWQTable stored, so the channel must have been built before.
int routingclass::FindWQRow(int c, double x) const {
  const ChannelParameters& p = channel[c];
  return wqRowForDischarge(x, dt, p.qmin, p.dlog, p.wqIntervals);
}

// A file that fails is reported and the loop goes on, so one bad file does not cost the others.
void routingclass::WriteWQTables() {
  InterruptGuard quiet(InterruptGuard::After::InstallHandler);
  for (int c = 1; c <= channelCount(); ++c) {
    const bool inflow = c > nOL + nSUMTRIB;
    char name[64];
    // The number is padded to three digits: column 7 gives wq_table.007.
    std::snprintf(name, sizeof name, inflow ? "wq_tabZL.%.3d" : "wq_table.%.3d", channelColumn(c));
    std::string title;
    const std::vector<int>& listed = subTributaries[c];
    if (inflow) {
      appendFormatted(title, "waterlevel-discharge-table for the channel of inflow %d to the outlet of subbasin %d\n",
                      channelCode[c], tgCode);
    } else if (c > nOL && !listed.empty()) {
      appendFormatted(title, "waterlevel-discharge-table for the channel of subbasins %d", channelCode[c]);
      // Stops before the last code, which is joined by "and": code 5 with 7 and 9 reads "5, 7 and
      // 9". Adding one code at a time keeps long lists clear of the 256 character limit.
      for (std::size_t k = 0; k + 1 < listed.size(); ++k) appendFormatted(title, ", %d", listed[k]);
      appendFormatted(title, " and %d to the outlet of subbasin %d\n", listed.back(), tgCode);
    } else {
      // An OL channel, and a SUMTRIB channel that joins no further sub-basin.
      appendFormatted(title, "waterlevel-discharge-table for the channel of subbasin %d to the outlet of subbasin %d\n",
                      channelCode[c], tgCode);
    }
    std::FILE* f = std::fopen(name, "w");
    bool written = f != nullptr && writeWQTableText(f, title.c_str(), channel[c], wqtab[c], subIntervals);
    // fclose writes out what is still buffered, so a full disk may show only here. The file is
    // closed even when writing has already failed.
    if (f != nullptr && std::fclose(f) != 0) written = false;
    if (!written) console() << "error opening file " << name << " (check user rights or disk space)\n";
  }
}

}  // namespace tarnu
