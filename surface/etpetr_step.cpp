// Evapotranspiration module: the potential step. The sun path and RGmax are
// the same for every cell and are computed once; the cells run in parallel
// over rows, each thread writing only its rows; statistics, day records and
// outputs follow on the calling thread (the sums in row order).
#include <omp.h>

#include <cmath>
#include <ostream>
#include <span>

#include "control/multilayer_landuse.h"
#include "framework/gridpool.h"
#include "surface/etpetr.h"
#include "surface/snow_kernels.h"

namespace tarnu {

namespace {

// A part of the step shorter than this share is not computed [-].
constexpr double kMinPartShare = 0.01;
// Steps longer than this [min] split the temperature into day and night values.
constexpr float kDayNightStep = 720.0f;

}  // namespace

// Fills the sun path, the zenith cosines, the transmissivity and rgMax that the cells of this step
// share. It reads currentDate, dayFraction and isNightStep, so all three must be set before the
// call. When it returns early, the path is empty and rgMax is 0.
void verdunstungsmodellklasse::computeSunPath() {
  sunPath = SunPath{};
  rgMax = 0.0f;
  // One missing input is enough to need the sun path; only with radiation and sunshine both given
  // is it left out.
  const bool lacksInput = (inputFlags & kInputRadiation) == 0 || (inputFlags & kInputSunshine) == 0;
  if (isNightStep != 0 || !lacksInput) return;
  sunPath = sunPathOfStep(static_cast<float>(currentDate.hour), hourShift, timeInterval, dayFraction,
                          nightBeforeSunrise);
  // Positions count from 1, so slot 0 of zenithCosines stays unused and the span handed to
  // maximumGlobalRadiation starts one element in.
  for (int i = 1; i <= sunPath.count; ++i) {
    double azimuth = 0.0, elevation = 0.0;
    CalcSunPosition(currentDate.day, currentDate.month, azimuth, elevation, latitude, longitude,
                    sunPathCentre(sunPath, i));
    zenithCosines[static_cast<std::size_t>(i)] = zenithCosine(elevation);
  }
  transmissivity = dayTransmissivity(transmissivityMean, transmissivityAmplitude,
                                     static_cast<int>(currentDate.day), static_cast<int>(currentDate.month));
  rgMax = maximumGlobalRadiation(
      std::span<const float>(zenithCosines.data() + 1, static_cast<std::size_t>(sunPath.count)), sunPath.length,
      transmissivity);
}

// Runs one step in a fixed order: date and daylight, sun path, day records, cells, then statistics
// and output. BeginStep must come before any sums are added and EndStep after the last, because
// statisticsPass feeds the same statistics in between.
void verdunstungsmodellklasse::ComputePotentialEvapotranspiration(std::int64_t hour, std::int64_t day,
                                                                  std::int64_t month, std::int64_t year) {
  if (active == 0) return;
  // The step is computed for the shifted hour, cut to a whole number: hour 12 with a shift of 0.5
  // stays 12. The caller's hour is put back before the output.
  currentDate = ModelDate{static_cast<std::int64_t>(static_cast<float>(hour) + timeShift), day, month, year};
  if (progressLineDue(hour, day, hourShift, consoleInterval))
    console() << progressLine("pot. evaptranspir.", hour, day, month, year);
  dayOfYear = static_cast<float>(seasonalDayOf(static_cast<int>(day), static_cast<int>(month), monthLength));

  // Index 0 is the cell total over the layers and 1 to layerCount are the layers themselves, so
  // the loop takes in both ends.
  for (int k = 0; k <= layerCount; ++k) {
    const auto kk = static_cast<std::size_t>(k);
    etpStatistics[kk].statistic->BeginStep();
    eipStatistics[kk].statistic->BeginStep();
  }
  evapStatistic.statistic->BeginStep();
  rgexStatistic.statistic->BeginStep();

  CalcDaylightFraction();
  // Hamon (2) and Haude (4) take no radiation into their rates, so the step is flagged as night
  // and computeSunPath does no work. The flag also reaches cellRadiation through
  // radiation.nightStep.
  if (method == 2 || method == 4) isNightStep = 1;
  computeSunPath();
  // Must precede the cells, which read dayMean from these records. The sunshine of this step is
  // added only later, in statisticsPass, so the records take it in at the next call.
  advanceDayRecords(dayRecords, timeInterval, dayFraction);
  // Both values are read only by penmanMonteithCell under the same step limit; in shorter steps
  // they keep whatever they held.
  if (timeInterval > kDayNightStep && method == 1) {
    dayAmplitude = dailyTemperatureAmplitude(monthlyTemperatureAmplitude, static_cast<int>(day),
                                             static_cast<int>(month), monthLength[static_cast<std::size_t>(month)]);
    // Swings between +dtj and -dtj over the year: dayOfYear 0 gives +dtj, 182.5 gives -dtj.
    seasonalShare = static_cast<float>(dtj * std::cos(dayOfYear / 365.0 * 2.0 * kSeasonPi));
  }

  computeCellRows();
  statisticsPass();
  reportNonFinite();

  currentDate.hour = hour;
  for (int k = 0; k <= layerCount; ++k) {
    const auto kk = static_cast<std::size_t>(k);
    etpStatistics[kk].statistic->EndStep(year, month, day, hour);
    eipStatistics[kk].statistic->EndStep(year, month, day, hour);
    OutputGrid(potTranspirationEntry[kk]);
    OutputGrid(potInterceptionEntry[kk]);
  }
  evapStatistic.statistic->EndStep(year, month, day, hour);
  OutputGrid(potEvaporationEntry);
  rgexStatistic.statistic->EndStep(year, month, day, hour);
}

// Gathers what is the same for every cell before the threads start. The two settings structs are
// only read inside the loop and can be shared, while each thread writes to its own rows.
void verdunstungsmodellklasse::computeCellRows() {
  RadiationStep radiation;
  radiation.radiationGiven = (inputFlags & kInputRadiation) != 0;
  radiation.sunshineGiven = (inputFlags & kInputSunshine) != 0;
  radiation.nightStep = isNightStep != 0;
  radiation.radiationCoefficients = radiationCoefficients;
  radiation.ssdCoefficients = ssdCoefficients;
  radiation.ssdThreshold = ssdThreshold;
  radiation.rgMax = rgMax;
  radiation.cap = radiationCap(timeInterval, dayFraction);
  radiation.noData = nodata;
  PenmanMonteithSettings pm;
  pm.timeInterval = timeInterval;
  pm.diffuseShare = radiationCoefficients[0];
  pm.netRadiationGiven = netRadiationGiven == 1;
  pm.airPressureGiven = (inputFlags & kInputAirPressure) != 0;
  pm.vapourPressureGiven = (inputFlags & kInputVapourPressure) != 0;

#pragma omp parallel for schedule(runtime) if (rowTeam())
  for (int r = 1; r <= nrows; ++r) {
    const auto rr = static_cast<std::size_t>(r);
    // Cleared for each row in every step, so reportNonFinite never sees a column left from an
    // earlier step.
    firstNonFiniteColumn_[rr] = 0;
    const ColumnRange range = validColumnRange[r];
    // A row whose range starts below column 1 is skipped altogether, since the condition fails at
    // once.
    for (int c = range.first; c >= 1 && c <= range.last; ++c) {
      bool nonFinite = false;
      computeCell(r, c, radiation, pm, nonFinite);
      if (nonFinite && firstNonFiniteColumn_[rr] == 0) firstNonFiniteColumn_[rr] = c;
    }
  }
}

// Computes one cell: radiation first, then the rates of the chosen method, then the check for
// finite totals. It runs inside the parallel loop, so it may write only to grid elements of its
// own row and must leave the day records alone.
void verdunstungsmodellklasse::computeCell(int r, int c, const RadiationStep& radiation,
                                           const PenmanMonteithSettings& pm, bool& nonFinite) {
  const float zone = (*zoneGrid)[r][c];
  if (zone == nodata) {
    for (int k = 0; k <= layerCount; ++k) {
      potTranspiration[static_cast<std::size_t>(k)][r][c] = nodata;
      potInterception[static_cast<std::size_t>(k)][r][c] = nodata;
    }
    return;
  }
  const int code = static_cast<int>(zone);
  // The range test has to come before the table is read. A code outside 0 to maxZoneCode falls
  // back to index 0 and so reads day record 0.
  const int zoneIndex = (code >= 0 && code <= maxZoneCode) ? zoneCodeIndex[code] : 0;
  const bool openWater = isOpenWater(r, c);

  RadiationCellInput in;
  if (radiationGrid != nullptr) in.radiation = (*radiationGrid)[r][c];
  if (sunshineGrid != nullptr) in.sunshine = (*sunshineGrid)[r][c];
  in.exposureGiven = exposureCorrection != nullptr;
  if (in.exposureGiven) in.exposure = (*exposureCorrection)[r][c];
  in.albedo = openWater ? Albedo_OpenWater : (albedoGrid != nullptr ? (*albedoGrid)[r][c] : 0.0f);
  in.dayMean = dayRecords[static_cast<std::size_t>(zoneIndex)].dayMean;
  const CellRadiation rad = cellRadiation(radiation, in);
  // The grid itself is changed, so later readers, such as penmanMonteithCell with a given net
  // radiation, get the rewritten value. radiationGrid must exist whenever cellRadiation asks for
  // this.
  if (rad.rewritesRadiation) (*radiationGrid)[r][c] = rad.radiationValue;
  correctedRadiation[r][c] = rad.aspectCorrected;
  ssdTemp[r][c] = rad.ssdTemp;

  // Cleared for all methods, because dailyMethodCell does not write these three grids and would
  // otherwise leave the values of an earlier step.
  potEvaporation[r][c] = 0.0f;
  realEvaporation[r][c] = 0.0f;
  snowEvaporation[r][c] = 0.0f;

  if (method == 1) {
    penmanMonteithCell(r, c, rad, pm);
  } else if (method >= 2 && method <= 4) {
    dailyMethodCell(r, c, rad);
  }
  // Testing the totals is enough to catch a NaN of any layer, because penmanMonteithCell adds each
  // layer into index 0.
  nonFinite = !std::isfinite(potTranspiration[0][r][c]) || !std::isfinite(potInterception[0][r][c]) ||
              !std::isfinite(potEvaporation[r][c]);
}

// Goes down the layers from the top. Each layer takes its share of the radiation and passes the
// rest on through carry, so the loop order cannot be changed. Layer results are added into index 0
// as they come.
void verdunstungsmodellklasse::penmanMonteithCell(int r, int c, const CellRadiation& rad,
                                                  const PenmanMonteithSettings& pm) {
  // The shift is applied to the grids in place, so a second call for the same cell in one step
  // would shift twice. It must also come before the night and sunlit parts below copy their
  // temperatures.
  if (timeInterval > kDayNightStep) {
    const DayNightShift shift = dayNightTemperatureShift(rad.relativeRadiation, dayAmplitude, (*elevationGrid)[r][c],
                                                         amplitudeHeightScale, Amplitude_Anteil_Tag, seasonalShare);
    (*temperatureGrid)[r][c] += shift.dayRise;
    (*nightTemperatureGrid)[r][c] -= shift.nightDrop;
  }
  FloatMatrix& etp0 = potTranspiration[0];
  FloatMatrix& eip0 = potInterception[0];
  etp0[r][c] = 0.0f;
  eip0[r][c] = 0.0f;
  realTranspiration[0][r][c] = 0.0f;

  PenmanMonteithCell cell;
  cell.elevation = (*elevationGrid)[r][c];
  if (airPressureGrid != nullptr) cell.airPressure = (*airPressureGrid)[r][c];
  if (vapourPressureGrid != nullptr) cell.vapourPressure = (*vapourPressureGrid)[r][c];
  if (humidityGrid != nullptr) cell.relativeHumidity = (*humidityGrid)[r][c];
  cell.windSpeed = (*windSpeedGrid)[r][c];
  cell.soilResistance = (*soilEvaporationResistanceGrid)[r][c];
  if (pm.netRadiationGiven) cell.netRadiation = (*radiationGrid)[r][c];
  cell.netShortwave = rad.netShortwave;
  cell.sunshine = rad.sunshine;
  if (multilayerLanduseGrid != nullptr) {
    const int index = static_cast<int>((*multilayerLanduseGrid)[r][c]);
    // Entry 0 of the table holds the highest valid index in its code field. Outside 1 to that
    // index the cell keeps the single-layer defaults, extinction 0.3 and 10 s/m per unit of leaf
    // area.
    if (index >= 1 && index <= multilayerTable[0].code) {
      cell.extinction = multilayerTable[index].k_extinct;
      cell.laiScale = multilayerTable[index].LAI_scale;
    }
  }

  // Soil evaporation comes from one layer only: the lowest that has both a
  // land use and a leaf area index here (or, without one, the lowest with a
  // land use), whatever the grids of the layers below hold.
  int lowest = 0, lowestWithLanduse = 0;
  // There is no break, so the last match wins: with layers 1 and 2 complete and layer 3 without
  // land use, lowest ends as 2. Without land use in any layer it stays 0, every layer is skipped
  // below and the totals remain 0.
  for (int k = 1; k <= layerCount; ++k) {
    const auto kk = static_cast<std::size_t>(k);
    if ((*landuseGrids[kk])[r][c] == nodata) continue;
    lowestWithLanduse = k;
    if ((*leafAreaGrids[kk])[r][c] != nodata) lowest = k;
  }
  if (lowest == 0) lowest = lowestWithLanduse;

  const PenmanMonteithPart night{false, (*nightTemperatureGrid)[r][c], nightFraction};
  const PenmanMonteithPart sunlit{true, (*temperatureGrid)[r][c], dayFraction};
  PenmanMonteithCarry carry;
  float laiAbove = 0.0f;
  bool topDone = false;
  float soilEvaporation = 0.0f;
  for (int k = 1; k <= layerCount; ++k) {
    const auto kk = static_cast<std::size_t>(k);
    FloatMatrix& etp = potTranspiration[kk];
    FloatMatrix& eip = potInterception[kk];
    // An absent layer gets 0, not no-data, and leaves carry, laiAbove and topDone as they are, so
    // the next layer present follows on as if there were no gap.
    if ((*landuseGrids[kk])[r][c] == nodata) {
      etp[r][c] = 0.0f;
      eip[r][c] = 0.0f;
      continue;
    }
    PenmanMonteithLayerValues layer;
    // The topmost layer present takes the cell's radiation and sets ra, so a
    // gap in the upper layers leaves no layer without a resistance.
    layer.layer = topDone ? k : 1;
    layer.vegetationCover = (*coverGrids[kk])[r][c];
    layer.leafAreaIndex = (*leafAreaGrids[kk])[r][c];
    layer.canopyResistance = (*canopyResistanceGrids[kk])[r][c];
    layer.interceptionResistance = (*interceptionResistanceGrids[kk])[r][c];
    layer.roughnessLength = (*roughnessGrids[kk])[r][c];
    layer.laiAbove = laiAbove;
    layer.lowest = k == lowest;
    layer.openWater = layer.lowest && isOpenWater(r, c);
    layer.openWaterRoughness = z0_OpenWater;
    PenmanMonteithResult dark, lit;
    // A part below 1 % of the step keeps its zero result. The two parts hold separate radiation
    // remainders in carry but share the top layer's ra, which is the same for both because it
    // depends only on roughness and wind.
    if (nightFraction >= kMinPartShare) dark = PenmanMonteithLayer(pm, cell, layer, night, carry);
    if (dayFraction >= kMinPartShare) lit = PenmanMonteithLayer(pm, cell, layer, sunlit, carry);
    topDone = true;
    // Added after the layer is computed, so that laiAbove never includes the layer's own leaves.
    laiAbove += layer.leafAreaIndex;
    const float layerSoil = dark.soilEvaporation + lit.soilEvaporation;
    soilEvaporation += layerSoil;
    // Night and day are summed before clipping, so a night deficit lowers the day's rate: -0.1 and
    // 0.5 give 0.4. With the sum as the first argument std::max returns a NaN unchanged; swapped,
    // it would turn it into 0 and hide it from the finite check.
    etp[r][c] = std::max(dark.transpiration + lit.transpiration, 0.0f);
    eip[r][c] = std::max(dark.interceptionEvaporation + lit.interceptionEvaporation, 0.0f);
    realTranspiration[kk][r][c] = 0.0f;
    // The total of transpiration includes the soil evaporation, which potEvaporation also holds on
    // its own; adding the two grids would count it twice.
    etp0[r][c] += etp[r][c] + layerSoil;
    eip0[r][c] += eip[r][c];
  }
  potEvaporation[r][c] = soilEvaporation;
}

// Gives one rate for the whole cell and stores it in both index 0 and layer 1, for transpiration
// and interception alike. Further layers are not written.
void verdunstungsmodellklasse::dailyMethodCell(int r, int c, const CellRadiation& rad) {
  const float t = (*temperatureGrid)[r][c];
  const int day = static_cast<int>(currentDate.day);
  const int month = static_cast<int>(currentDate.month);
  float etp = 0.0f;
  if (method == 2) {
    const float factor = hamonDayFactor(PEC, day, month, monthLength[static_cast<std::size_t>(month)]);
    etp = hamonEvapotranspiration(factor, dayFraction, t);
  } else if (method == 3) {
    const float albedo = isOpenWater(r, c) ? Albedo_OpenWater : (*albedoGrid)[r][c];
    etp = wendlingEvapotranspiration(rad.aspectCorrected, albedo, fk, t);
  } else {
    const float es = haudeSaturationVapourPressure(t);
    // Relative humidity is preferred when its grid exists; otherwise the vapour pressure grid must
    // be there, as it is read without a test.
    const float dryness = humidityGrid != nullptr ? 1.0f - (*humidityGrid)[r][c]
                                                  : drynessFromVapourPressure((*vapourPressureGrid)[r][c], es);
    etp = haudeEvapotranspiration(fh[static_cast<std::size_t>(month)], es, dryness);
  }
  // Removes negative rates, such as Wendling's below -22 degC. A NaN fails the comparison and
  // stays visible to the finite check.
  if (etp < 0.0f) etp = 0.0f;
  potTranspiration[0][r][c] = etp;
  potInterception[0][r][c] = etp;
  realTranspiration[0][r][c] = 0.0f;
  realTranspiration[1][r][c] = 0.0f;
  potTranspiration[1][r][c] = etp;
  potInterception[1][r][c] = etp;
}

void verdunstungsmodellklasse::statisticsPass() {
  // Only Penman-Monteith computes the layers one by one; for the other methods the totals at index
  // 0 are enough.
  if (method == 1) {
    for (int k = 1; k <= layerCount; ++k) {
      const auto kk = static_cast<std::size_t>(k);
      rowSums_.addStep(*etpStatistics[kk].statistic, potTranspiration[kk]);
      rowSums_.addStep(*eipStatistics[kk].statistic, potInterception[kk]);
    }
  }
  rowSums_.addStep(*etpStatistics[0].statistic, potTranspiration[0]);
  rowSums_.addStep(*eipStatistics[0].statistic, potInterception[0]);
  rowSums_.addStep(*evapStatistic.statistic, potEvaporation);
  rowSums_.addStep(*rgexStatistic.statistic, correctedRadiation);

  // Only steps shorter than the day-record limit ever read the records.
  if (timeInterval >= kDayRecordStepLimit) return;
  // Adds this step's sunshine sums per zone to the running day records, on top of what is already
  // there. The zone is used directly as the index into dayRecords.
  rowSums_.sumStep(ssdTemp, relCellArea, [&](std::int32_t zone, double count, double weight, double sum) {
    DayRadiationRecord& d = dayRecords[static_cast<std::size_t>(zone)];
    d.cellCount += count;
    d.weightSum += weight;
    d.weightedSum += sum;
  });
}

// Runs after the parallel loop and searches from row 1 upward, so the cell named is the same
// whatever the number of threads. Once a cell has been reported, later steps return at once.
void verdunstungsmodellklasse::reportNonFinite() {
  if (nonFiniteReported) return;
  for (int r = 1; r <= nrows; ++r) {
    const int c = firstNonFiniteColumn_[static_cast<std::size_t>(r)];
    // Columns count from 1, so 0 can stand for a row without a non-finite value.
    if (c == 0) continue;
    nonFiniteReported = true;
    console() << "WARNING --> " << objectName << ": a potential rate is not a finite number at row " << r << ", column "
              << c << " (first at " << currentDate.day << "." << currentDate.month << "." << currentDate.year
              << " " << currentDate.hour << " h): pot_transpiration0 = " << potTranspiration[0][r][c]
              << ", potential_InterceptionEvap0 = " << potInterception[0][r][c]
              << ", potential_evaporation = " << potEvaporation[r][c]
              << "\n            check leaf_area_index, RoughnessLength, vegetation_coverage_degree and the"
                 " resistance grids of every layer there (no-data inside the model area?);"
                 " this warning is given once per run\n";
    return;
  }
}

}  // namespace tarnu
