// routstatistic: rows without a basin total, its header and registry entries, and the efficiency tables.
#include "framework/routstatistic.h"

#include <algorithm>
#include <cstdio>

#include "framework/signals.h"

namespace tarnu {

namespace {
// Longest stored title [characters], as the coupling output expects it.
constexpr std::size_t kTitleLength = 1199;
const char* const kEfficiencySeparator = "----------------------\n";
// Share of the sum of squares below which the observed values count as
// constant: a standard deviation below 1e-5 of their size, finer than the
// digits an observed table holds [-].
constexpr double kConstantSeriesSpread = 1e-10;

}  // namespace

// Keeps running sums only, so no series has to be stored. A step without an observation must not
// be passed in, as both counts go up on every call.
void addComparison(EfficiencyRecord& r, double simulated, double observed) {
  const double d = simulated - observed;
  r.pairs += 1.0;
  r.differenceSum += d;
  r.differenceSquares += d * d;
  r.observedCount += 1.0;
  r.observedSum += observed;
  r.observedSquares += observed * observed;
}

// Sample variance from the sums: observed 1, 2, 3 give 14 - 6 * 6 / 3 = 2 and 2 / 2 = 1. A result
// of 0 means that no efficiency can be formed, and both efficiency functions test for it before
// dividing.
double observedVariance(const EfficiencyRecord& r) {
  if (r.observedCount <= 2.0) return 0.0;
  const double spread = r.observedSquares - r.observedSum * r.observedSum / r.observedCount;
  // Rounding leaves a constant series a spread of a few units in the last
  // place of its squares, which would divide into values like 1e16.
  if (spread <= kConstantSeriesSpread * r.observedSquares) return 0.0;
  return spread / (r.observedCount - 1.0);
}

// Two or fewer pairs or observations without spread give no efficiency
// (a value of 1 would report a perfect fit for missing data).
double efficiencyRSquare(const EfficiencyRecord& r) {
  // Observed 1, 2, 3 against simulated 1, 2, 4 give 1 - (1 / 2) / 1 = 0.5.
  const double vo = observedVariance(r);
  if (r.pairs <= 2.0 || vo == 0.0) return kNoEfficiency;
  return 1.0 - (r.differenceSquares / (r.pairs - 1.0)) / vo;
}

// Takes the mean difference out of the error first, so a constant offset costs nothing: simulated
// 6, 7, 8 against observed 1, 2, 3 gives 1 here but -36.5 from efficiencyRSquare.
double efficiencyCoefficientOfVariation(const EfficiencyRecord& r) {
  const double vo = observedVariance(r);
  if (r.pairs <= 2.0 || vo == 0.0) return kNoEfficiency;
  const double ve = (r.differenceSquares - r.differenceSum * r.differenceSum / r.pairs) / (r.pairs - 1.0);
  return 1.0 - ve / vo;
}

// A negative count becomes 0. The block is sized from the member `zones`, not the argument, so
// `zones` must stay declared before `block`. The extra record per shift leaves room for zone
// numbers that count from 1.
EfficiencyTable::EfficiencyTable(int zoneCount)
    : zones(std::max(zoneCount, 0)),
      block(static_cast<std::size_t>(kEfficiencyShiftCount) * (static_cast<std::size_t>(zones) + 1)) {}

routstatistic::routstatistic(int& err, std::ostream& os, StatisticsRegistry* registry, int capacity,
                             const FloatMatrix* grid, int rows, int cols, ZoneRecord* records,
                             const float* shares, int zones, int code, int digits, const std::string& name,
                             int listCount, const int* listCodes)
    : zonalstatistic(err, os, registry, capacity, grid, rows, cols, records, zones, code, digits, name,
                     listCount, listCodes),
      areaShares(shares) {
  // On these exits the observed arrays stay empty.
  if (code <= 1000 || err != 0 || statMode <= 0) return;
  // These rows have no basin total, so they need one column less than the base class set up.
  columnBound -= 1;
  const bool totalOnly = statMode == 1 || statMode == 3;
  const bool everySubbasin = statMode == 2 || statMode == 4;
  observedColumnBound = totalOnly ? 1 : (everySubbasin ? zoneCount : selectedCount);
  // Columns count from 1 and index 0 is spare: 5 subbasins give a bound of 5 and a width of 7.
  const auto width = static_cast<std::size_t>(totalOnly ? 2 : observedColumnBound + 2);
  observedValues.assign(width, 0.0);
  observedSums.assign(width, 0.0);
  observedAreaFractions.assign(width, 0.0);
  observedCodes.assign(width, 0);
  observedTitle = "observed Runoff";
  observedDate = StatisticsDate{};
}

void routstatistic::EndStep(std::int64_t year, std::int64_t month, std::int64_t day, std::int64_t hour) {
  if (statMode <= 0) return;
  const bool aggregating = aggregationSteps >= 2;
  if (aggregating) addAccumulators(1);
  // Until the interval is complete a step yields no row; with aggregation on, its accumulators are
  // kept for the next step.
  if (stepCounter != aggregationSteps) {
    if (aggregating) keepAccumulators();
    return;
  }

  // Only a flush that failed earlier can leave the buffer full here.
  if (rowCount >= bufferRows) WriteBufferedRows();
  const StatisticsDate date{year, month, day, hour};
  rowDates[static_cast<std::size_t>(rowCount)] = date;
  float* row = &rowValues[static_cast<std::size_t>(rowCount * rowWidth)];
  ++rowCount;
  columnCount = 0;
  lastDate = date;
  observedDate = date;

  const bool everySubbasin = statMode == 2 || statMode == 4;
  const bool selectedSubbasins = statMode == 5 || statMode == 6;
  for (int k = 1; k <= zoneCount; ++k) {
    const ZoneRecord& record = zoneRecords[k];
    // The counts cancel to sum / weight: sum 12, count 4 and weight 6 give 3 * 0.667 = 2. A zone
    // with count 0 reports 0, and one with a positive count needs a weight other than 0.
    const double v = record.count > 0.0 ? (record.sum / record.count) * (record.count / record.weight) : 0.0;
    lastValue = v;
    // Compares the zone with the next selected code still waiting for its column, so the selected
    // codes must follow the order of the zone records. With zones 10, 20, 30 and the selection 10,
    // 30, zone 20 is passed over and zone 30 fills column 2. The columnCount test comes first and
    // keeps the index within the selection.
    const bool listed = selectedSubbasins && columnCount < selectedCount &&
                        static_cast<int>(record.code) == selectedCodes[static_cast<std::size_t>(columnCount) + 1];
    if (everySubbasin || listed) {
      ++columnCount;
      row[columnCount] = static_cast<float>(v);
      values[static_cast<std::size_t>(columnCount)] = v;
    }
  }
  // Must follow the loop above, which still reads the records.
  if (aggregating) clearAccumulators();
  stepCounter = 0;
  // Flushes as soon as the buffer is full, so that the next row finds room.
  if (rowCount >= bufferRows) WriteBufferedRows();
}

// Maps a column, counted from 1, to the index of its zone record. When every subbasin is reported
// the two are equal; otherwise the selection decides.
int routstatistic::columnSubbasin(std::int64_t c) const {
  if (statMode == 2 || statMode == 4) return static_cast<int>(c);
  return selectedIndex[static_cast<std::size_t>(c)];
}

int routstatistic::WriteStatisticsHeader(const std::string& titleText, const std::string& moduleName,
                                         StatisticsRegistry* registry, int capacity) {
  if (statMode <= 0) return 0;
  InterruptGuard guard(InterruptGuard::After::RestoreDefault);
  OpenFile("wt");

  // 0 tells the caller that no observed entry was published. It cannot be mistaken for an index,
  // since the observed entry comes after another one and is at least 1.
  int observedEntry = 0;
  const int entry = (registry != nullptr && !values.empty()) ? registry->firstFreeEntry(capacity) : -1;
  if (entry >= 0) {
    publishIn((*registry)[entry], lastDate, columnBound, values, sums, areaFractions, title, codes);
    const int next = entry + 1;
    // The observed entry goes directly behind the simulated one or nowhere: if that place is taken
    // or out of range, the simulated entry stands alone.
    if (next < std::min(capacity, registry->capacity()) && (*registry)[next].isFree()) {
      publishIn((*registry)[next], observedDate, observedColumnBound, observedValues, observedSums,
              observedAreaFractions, observedTitle, observedCodes);
      observedEntry = next;
    }
  }

  const std::int64_t n = subbasinColumnCount();
  std::fputs("YY\tMM\tDD\tHH", file);
  for (std::int64_t c = 1; c <= n; ++c) {
    const double code = zoneRecords[columnSubbasin(c)].code;
    std::fprintf(file, "\t\"%.0lf\"", code);
    const auto i = static_cast<std::size_t>(c);
    values[i] = 0.0;
    codes[i] = static_cast<std::int64_t>(code);
    observedValues[i] = 0.0;
    observedCodes[i] = static_cast<std::int64_t>(code);
  }
  std::fputc('\n', file);

  title = titleText + "_submodel:" + moduleName;
  // The limit applies to the stored title; the line in the file carries the full text.
  if (title.size() > kTitleLength) title.resize(kTitleLength);
  std::fprintf(file, "%s_submodel:%s\n", titleText.c_str(), moduleName.c_str());

  // Four dashes fill the date columns, so the area shares line up with their subbasin codes.
  // Without areaShares they are written as 0.
  std::fputs("--\t--\t--\t--", file);
  for (std::int64_t c = 1; c <= n; ++c) {
    const double share = areaShares != nullptr ? areaShares[columnSubbasin(c)] : 0.0;
    std::fprintf(file, "\t%.7lf", share);
    const auto i = static_cast<std::size_t>(c);
    areaFractions[i] = share;
    observedAreaFractions[i] = share;
  }
  std::fputc('\n', file);

  CloseFile();
  return observedEntry;
}

void routstatistic::FlushAndRelease() {
  // In this state the constructor never sized the observed arrays, so there is nothing here to
  // empty.
  if (statMode <= 0) return;
  observedValues = {};
  observedSums = {};
  observedAreaFractions = {};
  observedCodes = {};
  observedTitle = {};
  zonalstatistic::FlushAndRelease();
}

// Gives the zone record indices in column order, so the efficiency columns match the header. The
// total-only modes 1 and 3 give an empty list.
std::vector<int> routstatistic::reportedSubbasins() const {
  std::vector<int> reported;
  if (statMode == 2 || statMode == 4) {
    for (int j = 1; j <= zoneCount; ++j) reported.push_back(j);
  } else if (statMode == 5 || statMode == 6) {
    for (int j = 1; j <= selectedCount; ++j) reported.push_back(selectedIndex[static_cast<std::size_t>(j)]);
  }
  return reported;
}

void routstatistic::writeEfficiencyBlock(const char* label, const char* shiftZeroLabel,
                                         const EfficiencyTable& table,
                                         double (*efficiency)(const EfficiencyRecord&), bool storeShiftZero) {
  const std::vector<int> reported = reportedSubbasins();
  // The table may cover fewer zones than the statistic; zones beyond it print kNoEfficiency
  // instead of being looked up.
  const int rows = std::min(zoneCount, table.zoneCount());
  for (int s = -kEfficiencyMaxShift; s <= kEfficiencyMaxShift; ++s) {
    std::fprintf(file, "%s\t%d", s == 0 ? shiftZeroLabel : label, s);
    for (int j : reported) {
      const double value = j <= rows ? efficiency(table.at(s, j)) : kNoEfficiency;
      // `precision` is one more than the decimals printed: 4 gives three.
      std::fprintf(file, "\t%.*lf", precision - 1, value);
    }
    std::fputc('\n', file);
  }
  if (!storeShiftZero) return;
  // Overwrites count and sum in the zone records, reported or not, so that sum / count yields the
  // efficiency at shift 0. What the records had gathered is lost, so this belongs after the last
  // time step.
  for (int j = 1; j <= rows; ++j) {
    zoneRecords[j].count = 1.0;
    zoneRecords[j].sum = efficiency(table.at(0, j));
  }
}

void routstatistic::WriteEfficiencyTables(const EfficiencyTable& linearTable, const EfficiencyTable& logTable) {
  if (statMode <= 0) return;
  // Buffered rows go out before the file is opened for appending, which places the tables after
  // the time series.
  WriteBufferedRows();
  InterruptGuard guard(InterruptGuard::After::RestoreDefault);
  OpenFile("a+");
  std::fputs(kEfficiencySeparator, file);
  writeEfficiencyBlock("lin. R-square", "LIN. R-SQUARE", linearTable, efficiencyRSquare, false);
  std::fputs(kEfficiencySeparator, file);
  writeEfficiencyBlock("log. R-square", "LOG. R-SQUARE", logTable, efficiencyRSquare, false);
  std::fputs(kEfficiencySeparator, file);
  // The one block that stores its shift 0 values in the zone records; passing true for a later
  // block as well would replace them.
  writeEfficiencyBlock("coeff.var.lin", "COEFF.VAR.LIN", linearTable, efficiencyCoefficientOfVariation, true);
  std::fputs(kEfficiencySeparator, file);
  writeEfficiencyBlock("coeff.var.log", "COEFF.VAR.LOG", logTable, efficiencyCoefficientOfVariation, false);
  std::fputs(kEfficiencySeparator, file);
  CloseFile();
}

}  // namespace tarnu
