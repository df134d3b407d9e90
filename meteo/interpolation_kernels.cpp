// Station kernels: inverse distance, nearest station, bilinear, window search.
#include "meteo/interpolation_kernels.h"

#include <cmath>

namespace tarnu {

float missingMarker(float dataNodata) {
  // With dataNodata 9999 the marker is -10000, one below the lowest valid value -9999, so
  // isValidValue rejects a marker passed on as a value.
  return static_cast<float>(-static_cast<double>(dataNodata) - 1.0);
}

// The negated form lets a NaN count as valid; written as v >= -dataNodata it would be rejected.
bool isValidValue(double v, float dataNodata) { return !(v < -static_cast<double>(dataNodata)); }

int idwWeightModeOf(float idwWeight) {
  // Floor gives each mode a small range of weights: 2.0005 still yields 2000, whereas 1.9999
  // yields 1999 and so takes the power form.
  return static_cast<int>(std::floor(static_cast<double>(idwWeight) * 1000.0));
}

float storedSearchRadius(float radiusAsRead, float idwWeight) {
  // Mode 2000 compares squared distances, so its radius must be squared too,
  // also for weights just above 2 that fall into that mode.
  return idwWeightModeOf(idwWeight) == 2000 ? radiusAsRead * radiusAsRead : radiusAsRead;
}

float searchRadiusAsRead(float storedRadius, float idwWeight) {
  // Undoes storedSearchRadius: in mode 2000 a radius of 300 m is stored as 90000 and comes back as
  // 300.
  return idwWeightModeOf(idwWeight) == 2000 ? std::sqrt(storedRadius) : storedRadius;
}

double idwStationWeight(double d2, const IdwSettings& s) {
  const double radius = static_cast<double>(s.maxDistance);
  // Both sides are squared here, which saves the root: with a stored radius of 100 (10 m), d2 = 25
  // weighs 0.04 and d2 = 121 weighs 0.
  if (s.idwWeightMode == 2000) {
    // The replacement comes before the radius test, so a station on the point is still left out
    // when the radius is below 1.
    if (d2 == 0.0) d2 = 1.0;
    return d2 <= radius ? 1.0 / d2 : 0.0;
  }
  if (s.idwWeightMode == 1000) {
    if (d2 == 0.0) d2 = 1.0;
    const double d = std::sqrt(d2);
    return d <= radius ? 1.0 / d : 0.0;
  }
  // Distance 0 raised to a negative power would be infinite. For weight 3, d2 = 4 gives d = 2 and
  // a weight of 1/8.
  if (d2 <= 0.0) d2 = 1.0;
  const double d = std::sqrt(d2);
  return d <= radius ? std::pow(d, -static_cast<double>(s.idwWeight)) : 0.0;
}

namespace {

// Shared body of both inverse-distance forms; ratio 1 is the isotropic one.
float idwOver(const StationSet& st, const IdwSettings& s, double ratio, double* buffer, double x,
              double y) {
  const float marker = missingMarker(s.dataNodata);
  if (st.count < 1) return marker;
  float sum = 0.0f;  // single precision by design: the result depends on it
  for (int i = 1; i <= st.count; ++i) {
    if (!isValidValue(st.values[i], s.dataNodata)) {
      // The zero must be written, because the second loop reads every element and the buffer may
      // still hold a weight from an earlier point.
      buffer[i] = 0.0;
      continue;
    }
    const double w = idwStationWeight(stationDistance2(st.x[i], st.y[i], x, y, ratio), s);
    buffer[i] = w;
    sum = static_cast<float>(static_cast<double>(sum) + w);
  }
  // No valid station lies within the radius; returning here also avoids a division by zero.
  if (sum == 0.0f) return marker;
  // Weighted mean from the buffered weights: in mode 2000, values 10 and 20 at d2 = 100 and 400
  // weigh 0.01 and 0.0025, giving 0.15 / 0.0125 = 12.
  double weighted = 0.0;
  for (int i = 1; i <= st.count; ++i) {
    if (buffer[i] > 0.0) weighted += buffer[i] * st.values[i];
  }
  return static_cast<float>(weighted / static_cast<double>(sum));
}

}  // namespace

float interpolateIdw(const StationSet& st, const IdwSettings& s, double* weightBuffer, double x,
                     double y) {
  return idwOver(st, s, 1.0, weightBuffer, x, y);
}

float interpolateIdwAnisotropic(const StationSet& rotated, const IdwSettings& s,
                                double* weightBuffer, double x, double y) {
  return idwOver(rotated, s, static_cast<double>(s.anisotropyRatio), weightBuffer, x, y);
}

float interpolateThiessen(const StationSet& st, float dataNodata, double* weightBuffer, double x,
                          double y) {
  float best = kThiessenStartDistance2;  // held in single precision: near-ties go to the later station
  // Stands as the result unless some valid station lies within the starting distance.
  double result = static_cast<double>(missingMarker(dataNodata));
  for (int i = 1; i <= st.count; ++i) {
    // A skipped station's buffer element is not written and keeps its earlier content.
    if (!isValidValue(st.values[i], dataNodata)) continue;
    const double d2 = stationDistance2(st.x[i], st.y[i], x, y, 1.0);
    weightBuffer[i] = d2;
    if (static_cast<double>(best) >= d2) {
      result = st.values[i];
      best = static_cast<float>(d2);
    }
  }
  return static_cast<float>(result);
}

bool bilinearValue(const StationSet& rotated, float dataNodata, CornerStations corners, double x,
                   double y, float& value) {
  const double* v = rotated.values;
  // A corner whose station has no valid value is treated like a corner without a station.
  auto keep = [&](int station) {
    return station > 0 && isValidValue(v[station], dataNodata) ? station : 0;
  };
  const int s1 = keep(corners.upperRight);
  const int s2 = keep(corners.upperLeft);
  const int s3 = keep(corners.lowerLeft);
  const int s4 = keep(corners.lowerRight);
  const double* sx = rotated.x;
  const double* sy = rotated.y;
  // One station in all four corners gives its value directly, since its zero extent could not be
  // divided by; four empty corners leave the cell to the fallback.
  if (s1 == s2 && s2 == s3 && s3 == s4) {
    if (s1 == 0) return false;
    value = static_cast<float>(v[s1]);
    return true;
  }
  if (s1 == 0 || s2 == 0 || s3 == 0 || s4 == 0 || sx[s1] == sx[s2] || sy[s3] == sy[s2]) return false;
  // u runs from 0 at the upper left to 1 at the upper right, w from 0 there to 1 at the lower
  // left; the lower right station's coordinates are not used. For u = 0.25 and w = 0.5 the left
  // corners weigh 0.375 each and the right ones 0.125 each.
  const double u = (x - sx[s2]) / (sx[s1] - sx[s2]);
  const double w = (y - sy[s2]) / (sy[s3] - sy[s2]);
  value = static_cast<float>((1.0 - u) * (1.0 - w) * v[s2] + u * (1.0 - w) * v[s1] +
                             (1.0 - u) * w * v[s3] + u * w * v[s4]);
  return true;
}

float interpolateBilinear(const StationSet& rotated, const IdwSettings& s, CornerStations corners,
                          double* weightBuffer, double x, double y) {
  float value = 0.0f;
  // weightBuffer is written only when the fallback below runs.
  if (bilinearValue(rotated, s.dataNodata, corners, x, y, value)) return value;
  return interpolateIdwAnisotropic(rotated, s, weightBuffer, x, y);
}

int findStationInWindow(const StationSet& rotated, double x, double y, double dxLow, double dxHigh,
                        double dyLow, double dyHigh) {
  for (int i = 1; i <= rotated.count; ++i) {
    const double sx = rotated.x[i];
    const double sy = rotated.y[i];
    // The limits are signed offsets from the point: with x = 100, dxLow = -50 and dxHigh = 0, a
    // station at 75 fits in x, but those at 50 and 100 do not.
    if (x + dxLow < sx && sx < x + dxHigh && y + dyLow < sy && sy < y + dyHigh) return i;
  }
  return 0;
}

int anyStationLeft(const int* flags, int n) {
  for (int i = 1; i <= n; ++i) {
    if (flags[i] != 0) return 1;
  }
  return 0;
}

}  // namespace tarnu
