// Radiation correction: one time step. Sub-intervals with their day/night
// split and sun position, cast shadows, the factor per cell and the
// temperature corrected from it, and the output of the grids.
#include <cmath>

#include "meteo/expokorr.h"

namespace tarnu {

namespace {

bool rowHasCells(const ColumnRange& r) { return r.first >= 1 && r.last >= r.first; }

}  // namespace

void expokorrklasse::RunTimeStep(std::int64_t hour, std::int64_t day, std::int64_t month,
                                 std::int64_t year) {
  copyNightTemperature();
  if (active == 0) return;
  // Date and progress line every step, so that the grids written on the
  // steps in between carry their own date.
  teilmodellklasse::RunTimeStep(hour, day, month, year);
  if (stepCounter < stepsPerCorrection) {
    ++stepCounter;
    // The factor holds, the temperature does not: correct this step's
    // temperature with the held factor and write every grid as each step does.
    correctTemperatureFromFactor();
    outputGrids();
    return;
  }
  stepCounter = 1;
  horizontalRadiationSum = 0.0f;
  // The kind of day comes with the times: a polar day is all daylight.
  const SunTimes sun = SunTimesOf(day, month, latitude, longitude);
  startFactorAndTemperature();

  const SubIntervalFrame frame =
      subIntervalFrame(static_cast<float>(hour), hourShift, timeShift, timeInterval, splittings);
  const float length = frame.length;
  const bool withShadows = correctionMethod == 1 || correctionMethod == 2;
  const ShadowTerrain terrain{elevationGrid, zoneGrid, nodata, maxElevation, nrows, ncols};
  forEachSubInterval(frame, [&](int k, float t) {
    const float p = t - length / 2.0f;
    const float q = t + length / 2.0f;
    StoreDaylightSplit(splitStepAtSunriseSunset(sun, p, q, length, length));
    double cosZenith = 1.0;
    if (isNightStep != 0) {
      directRadiation = 0.0f;
      sunAzimuth = 0.0;
    } else {
      // The sun in the middle of the sunlit part of the sub-interval.
      const double middle = static_cast<double>(p + nightBeforeSunrise + dayFraction * length / 2.0f);
      CalcSunPosition(day, month, sunAzimuth, sunElevation, latitude, longitude, middle);
      sunZenith = pi / 2.0 - sunElevation;
      cosZenith = std::cos(sunZenith);
      directRadiation = clearSkyDirectRadiation(length, dayFraction, sunElevation, cosZenith);
    }
    horizontalRadiationSum += directRadiation * static_cast<float>(cosZenith);

#pragma omp parallel for schedule(runtime) if (rowTeam())
    for (int i = 1; i <= nrows; ++i) {
      const ColumnRange r = validColumnRange[i];
      if (!rowHasCells(r)) continue;
      for (int j = r.first; j <= r.last; ++j)
        if ((*zoneGrid)[i][j] != nodata) shadowGrid[i][j] = 0.0f;
    }
    // Without a direct beam nothing is added, and the rays of a sun below
    // the horizon would all run to the border.
    if (directRadiation > 0.0f) {
      if (withShadows) castShadows(sunAzimuth, sunElevation, cellSize, terrain, shadowGrid, shadowScratch);
      accumulateSubInterval(sunDirectionOf(sunAzimuth, sunZenith));
    }
    // A dated shadow file of each sub-interval gets its own name.
    OutputSubIntervalGrid(shadowEntry, k + 1);
  });
  finishFactorAndTemperature();
  outputGrids();
}

void expokorrklasse::copyNightTemperature() {
  if (nightTemperatureEntry == 0 || temperatureGrid == nullptr) return;
  const FloatMatrix& t = *temperatureGrid;
#pragma omp parallel for schedule(runtime) if (rowTeam())
  for (int i = 1; i <= nrows; ++i) {
    const ColumnRange r = validColumnRange[i];
    if (!rowHasCells(r)) continue;
    for (int j = r.first; j <= r.last; ++j) ownNightTemperatureGrid[i][j] = t[i][j];
  }
}

void expokorrklasse::startFactorAndTemperature() {
#pragma omp parallel for schedule(runtime) if (rowTeam())
  for (int i = 1; i <= nrows; ++i) {
    const ColumnRange r = validColumnRange[i];
    if (!rowHasCells(r)) continue;
    for (int j = r.first; j <= r.last; ++j)
      if ((*zoneGrid)[i][j] != nodata) radiationCorrectionGrid[i][j] = 0.0f;
  }
}

void expokorrklasse::accumulateSubInterval(const SunDirection& sun) {
  const float direct = directRadiation;
  const float cosZenith = sun.cosZenith;
  const std::size_t width = static_cast<std::size_t>(ncols) + 1;
  const FloatMatrix& zones = *zoneGrid;
  const FloatMatrix* sunshine = sunshineGrid;
#pragma omp parallel for schedule(runtime) if (rowTeam())
  for (int i = 1; i <= nrows; ++i) {
    const ColumnRange r = validColumnRange[i];
    if (!rowHasCells(r)) continue;
    const SlopeTrig* trig = slopeTrig.data() + static_cast<std::size_t>(i) * width;
    float* factor = radiationCorrectionGrid[i];
    const float* shade = shadowGrid[i];
    for (int j = r.first; j <= r.last; ++j) {
      if (zones[i][j] == nodata || shade[j] >= 0.5f) continue;
      const bool overcast = sunshine != nullptr && (*sunshine)[i][j] < kOvercastSunshine;
      factor[j] += slopeContribution(incidenceOnSlope(trig[j], sun), cosZenith, direct, overcast);
    }
  }
}

void expokorrklasse::finishFactorAndTemperature() {
  const float sum = horizontalRadiationSum;
  const bool temperature = correctsGivenTemperature();
#pragma omp parallel for schedule(runtime) if (rowTeam())
  for (int i = 1; i <= nrows; ++i) {
    const ColumnRange r = validColumnRange[i];
    if (!rowHasCells(r)) continue;
    for (int j = r.first; j <= r.last; ++j)
      if ((*zoneGrid)[i][j] != nodata)
        radiationCorrectionGrid[i][j] = sum > 0.0f ? radiationCorrectionGrid[i][j] / sum : 0.0f;
    if (temperature) correctTemperatureRow(i);
  }
}

void expokorrklasse::correctTemperatureFromFactor() {
  if (!correctsGivenTemperature()) return;
#pragma omp parallel for schedule(runtime) if (rowTeam())
  for (int i = 1; i <= nrows; ++i) correctTemperatureRow(i);
}

void expokorrklasse::correctTemperatureRow(int i) {
  const ColumnRange r = validColumnRange[i];
  if (!rowHasCells(r)) return;
  const FloatMatrix& t = *temperatureGrid;
  const FloatMatrix* sunshine = sunshineGrid;
  const float sum = horizontalRadiationSum;
  for (int j = r.first; j <= r.last; ++j) {
    if ((*zoneGrid)[i][j] == nodata) {
      correctedTemperatureGrid[i][j] = nodata;
      continue;
    }
    const float t0 = t[i][j];
    correctedTemperatureGrid[i][j] =
        sunshine == nullptr
            ? t0
            : exposureCorrectedTemperature(t0, radiationCorrectionGrid[i][j], (*sunshine)[i][j], spreadFactor, sum);
  }
}

void expokorrklasse::outputGrids() {
  OutputGrid(radiationCorrectionEntry);
  if (correctsTemperature()) OutputGrid(correctedTemperatureEntry);
  OutputGrid(shadowEntry);
}

}  // namespace tarnu
