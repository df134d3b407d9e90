// Radiation kernels of potential evapotranspiration (units in evaporation_radiation.h).
#include "surface/evaporation_radiation.h"

#include <algorithm>
#include <cmath>

namespace tarnu {

namespace {
// Computes the radiation one cell receives in a step from values shared by the whole step and the
// cell's own input. The sun path gives the sub-intervals whose zenith cosines, with the day's
// transmissivity, sum to the clear-sky maximum. cellRadiation reads that maximum and the cap from
// RadiationStep, so both must be set before it runs. The day records average sunshine over a lit
// period, and cellRadiation takes such a mean as its night sunshine.
float cubic(const RadiationCubic& c, float x) { return c[0] + c[1] * x + c[2] * x * x + c[3] * x * x * x; }
}  // namespace

SunPath sunPathOfStep(float shiftedHour, float hourShift, float timeInterval, float dayFraction,
                      float sunriseOffset) {
  SunPath p;
  const float stepHours = timeInterval / 60.0f;
  const float lit = stepHours * dayFraction;
  // The 0.001 h tolerance keeps rounding noise from adding a sub-interval: 12.48 lit hours give 13
  // of 0.96 h, but 3.0005 give 3.
  p.count = std::max(0, static_cast<int>(std::ceil(lit - 0.001f)));
  if (p.count == 0) return p;
  p.length = lit / static_cast<float>(p.count);
  // Hour plus shift is the step's end, so taking off stepHours gives its start; half a length then
  // reaches the first centre.
  p.firstCentre = shiftedHour + hourShift - stepHours + sunriseOffset + 0.5f * p.length;
  return p;
}

int sunPathCapacity(float timeInterval) {
  // Uses the tolerance of sunPathOfStep, so its count fits for any dayFraction up to 1.
  return std::max(1, static_cast<int>(std::ceil(timeInterval / 60.0f - 0.001f)));
}

float zenithCosine(double elevation) { return static_cast<float>(std::cos(kZenithPi / 2.0 - elevation)); }

float dayTransmissivity(float mean, float amplitude, int day, int month) {
  // The cosine peaks near 20 December (335.5 + 10 + 20 = 365.5) and is lowest on 20 June (182.5,
  // half a year).
  const double season = ((month - 1) * 30.5 + 10.0 + day) * 2.0 * kSeasonPi / 365.0;
  return static_cast<float>(mean + amplitude * std::cos(season));
}

float maximumGlobalRadiation(std::span<const float> cosZenith, float length, float transmissivity) {
  const std::size_t n = cosZenith.size();
  if (n == 0 || cosZenith[n / 2] <= kLitMiddleZenithCosine) return 0.0f;
  double sum = 0.0;
  for (float c : cosZenith) {
    // A sun below the horizon would turn the air-mass power into a huge negative term.
    if (c <= 0.0f) continue;
    // The exponent is the air mass, growing as the sun sinks: cosine 0.5 and transmissivity 0.7
    // give 0.7^1.915, about 0.505, hence some 345 Wh/m2 per hour.
    sum += c * static_cast<double>(length) * kSolarConstantPerHour *
           std::pow(static_cast<double>(transmissivity), kAirMassPressureRatio / c);
  }
  return static_cast<float>(sum);
}

float relativeRadiationFromSunshine(const RadiationCubic& c, float s) { return cubic(c, s); }

float sunshineFromRelativeRadiation(const RadiationCubic& cs, float threshold, float h) {
  if (h <= threshold) return 0.0f;
  return std::clamp(cubic(cs, h), 0.0f, 1.0f);
}

SunshineAndRadiation sunshineAndRelativeRadiation(const RadiationStep& step, const RadiationCellInput& cell) {
  if (step.sunshineGiven)
    return {cell.sunshine, relativeRadiationFromSunshine(step.radiationCoefficients, cell.sunshine)};
  // Also keeps the division below from a zero rgMax.
  if (step.rgMax <= 0.0f) return {0.0f, 0.0f};
  const float h = cell.radiation / step.rgMax;
  return {sunshineFromRelativeRadiation(step.ssdCoefficients, step.ssdThreshold, h), h};
}

float exposureCorrectedRadiation(float radiation, float c0, float sunshine, float f) {
  // With c0 0.2, sunshine 0.5 and f 1.2 the factor is 1.08; f = 1 or no sunshine changes nothing.
  return radiation * ((1.0f - c0) * sunshine * (f - 1.0f) + 1.0f);
}

float radiationCap(float timeInterval, float dayFraction) {
  return timeInterval * kRadiationCeilingPerHour / 60.0f * dayFraction;
}

CellRadiation cellRadiation(const RadiationStep& step, const RadiationCellInput& cell) {
  CellRadiation out;
  if (step.nightStep) {
    out.sunshine = static_cast<float>(cell.dayMean);
    out.ssdTemp = step.noData;
    return out;
  }
  const SunshineAndRadiation sr = sunshineAndRelativeRadiation(step, cell);
  out.sunshine = sr.sunshine;
  out.relativeRadiation = sr.relative;
  const RadiationCubic& c = step.radiationCoefficients;
  float rg = 0.0f;
  if (step.radiationGiven) {
    rg = cell.radiation;
    if (cell.exposureGiven) {
      rg = exposureCorrectedRadiation(cell.radiation, c[0], sr.sunshine, cell.exposure);
      out.rewritesRadiation = true;
      out.radiationValue = rg;
    }
  } else if (cell.exposureGiven) {
    const float s = sr.sunshine;
    // Exposure scales only the sunshine terms; the diffuse share c0 stays whole.
    rg = step.rgMax * (c[0] + cell.exposure * s * (c[1] + c[2] * s + c[3] * s * s));
  } else {
    rg = step.rgMax * sr.relative;
  }
  out.ssdTemp = sr.sunshine;
  // The cap comes before the albedo, so net short-wave is limited too.
  out.aspectCorrected = std::min(rg, step.cap);
  out.netShortwave = out.aspectCorrected * (1.0f - cell.albedo);
  return out;
}

void advanceDayRecords(std::span<DayRadiationRecord> records, float timeInterval, float dayFraction) {
  if (timeInterval >= kDayRecordStepLimit || records.size() < 2) return;
  const std::span<DayRadiationRecord> zones = records.subspan(1);
  const bool open = zones[0].dayFlag != 0.0;
  if (dayFraction > kDayRecordLightFraction && !open) {
    // Runs only on the change to light, so later lit steps keep adding to the same sums.
    for (DayRadiationRecord& r : zones) r = DayRadiationRecord{0.0, 0.0, 0.0, 1.0, 0.0};
  } else if (dayFraction <= kDayRecordLightFraction && open) {
    for (DayRadiationRecord& r : zones) {
      r.dayFlag = 0.0;
      // A weighted sum of 3 over weights of 4 gives 0.75, kept until the next opening clears it.
      r.dayMean = r.weightedSum / r.weightSum;
    }
  }
}

}  // namespace tarnu
