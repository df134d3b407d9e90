// Water level-discharge table of a routing channel: the channel's values,
// the table record and the kernels that build and search it.
//
// A channel is a rectangular main channel with flood plains on both sides.
// Its table relates specific discharges from qmin to qmax (rows evenly spaced
// in ln q) to depth, velocity and travel time by the Manning-Strickler
// formula; from the spread of the travel times it takes its number of
// sub-channels and the delay of each row in time sub-intervals.
// Units: depths, widths and radii [m], velocities [m/s], discharges [m3/s],
// specific discharges [l/s/km2], water per step [mm], travel times [h],
// time steps [min], areas [km2].
#pragma once

#include <algorithm>
#include <cstdio>
#include <vector>

#include "framework/memory_handling.h"

namespace tarnu {

// Exponent of the hydraulic radius in the Manning-Strickler formula, the
// constant of the stored tables rather than 2/3 exactly.
inline constexpr double kManningRadiusExponent = 0.66667;
// Velocity change that ends the Manning iteration [m/s], and its pass limit.
inline constexpr double kManningTolerance = 0.005;
inline constexpr int kManningMaxPasses = 50;
// Water-level mismatch between main channel and flood plain that ends the
// split of the discharge [m], and its pass limit.
inline constexpr double kFloodPlainLevelTolerance = 0.01;
inline constexpr int kFloodPlainMaxPasses = 50;
// Most time steps the slowest row of a channel may take to pass it. The
// sub-channel count and the passes of the initial routing grow with this
// travel time; a length of 1e9 m made them millions. 10000 steps is over a
// year of hourly steps through one reach.
inline constexpr double kMaxChannelTravelSteps = 10000.0;
// Most intervals of a table. Rows are spaced evenly in ln q: 10000 of them
// space even 1e-7 to 1e7 l/s/km2 at 0.3 % of q per row, finer than a
// Manning coefficient is known, at 0.5 MB of rows and 0.8 MB of table file per
// channel; ten million intervals took minutes and gigabytes.
inline constexpr float kMaxWqIntervals = 10000.0f;
// Most sub-intervals of a routing step: a second of an hourly step. The
// queues of the channels grow with them, and so does the work of a step;
// 1e5 ran, with 25000 times the sub-steps of the example's 4.
inline constexpr int kMostTimeSubIntervals = 3600;
// Largest specific discharge a table may reach [l/s/km2].
inline constexpr double kMostSpecificDischarge = 1.0e6;
// Smallest specific discharge the row search works with [l/s/km2].
inline constexpr double kSmallestSpecificDischarge = 0.0000001;

// ---- Unit conversions (A [km2], dt [min]) ----
// Q [m3/s] over A -> water [mm per step].
inline double convertToMillimetres(double Q, double A, double dt) { return Q * 0.06 * dt / A; }
// q [mm per step] over A -> Q [m3/s].
inline double convertToCubicMetresPerSecond(double q, double A, double dt) { return q * A * 16.6666667 / dt; }
// Specific discharge q [l/s/km2] -> water [mm per step of dt minutes].
inline double specificDischargeToMillimetres(double q, double dt) { return q * 0.0036 * dt / 60.0; }
// Water x [mm per step of dt minutes] -> specific discharge [l/s/km2].
inline double millimetresToSpecificDischarge(double x, double dt) { return x * 16666.668 / dt; }

// The ten values of a channel entry, in the order of the entry.
struct ChannelValues {
  float kh = 0.0f;            // storage constant of the main channel [h]
  float kv = 0.0f;            // storage constant of the flood plain [h]
  float widthMain = 0.0f;     // [m]
  float widthFlood = 0.0f;    // [m]
  float depthMain = 0.0f;     // bank-full depth [m]
  float manningMain = 0.0f;   // [m^(1/3)/s]
  float manningFlood = 0.0f;  // [m^(1/3)/s]
  float slope = 0.0f;         // [1/1]
  float channelLength = 0.0f; // [m]
  float channelArea = 0.0f;   // catchment area of the channel [km2]
};

// A channel's values as the table uses them: a given value <= 0 takes its default.
struct ChannelParameters {
  // [h]; once the table is built the factor exp(-dt/kh) [-] of the step dt [h]
  // over which each sub-interval slot's storage acts. The channel has these
  // storages once, in its last sub-channel.
  float kh = 0.0f;
  float kv = 0.0f;  // [h]; likewise exp(-dt/kv)
  float khHours = 0.0f;  // the storage constants as given (or defaulted) [h]
  float kvHours = 0.0f;
  float widthMain = 0.0f;
  float widthFlood = 0.0f;
  float manningMain = 0.0f;
  float manningFlood = 0.0f;
  float depthMain = 0.0f;
  float sqrtSlope = 0.0f;  // square root of the slope [-]
  float channelLength = 0.0f;
  float channelArea = 0.0f;
  float dlog = 0.0f;  // spacing of the rows in ln q [-]
  float qmin = 0.0f;  // [l/s/km2]
  float qmax = 0.0f;  // [l/s/km2]
  float wqIntervals = 0.0f;  // the table has wqIntervals + 1 rows
};

// Values with their defaults: kh, kv 0.01 h; widths and depth 0.1 m; Manning
// coefficients 1.0; slope 0.001 (kept as its root 0.0316); length 1 m; area 0.000001 km2.
ChannelParameters channelParametersWithDefaults(const ChannelValues& given, float qmin, float qmax,
                                                float wqIntervals);

// Contents of the main channel's and the flood plain's linear storage of
// every sub-interval slot of every sub-channel, per tracer row.
struct SubChannelStores {
  int subChannels = 0;  // n
  int slots = 0;        // subIntervals
  std::vector<double> main;
  std::vector<double> flood;

  void allocate(int tracers, int n, int subIntervals) {
    subChannels = n;
    slots = subIntervals;
    const std::size_t size = static_cast<std::size_t>(tracers + 1) * static_cast<std::size_t>(n + 2) *
                             static_cast<std::size_t>(subIntervals + 2);
    main.assign(size, 0.0);
    flood.assign(size, 0.0);
  }
  // Position of tracer row t, sub-channel k, slot l.
  std::size_t at(int t, int k, int l) const {
    return (static_cast<std::size_t>(t) * static_cast<std::size_t>(subChannels + 2) + static_cast<std::size_t>(k)) *
               static_cast<std::size_t>(slots + 2) +
           static_cast<std::size_t>(l);
  }
};

// The table of one channel. Row arrays hold rows 1..H+1 (index 0 unused),
// H the whole part of wqIntervals.
struct WQTable {
  std::vector<float> qSpec;  // [l/s/km2]
  std::vector<float> qMm;    // [mm per step]
  std::vector<float> Q;      // [m3/s]
  std::vector<float> v;      // discharge-weighted mean velocity [m/s]
  std::vector<float> vm;     // main channel [m/s]
  std::vector<float> vf;     // flood plain [m/s]
  std::vector<float> t;      // travel time through the channel [h]
  std::vector<float> Rm;     // hydraulic radius, main channel [m]
  std::vector<float> Rf;     // hydraulic radius, flood plain [m]
  std::vector<float> dm;     // depth in the main channel [m]
  std::vector<float> df;     // depth on the flood plain [m]
  std::vector<int> delta;    // delay of one sub-channel, whole sub-intervals
  // The rest of that delay below one sub-interval [-]: this share of a
  // sub-interval's water leaves one sub-interval later, so that the mean
  // delay is the travel time itself.
  std::vector<float> delayFraction;
  std::vector<float> floodShare;  // Qf / (Qm + Qf) [-]
  float subChannelCount = 0.0f;   // n, a whole number >= 1
  int storageElements = 0;        // (largestDelta + subIntervals) * n
  // The most sub-intervals a row's water spreads over behind the head: its
  // delta, and one more where it has a delay fraction; at least 0.
  int largestDelta = 0;
  // Positions of one sub-channel's segment of the queue: room for the
  // longest translation of any row (which need not be the smallest discharge's).
  int segmentLength(int subIntervals) const { return largestDelta + subIntervals; }
  // State of the routing step per sub-channel 0..n+1, zero at first.
  std::vector<int> subChannelEnd;
  std::vector<float> qvzuq;
  FloatMatrix Qaus;  // [sub-channel 0..n+1][sub-interval 0..subIntervals+1]
  // What the two linear storages of every sub-interval slot hold: row 0 the
  // water [mm per step, as the slot values], rows 1..T the tracer mass with it
  // [the same times concentration]. Each storage keeps its own content, so
  // that a changing flood-plain share moves no water between them.
  SubChannelStores stores;
  // Tracer substance that decayed in the channel's queue and storages since
  // the start of the run, per tracer row 1..T [mm per step times
  // concentration, summed over the sub-interval slots as the storages are].
  std::vector<double> decayed;
  // The largest delta as the delays were cut to whole sub-intervals, the
  // length of a sub-channel's segment in state files written before the
  // delay fractions were kept.
  int cutLargestDelta() const {
    int m = 0;
    for (std::size_t i = 1; i < delta.size(); ++i) m = std::max(m, delta[i]);
    return m;
  }
};

// Fixed-point iteration of the Manning-Strickler velocity in a rectangular
// section of width [m] carrying discharge [m3/s]: from the start velocity
// [m/s] the area, depth [m] and hydraulic radius [m] follow, from them the
// velocity, until it changes by at most tolerance [m/s] or maxIterations
// passes were made. kst [m^(1/3)/s], sqrtSlope [-]. Returns the passes made.
int ManningIteration(double discharge, double width, double& depth, double& radius, double& velocity,
                     double kst, double sqrtSlope, double tolerance, int maxIterations);

// Flow of one table row, split between main channel (m) and flood plain (f).
struct ChannelFlow {
  double Qm = 0.0, Qf = 0.0;  // [m3/s]
  double dm = 0.0, df = 0.0;  // [m]
  double vm = 0.0, vf = 0.0;  // [m/s]
  double Rm = 0.0, Rf = 0.0;  // [m]
  int floodPlainPasses = 0;   // passes of the split (0: no flood plain flow)
};

// Discharge Q [m3/s] through the channel, vmStart [m/s] the velocity
// estimate of the main channel. Above the bank-full depth the discharge is
// moved between main channel and flood plain until both show the same water
// level within kFloodPlainLevelTolerance or maxPasses passes were made.
ChannelFlow splitChannelFlow(double Q, double vmStart, const ChannelParameters& p, int maxPasses);

// Number of sub-channels: the smallest n >= 1 that spreads the travel times
// tSlowest and tFastest [h] by at most one step of dt [min] per sub-channel.
int subChannelCountFor(double tSlowest, double tFastest, double dt);

// Delay of one sub-channel of a row with travel time t [h], n sub-channels,
// dt [min], subIntervals per step -> sub-intervals, before they are cut to
// whole ones; subChannelDelay cuts them (the caller makes sure they fit an
// int), subChannelDelayFraction is what the cut leaves [0, 1).
double subChannelDelaySteps(double t, double n, double dt, int subIntervals);
int subChannelDelay(double t, double n, double dt, int subIntervals);
float subChannelDelayFraction(double t, double n, double dt, int subIntervals);

// Factor exp(-stepHours / k) by which a linear storage of constant k [h]
// keeps its water over one step of stepHours [h].
double storageFactor(double k, double stepHours);

// Row of the table for water x [mm per step of dt minutes]: ln spacing dlog,
// smallest specific discharge qmin [l/s/km2]; rows 1..whole part of wqIntervals + 1.
int wqRowForDischarge(double x, double dt, double qmin, double dlog, double wqIntervals);

// Writes the parameter block, the column header and the rows of one table;
// tableTitle is the first line with its line end. False when writing failed.
bool writeWQTableText(std::FILE* f, const char* tableTitle, const ChannelParameters& p,
                      const WQTable& table, int subIntervals);

}  // namespace tarnu
