// precicorrclass: one step of correction, per station or per regression band.
#include <cmath>

#include "meteo/meteoint.h"
#include "meteo/precicorr.h"

namespace tarnu {

namespace {

// The refit keeps band 2 between its neighbours only when they differ by more than this [mm/m].
constexpr float kSlopeDifference = 0.0001f;

// Records are told apart down to the hour; two calls within the same hour count as the same
// record.
bool sameDate(const ModelDate& a, const ModelDate& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour;
}

// Method 3 is in both modes: its stations are corrected and its bands refitted. Method 2 has bands
// only, every other method stations only.
bool stationMode(int method) { return method != 2; }
bool regressionMode(int method) { return method == 2 || method == 3; }

}  // namespace

// Without a temperature input the result lies one degree above the threshold, so isRain holds: a
// threshold of 0.5 gives 1.5. Otherwise the interpolation overwrites scratch, which windAt uses
// too.
double precicorrclass::temperatureAt(float x, float y, float z) {
  if (temperatureMissing != 0) return settings.thresholdTemperature + 1.0;
  const double t = temperatureInput->InterpolateAtPoint(scratch.data(), x, y, z);
  return temperatureOrRain(settings, t, temperatureInput->dataNodata);
}

// A speed of 0 removes the slope from the factor and leaves the constant for rain or snow.
double precicorrclass::windAt(float x, float y, float z) {
  if (windMissing != 0) return 0.0;
  return windOrCalm(windInput->InterpolateAtPoint(scratch.data(), x, y, z), windInput->dataNodata);
}

// The restore has to come first, because both corrections change the input's own values in place.
void precicorrclass::CorrectPrecipitation() {
  if (do_it == 0 || precipitationInput == nullptr) return;
  startFromUncorrectedRecord();
  if (stationMode(precipitationMethod)) correctStations();
  if (regressionMode(precipitationMethod)) correctRegressions();
}

void precicorrclass::startFromUncorrectedRecord() {
  meteointerpol& p = *precipitationInput;
  const bool again = haveCorrected && sameDate(p.currentDate, correctedDate);
  StationFileReader* f = stationMode(precipitationMethod) && correctedStationCount > 0 ? p.stationFiles[0].get()
                                                                                        : nullptr;
  for (int i = 1; f != nullptr && i <= correctedStationCount; ++i) {
    double& v = f->stationValues[static_cast<std::size_t>(i)];
    double& kept = uncorrectedValues[static_cast<std::size_t>(i)];
    if (again) v = kept;
    else kept = v;
  }
  if (regressionMode(precipitationMethod)) {
    for (int j = 1; j <= regionCount; ++j) {
      RegressionParameters& kept = uncorrectedBands[static_cast<std::size_t>(j)];
      // h1 is saved but not put back, as correctRegressions does not change it either.
      if (again) p.SetRegressionParameters(j, kept.a, kept.b, kept.h2);
      else p.GetRegressionParameters(j, kept.h1, kept.h2, kept.a, kept.b);
    }
  }
  correctedDate = p.currentDate;
  haveCorrected = true;
}

void precicorrclass::correctStations() {
  meteointerpol& p = *precipitationInput;
  if (correctedStationCount < 1) return;
  StationFileReader& f = *p.stationFiles[0];
  const double low = -static_cast<double>(p.dataNodata);
  for (int i = 1; i <= correctedStationCount; ++i) {
    const std::size_t k = static_cast<std::size_t>(i);
    const float x = static_cast<float>(f.stationX[k]);
    const float y = static_cast<float>(f.stationY[k]);
    const float z = static_cast<float>(f.stationAltitude[k]);
    // Done before the test for a missing value, so that the temperature and wind of a station are
    // current even when its precipitation is missing.
    if (temperatureMissing == 0) stationTemperature[k] = temperatureAt(x, y, z);
    if (windMissing == 0) stationWind[k] = windAt(x, y, z);
    double& v = f.stationValues[k];
    if (v < low) continue;  // a missing value stays missing
    // Without a temperature input the array was not filled above, so the flag must decide;
    // comparing a leftover 0.0 with a threshold of 0.5 would give snow.
    const bool rain = temperatureMissing != 0 || isRain(settings, stationTemperature[k]);
    // With rainConstant 1.02, rainSlope 0.05 and a wind of 4 m/s the factor is 1.22, and 2.0 mm of
    // rain become 2.44 mm.
    v *= correctionFactor(settings, rain, stationWind[k]);
  }
  // The interpolation spreads one value over the grid when all stations agree;
  // after the correction they may no longer.
  f.allValuesEqual = allValidValuesEqual(f.stationValues.data(), f.stationCount, p.dataNodata) ? 1 : 0;
}

void precicorrclass::correctRegressions() {
  meteointerpol& p = *precipitationInput;
  // The samples are taken at the centre of the grid.
  const float xc = static_cast<float>(static_cast<double>(p.xll) +
                                      0.5 * static_cast<double>(static_cast<float>(p.ncols) * p.cellSize));
  const float yc = static_cast<float>(static_cast<double>(p.yll) +
                                      0.5 * static_cast<double>(static_cast<float>(p.nrows) * p.cellSize));
  // Only the elevation varies between samples. Entry 1 of both arrays is overwritten each time and
  // ends up holding the last sample.
  const auto factorAt = [&](double k) {
    const float z = static_cast<float>(k);
    stationTemperature[1] = temperatureAt(xc, yc, z);
    stationWind[1] = windAt(xc, yc, z);
    return correctionFactor(settings, isRain(settings, stationTemperature[1]), stationWind[1]);
  };
  const double top = static_cast<double>(maxElevation);
  for (int j = 1; j <= regionCount; ++j) {
    float h1 = 0.0f, h2 = 0.0f, a[4], b[4];
    p.GetRegressionParameters(j, h1, h2, a, b);
    if (a[1] < -p.dataNodata) continue;  // the record is missing
    // Either band 1 or band 2 is refitted from elevation 0 upwards, not both. With h1 = 500 the
    // samples lie 50 m apart, from 0 to 500.
    if (h1 > 0.0f && b[1] != 0.0f) refitBand(a[1], b[1], 0.0, h1, factorAt);
    else refitBand(a[2], b[2], 0.0, h2, factorAt);
    // Uses the h2 of the record, so it must run before h2 is moved below. maxElevation is 0 until
    // SetMaxElevation is called, and a positive h2 then leaves band 3 as it is.
    if (b[3] != 0.0f && maxElevation > h2) refitBand(a[3], b[3], h2, top, factorAt);
    if (h1 > 0.0f) {
      // Band 2 joins band 1 at h1 and band 3 at h2; with h1 = h2 there is no band 2 to join.
      if (h2 != h1) {
        const float at2 = b[3] * h2 + a[3];
        const float at1 = b[1] * h1 + a[1];
        b[2] = static_cast<float>(static_cast<double>(at2 - at1) / static_cast<double>(h2 - h1));
        // Makes bands 1 and 2 equal at h1. For a[1] = 1.6, b[1] = 0.001, h1 = 400, h2 = 900 and
        // 3.0 mm from band 3 at h2, b[2] is 1.0 / 500 = 0.002 and a[2] is 1.2, which gives 2.0 at
        // h1 and 3.0 at h2.
        a[2] = (b[1] - b[2]) * h1 + a[1];
      }
    } else if (std::fabs(b[3] - b[2]) > kSlopeDifference) {
      // For a[2] = 2, b[2] = 0.001, a[3] = 1 and b[3] = 0.002 this is 1000 m. Nearly parallel
      // bands keep the old h2, since the division would send it far away.
      h2 = (a[2] - a[3]) / (b[3] - b[2]);  // where bands 2 and 3 meet
    }
    p.SetRegressionParameters(j, a, b, h2);
  }
}

}  // namespace tarnu
