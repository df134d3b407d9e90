// Seasonal land-use parameters at a day: the error codes and the two free kernels.
//
// The evaluations themselves are members of LanduseClass (control/landuse_class.h,
// defined in control/landuse_evaluation.cpp). A class gives each seasonal
// parameter at fix points of the year (`JulDays`); an evaluation shifts the
// fix points by the cell's altitude or by the cell's phenology start, finds
// the interval that holds the day and interpolates linearly between its ends.
// Classes whose fix points are reached by forcing (DynamicPhenology_3 and _4)
// interpolate between the days on which the cell reached its fix points
// ("MultipleStartTimes"), or along the cell's forcing sum.
//
// Thread safety: the snow, silting-up and surface-routing modules evaluate
// inside their parallel row loops, on records that many cells share. Every
// evaluation is therefore const on the record and keeps its working values
// on its own stack: the shifted fix-point days are computed on the fly from
// (fix point, phenology start, altitude) and the record's `shiftedJulDays`
// is never written; February is a local of the evaluation and the record's
// `monthLengths` is never written. Only ActivateForcing changes the record,
// once, before the time loop. An evaluation allocates nothing.
//
// Reads per cell: `phenologyStartGrids` (DynamicPhenology_1, _2; a record
// without them counts as not started), `startTimesGrids` (DynamicPhenology_3,
// _4) and `forcingSumGrids` (DynamicPhenology_3). The last two must be linked
// (SetStartTimesGrids, SetForcingSumGrids) before such a record is evaluated.
//
// Choices of this implementation:
// - A one-line class converts a Julian day into a date of the year 2000, whose
//   February (28 days) serves the conversion and the monthly form alike; its
//   date operations take the February of the date's own year.
// - In the start-times form a fix point that the cell has not reached yet
//   (its start time 0 or below) holds the value of the fix point before it,
//   as the fix-point form holds the value before the phenology start: its
//   placeholder is no day to draw a line to.
// - A record without values at its fix points (the table's head; a one-line
//   class for residue cover and stem diameter) yields 0, or for those two the
//   values of a block that does not give them.
//
// Failures print their message (if any) to the stream given and throw their
// code; a caller inside a parallel region must trap them (ParallelErrorTrap).
// Messages are written under a lock of their own, so that reports of two
// threads do not interleave.
#pragma once

namespace tarnu {

// A date whose Julian day lies outside 0..366 (no message).
inline constexpr int kErrLanduseJulianDay = 150;
// A shifted fix point outside -1..366 (with its message).
inline constexpr int kErrLanduseShiftedDay = 152;
// One-line form: a Julian day that is no day of a month (no message).
inline constexpr int kErrLanduseMonthDay = 153;
// One-line form: a month outside 1..12 (no message).
inline constexpr int kErrLanduseMonth = 154;

// Value at x on the line through (x0, y0) and (x1, y1); y0 when x1 = x0.
float InterpolateLinear(double x0, double y0, double x1, double y1, double x);

// Shift of a fix point with the cell's altitude: trunc(altDep * (altitude - 400)),
// the product in double, truncated toward zero.
// altDep [day/m], altitude [m] -> [day]. An absurd altitude (nodata, NaN) gives
// a shift far outside the year, never an undefined conversion.
int altitudeShiftDays(float altDep, float altitude);

}  // namespace tarnu
