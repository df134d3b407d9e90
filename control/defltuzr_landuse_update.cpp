// The daily update of the land-use parameter grids of defaultini: called at
// every step of the time loop, it sums the day's temperature, and at the end
// of a day moves the 7-day window, runs the dynamic phenology and evaluates
// every parameter of every cell and layer; the vegetation duration counts
// every step.
#include <algorithm>
#include <iomanip>
#include <ostream>

#include "control/defltuzr.h"
#include "control/landuse_parameter_grids.h"
#include "control/phenology.h"
#include "framework/dates.h"
#include "framework/errors.h"
#include "framework/solar.h"
#include "framework/teilmodellklasse.h"  // progressLineDue
#include "framework/gridpool.h"
#include "framework/parallel_rows.h"

namespace tarnu {

namespace {

// The comparison is strict: a cell whose zone value equals nodata, or lies below it, is outside
// the model area.
bool inModelArea(const FloatMatrix& zones, int r, int c, float nodata) { return zones[r][c] > nodata; }

}  // namespace

// Looks the two input grids up by name in the pool. Temperature is required and its absence ends
// in an error; the root-zone theta grid is optional and stays null when it is not found.
void defaultini::linkPhenologyInputs() {
  LanduseParameterGrids& g = landuseGrids;
  const int entry = FindGrid("temperature", meteorologicalGridHolds("temperature"));
  // Entries are 1-based, so a result below 1 or past the last usable entry counts as not found.
  if (entry < 1 || entry > kGridPoolLastUsable) {
    console() << "could not find grid with label \"" << "temperature"
              << "\". \nThis grid must be present (either by interpolating "
              << "or by reading or as standard grid) for using dynamic phenology" << "\n";
    throwCode(kErrGridMissing);
  }
  // A non-null temperature pointer is also the caller's sign that linking is done, so neither grid
  // is looked up again after this.
  g.temperature = (*gridPool)[entry].grid;
  const int theta = FindGrid("MeanThetaInRootZone", Holds::values().within(Bounds::share()));
  g.rootZoneTheta = theta > 0 ? (*gridPool)[theta].grid : nullptr;
}

// Judges a day only when the first step of the next one arrives: until then a later step could
// still end it. The day's flag therefore has to be read before the assignments at the bottom
// overwrite it.
void defaultini::warnWhenDaysPassWithoutUpdate(std::int64_t day, std::int64_t month, std::int64_t year) {
  LanduseParameterGrids& g = landuseGrids;
  const bool newDay = day != g.stepDay || month != g.stepMonth || year != g.stepYear;
  if (!newDay) return;
  // A negative stepDay means there is no earlier day to judge. The warning flag is not cleared
  // here, so later missed days stay silent.
  if (g.stepDay >= 0 && !g.updatedOnStepDay && !g.warnedNoUpdate) {
    console() << "WARNING: the land-use parameters were not updated on " << g.stepDay << "." << g.stepMonth << "."
              << g.stepYear << ": no step of that day ends it (hour + hour shift = 24); "
              << "they keep their values until a step does\n";
    g.warnedNoUpdate = true;
  }
  g.stepDay = day;
  g.stepMonth = month;
  g.stepYear = year;
  g.updatedOnStepDay = false;
}

// Order matters at the end of a day: add the last step's temperature, move the weekly window, run
// the phenology, evaluate the cells, and only then clear the daily mean for the next day.
void defaultini::UpdateLanduseParameters(std::int64_t hour, std::int64_t day, std::int64_t month, std::int64_t year,
                                         int stepMinutes) {
  LanduseParameterGrids& g = landuseGrids;
  if (g.layerCount < 1 || gridPool == nullptr) return;
  const int L = g.layerCount;
  // Pool entry 1 holds the zone grid that marks the model area, entry 2 the elevation.
  const FloatMatrix& zones = *(*gridPool)[1].grid;
  const FloatMatrix& elevation = *(*gridPool)[2].grid;
  const ColumnRange* ranges = zoneRanking.validColumnRange.data();

  if (g.hasDynamicPhenology) {
    if (g.temperature == nullptr) linkPhenologyInputs();
    for (int r = 1; r <= nrows; ++r)
      for (int c = ranges[r].first; c <= ranges[r].last; ++c) {
        if (!inModelArea(zones, r, c, nodata)) continue;
        // Each step is weighted by its share of the day's 1440 minutes, so the sum is already the
        // mean when the day ends. A 60-minute step at 12 degrees adds 60 * 12 / 1440 = 0.5, and 24
        // such steps give 12.
        const float weighted = static_cast<float>(stepMinutes) * (*g.temperature)[r][c];
        (*g.dailyMeanTemperature)[r][c] =
            static_cast<float>((*g.dailyMeanTemperature)[r][c] + static_cast<double>(weighted) / 1440.0);
      }
  }

  // Has to come before updatedOnStepDay is set below: on the first step of a new day this call
  // clears the flag, which would wipe out an update made in the same step.
  warnWhenDaysPassWithoutUpdate(day, month, year);
  // With an hour shift of 1, for example, the step stamped 23 ends the day, since 23 + 1 = 24.
  const bool endOfDay = hour + static_cast<std::int64_t>(hourShift) == 24;
  if (endOfDay) {
    g.updatedOnStepDay = true;
    // The run's own interval, as the modules' lines follow it (this object's
    // own is 1 once it has read the control file).
    const int interval = settings.consoleInterval;
    const bool everyDay = interval == 1;
    if (progressLineDue(hour, day, hourShift, interval))
      console() << std::setw(20) << "actual parameters" << " " << day << "." << month << "." << year << " " << hour
                << (everyDay ? ". h\n" : ". h (time of meteo data)\n");
    // Needs the finished daily mean and supplies the weekly mean that the phenology is given just
    // below.
    if (g.hasDynamicPhenology) moveWeeklyTemperatureWindow(ranges, zones);
    g.lastUpdateHour = hour;
    currentDate = ModelDate{hour, day, month, year};
    if (g.hasDynamicPhenology) {
      runDynamicPhenology(dayOfYear(static_cast<int>(day), static_cast<int>(month), monthLength));
    }
    updateLanduseCells(static_cast<int>(day), static_cast<int>(month), static_cast<int>(year), zones, elevation,
                       ranges);
    // Cleared only after the window and the phenology have used it; otherwise the next day's sum
    // would start from this day's mean.
    if (g.hasDynamicPhenology)
      for (int r = 1; r <= nrows; ++r)
        for (int c = ranges[r].first; c <= ranges[r].last; ++c)
          if (inModelArea(zones, r, c, nodata)) (*g.dailyMeanTemperature)[r][c] = 0.0f;
    setVegetationFlags(static_cast<int>(day), static_cast<int>(month), static_cast<int>(year));
  }

  // Stands outside the end-of-day block, so the duration is a number of steps, not of days: with
  // hourly steps a full day adds 24.
  for (int S = 1; S <= L; ++S) {
    const std::size_t s = static_cast<std::size_t>(S);
    FloatMatrix& duration = *g.vegetationDuration[s];
    const FloatMatrix& start = *g.vegetationStart[s];
    const FloatMatrix& stop = *g.vegetationStop[s];
#pragma omp parallel for schedule(static) if (cellCountOf(ranges, nrows) >= kMinCellsForThreads)
    for (int r = 1; r <= nrows; ++r)
      for (int c = ranges[r].first; c <= ranges[r].last; ++c) {
        if (!inModelArea(zones, r, c, nodata)) {
          duration[r][c] = nodata;
          continue;
        }
        // Counts while a start is known and no stop day is set. A start of 110 with a stop of -1
        // adds 1 per step; once the stop becomes 280 the count stands still.
        if (start[r][c] >= 0.0f && stop[r][c] <= 0.0f) duration[r][c] += 1.0f;
      }
  }
}

// Keeps the last seven daily means of each cell in slots 1 to 7, newest first, and derives the
// weekly mean from them.
void defaultini::moveWeeklyTemperatureWindow(const ColumnRange* ranges, const FloatMatrix& zones) {
  LanduseParameterGrids& g = landuseGrids;
  // The divisor grows from day to day up to 7, so the first days are averaged over the days seen
  // so far. The sum below still takes all seven slots, which gives a true mean only if the
  // unfilled ones hold 0: after 4, 6 and 8 degrees it is 18 / 3 = 6.
  g.weeklyWindowDays = std::min(g.weeklyWindowDays + 1, 7);
  for (int r = 1; r <= nrows; ++r)
    for (int c = ranges[r].first; c <= ranges[r].last; ++c) {
      if (!inModelArea(zones, r, c, nodata)) continue;
      float* w = (*g.weeklyTemperatureWindow)[r][c];
      // Runs from the oldest slot down so that each value is copied before it is overwritten;
      // counting upwards would spread w[1] over the whole window.
      for (int k = 7; k >= 2; --k) w[k] = w[k - 1];
      w[1] = (*g.dailyMeanTemperature)[r][c];
      float sum = 0.0f;
      for (int k = 1; k <= 7; ++k) sum += w[k];
      (*g.weeklyMeanTemperature)[r][c] = sum / static_cast<float>(g.weeklyWindowDays);
    }
  OutputGrid(g.weeklyMeanEntry);
}

void defaultini::updateLanduseCells(int day, int month, int year, const FloatMatrix& zones,
                                    const FloatMatrix& elevation, const ColumnRange* ranges,
                                    bool withVegetationPeriod) {
  LanduseParameterGrids& g = landuseGrids;
  // The land-use calendar is the same for every class: one day of year for all cells.
  const int J = landuseTable[0].DayOfYear(day, month, year);
  // Rows in parallel: each cell writes only its own values, and the
  // evaluations read the records without writing them.
  const bool team = cellCountOf(ranges, nrows) >= kMinCellsForThreads;
  // An exception must not leave an OpenMP parallel region, so each row runs inside the trap, which
  // holds a failure until the loop has ended.
  ParallelErrorTrap trap(console());
  for (int S = 1; S <= g.layerCount; ++S) {
#pragma omp parallel for schedule(static) if (team)
    for (int r = 1; r <= nrows; ++r) {
      trap.run(
          [&] { updateLanduseRow(S, r, J, day, month, year, zones, elevation, ranges[r], withVegetationPeriod); });
    }
    // Called after the threads have joined and once per layer, so a failed layer ends the update
    // before the next one starts.
    trap.rethrowIfFailed();
  }
}

void defaultini::updateLanduseRow(int S, int r, int J, int day, int month, int year, const FloatMatrix& zones,
                                  const FloatMatrix& elevation, const ColumnRange& range,
                                  bool withVegetationPeriod) {
  LanduseParameterGrids& g = landuseGrids;
  std::ostream& messages = console();
  const std::size_t s = static_cast<std::size_t>(S);
  const FloatMatrix& landuse = *landuseLayerGrids[s];
  // An empty list of masks means that no selection was made, and every parameter is evaluated.
  const unsigned e = g.evaluated.empty() ? kEveryLanduseParameter : g.evaluated[s];
  for (int col = range.first; col <= range.last; ++col) {
    if (!inModelArea(zones, r, col, nodata)) continue;
    const int index = static_cast<int>(landuse[r][col]);
    if (static_cast<float>(index) == nodata) {
      // Albedo and soil evaporation resistance exist once per cell, not per layer, so the first
      // layer alone sets them.
      if (S == 1) (*g.albedo)[r][col] = (*g.soilEvaporationResistance)[r][col] = nodata;
      for (FloatMatrix* grid : {g.rootDepth[s], g.leafAreaIndex[s], g.vegetationCover[s],
                                g.interceptionResistance[s], g.canopyResistance[s], g.roughnessLength[s],
                                g.vegetationStart[s], g.vegetationStop[s]})
        (*grid)[r][col] = nodata;
      // Skipping the rest also keeps the limits at the end of the loop from turning nodata into
      // values such as 0.01.
      continue;
    }
    // Lower layers of a stack may have no land use (a code at or below nodata).
    if (index < 1 || static_cast<std::size_t>(index) >= landuseTable.size()) continue;
    // Codes index the table directly and start at 1; entry 0 serves the callers for the common
    // calendar and the balance days.
    const LanduseClass& c = landuseTable[static_cast<std::size_t>(index)];
    const float h = elevation[r][col];
    // Only what someone reads; a grid left out keeps its (limited) first values.
    if (S == 1) {
      if (e & kLanduseAlbedo) (*g.albedo)[r][col] = c.GetAlbedoAtDay(messages, J, 1, r, col, h);
      if (e & kLanduseSoilEvaporationResistance)
        (*g.soilEvaporationResistance)[r][col] =
            c.GetSoilEvaporationResistanceAtDate(messages, day, month, year, 1, h, r, col);
    }
    // These are references into the grids, so the limits at the end act on a value left from
    // earlier as well as on one evaluated now.
    float& rootDepth = (*g.rootDepth[s])[r][col];
    float& lai = (*g.leafAreaIndex[s])[r][col];
    float& cover = (*g.vegetationCover[s])[r][col];
    float& intercept = (*g.interceptionResistance[s])[r][col];
    float& roughness = (*g.roughnessLength[s])[r][col];
    if (e & kLanduseRootDepth) rootDepth = c.GetRootDepthAtDay(messages, J, S, r, col, h);
    if (e & kLanduseLeafAreaIndex) lai = c.GetLeafAreaIndexAtDay(messages, J, S, r, col, h);
    if (e & kLanduseVegetationCover) cover = c.GetVegetationCoverAtDay(messages, J, S, r, col, h);
    if (e & kLanduseCanopyResistance)
      (*g.canopyResistance[s])[r][col] = c.GetCanopyResistanceAtDate(messages, day, month, year, S, h, r, col);
    if (e & kLanduseInterceptionResistance)
      intercept = c.GetInterceptionResistanceAtDate(messages, day, month, year, S, h, r, col);
    if (e & kLanduseRoughnessLength) roughness = c.GetRoughnessLengthAtDay(messages, J, S, r, col, h);
    if (withVegetationPeriod) {
      float& start = (*g.vegetationStart[s])[r][col];
      float& stop = (*g.vegetationStop[s])[r][col];
      // On the reset day of the cell's class both days go back to -1, and the two queries below
      // look for them again in the same pass.
      if (J == c.JDVegetationResetForBalance) {
        start = -1.0f;
        stop = -1.0f;
        (*g.vegetationDuration[s])[r][col] = 0.0f;
      }
      // The start is asked for again each day until it is positive, the stop only while it is
      // negative. Days once found therefore stay fixed until the next reset.
      if (start <= 0.0f) start = c.GetVegetationPeriodDay(messages, J, S, r, col, h);
      if (stop < 0.0f) stop = c.GetVegetationStopDay(messages, J, S, r, col, h);
    }
    rootDepth = std::max(rootDepth, 0.01f);
    cover = std::clamp(cover, 0.0f, 1.0f);
    lai = std::max(lai, 0.0f);
    intercept = std::max(intercept, 0.0f);
    // Unlike the root depth, which is raised to at least 0.01, a small positive roughness is kept:
    // 0.004 stays 0.004, while 0 becomes 0.01.
    if (roughness <= 0.0f) roughness = 0.01f;
  }
}

// Gives the grids the values of the day before the first step, so that a run starting within a day
// does not work with unset parameters until that day ends. Neither the temperature window nor the
// phenology is advanced.
void defaultini::ContinueLanduseParameters(const ModelDate& firstStep) {
  LanduseParameterGrids& g = landuseGrids;
  if (g.layerCount < 1 || gridPool == nullptr) return;
  // A first step that ends its day evaluates its own day before any module runs.
  if (firstStep.hour + static_cast<std::int64_t>(hourShift) == 24) return;
  ModelDate last = firstStep;
  // Steps back one calendar day across month and year ends: 1 January 2001 becomes 31 December
  // 2000.
  if (--last.day < 1) {
    if (--last.month < 1) {
      last.month = 12;
      --last.year;
    }
    // Taken for the actual year, because monthLength carries a single February for the whole model
    // period, decided by its end year.
    last.day = calendarMonthLength(last.month, last.year);
  }
  // The vegetation period of the balance was counted up to that day by the
  // earlier run: it is not counted once more.
  updateLanduseCells(static_cast<int>(last.day), static_cast<int>(last.month), static_cast<int>(last.year),
                     *(*gridPool)[1].grid, *(*gridPool)[2].grid, zoneRanking.validColumnRange.data(), false);
}

// Marks the pool's grids on the balance's reset and write days, which are taken from table entry 0
// and not from each cell's class. Flags are only raised here, not cleared.
void defaultini::setVegetationFlags(int day, int month, int year) {
  LanduseClass& head = landuseTable[0];
  const int J = head.DayOfYear(day, month, year);
  const bool reset = J == head.JDVegetationResetForBalance;
  const bool write = J == head.JDVegetationWriteForBalance;
  if (!reset && !write) return;
  const int firstFree = gridPool->firstFreeEntry();
  // A first free entry of 0 means the pool is full, so the loop runs to the last usable one; if
  // entry 40 is the first free, it ends at 39.
  const int last = firstFree == 0 ? kGridPoolLastUsable : firstFree - 1;
  for (int i = 1; i <= last; ++i) {
    if (reset) (*gridPool)[i].vegetationResetFlag = 1;
    if (write) (*gridPool)[i].vegetationWriteFlag = 1;
  }
}

}  // namespace tarnu

namespace tarnu {

// Hands the phenology a bundle of pointers to this object's grids. The zone grid pointer doubles
// as the mark that the bundle is filled, so later days go straight to the update.
void defaultini::runDynamicPhenology(int julianDay) {
  LanduseParameterGrids& g = landuseGrids;
  PhenologyGrids& p = g.phenology;
  // Filled once, at the first day: the grids do not move during the run.
  if (p.zoneGrid != nullptr) {
    UpdateDynamicPhenology(julianDay, g.layerCount, p);
    return;
  }
  p.nrows = nrows;
  p.nodata = nodata;
  p.zoneGrid = (*gridPool)[1].grid;
  p.validColumnRange = zoneRanking.validColumnRange.data();
  p.landuseLayerGrids.assign(landuseLayerGrids.begin(), landuseLayerGrids.end());
  p.landuseTable = &landuseTable;
  // These are addresses of the containers themselves, which must stay in place as long as the
  // bundle is used.
  p.forcingSumGrids = &g.forcingSum;
  p.phenologyStartGrids = &g.phenologyStart;
  p.chillingSumGrids = &g.chillingSum;
  p.forcingThresholdGrids = &g.forcingThreshold;
  // Null tells the phenology that there are no start times.
  p.startTimesGrids = g.hasStartTimes ? &g.startTimes : nullptr;
  p.dailyMeanTemperatureGrid = g.dailyMeanTemperature;
  p.weeklyMeanTemperatureGrid = g.weeklyMeanTemperature;
  p.weeklyTemperatureWindow = g.weeklyTemperatureWindow;
  p.leafFallStartGrid = g.leafFallStart;
  // May be null when no such grid was found. linkPhenologyInputs must have run before this point,
  // since the pointer is copied only once.
  p.rootZoneThetaGrid = g.rootZoneTheta;
  UpdateDynamicPhenology(julianDay, g.layerCount, p);
}

}  // namespace tarnu
