// zonalstatistic: construction, the output list and the per-step accumulation.
#include "framework/zonalstatistic.h"

#include <algorithm>
#include <new>
#include <ostream>
#include <stdexcept>

#include "framework/errors.h"

namespace tarnu {

namespace {
// Every failed construction reports 1, whatever stopped it.
constexpr int kErrConstruction = 1;
}  // namespace

// Sizes the table for zones 0..zoneCount, so zoneCount 3 gives 4 records and a negative count
// still gives the one for zone 0. A non-null zoneTable must hold that many records; a null one
// leaves them at their defaults.
std::vector<ZoneRecord> zoneAccumulatorsFrom(const ZoneRecord* zoneTable, int zoneCount) {
  std::vector<ZoneRecord> records(static_cast<std::size_t>(std::max(zoneCount, 0)) + 1);
  if (zoneTable == nullptr) return records;
  for (std::size_t k = 0; k < records.size(); ++k) {
    records[k].code = zoneTable[k].code;
    records[k].areaFraction = zoneTable[k].areaFraction;
    records[k].weight = zoneTable[k].weight;
  }
  return records;
}

// Works directly on the caller's records: construct() zeroes their count, sum and weight when the
// statistic is on, and they must outlive its use.
zonalstatistic::zonalstatistic(int& err, std::ostream& os, StatisticsRegistry*, int,
                               const FloatMatrix* grid, int rows, int cols, ZoneRecord* records,
                               int zones, int code, int digits, const std::string& name,
                               int listCount, const int* listCodes)
    : out(&os) {
  zoneRecords = records;
  construct(err, grid, rows, cols, zones, code, digits, name, listCount, listCodes);
}

zonalstatistic::zonalstatistic(int& err, std::ostream& os, StatisticsRegistry*, int,
                               const FloatMatrix* grid, int rows, int cols, OwnAccumulators table,
                               int zones, int code, int digits, const std::string& name,
                               int listCount, const int* listCodes)
    : out(&os) {
  err = 0;
  // The copy is made only for a statistic that is on, so one that is off allocates nothing.
  if (code > 1000 && table.zoneTable != nullptr) {  // without a table construct() fails
    try {
      ownRecords = zoneAccumulatorsFrom(table.zoneTable, zones);
      zoneRecords = ownRecords.data();
    } catch (const std::bad_alloc&) {
      os << "no free memory in zonalstatistik::zonalstatistik \n";
      err = 1;
      ready = 0;
      // statMode still has its initial -1 here, so later calls return at once without touching any
      // records.
      return;
    }
  }
  construct(err, grid, rows, cols, zones, code, digits, name, listCount, listCodes);
}

// Rows still in the buffer are not written here; the owner must call FlushAndRelease() first to
// keep them.
zonalstatistic::~zonalstatistic() {
  if (file != nullptr) std::fclose(file);
}

void zonalstatistic::construct(int& err, const FloatMatrix* grid, int rows, int cols, int zones,
                               int code, int digits, const std::string& name, int listCount,
                               const int* listCodes) {
  err = 0;
  if (code < 1001) {
    statMode = -1;
    zoneRecords = nullptr;
    ready = 1;
    return;
  }
  try {
    areaGrid = grid;
    nrows = rows;
    ncols = cols;
    zoneCount = std::max(zones, 0);
    precision = digits;
    fileName = name;
    if (zoneRecords == nullptr) throwCode(kErrConstruction);
    // Code 2024, for example, gives mode 2 with 24 steps per row.
    statMode = code / 1000;
    aggregationSteps = code % 1000;
    selectedCount = std::max(0, std::min(listCount, zoneCount));
    if (listCodes == nullptr) selectedCount = 0;
    if (selectedCount >= 1) mapOutputList(listCodes);

    const bool totalOnly = statMode == 1 || statMode == 3;
    const std::int64_t n = (statMode == 2 || statMode == 4) ? zoneCount : selectedCount;
    if (totalOnly) {
      bufferRows = kBasinTotalBufferRows;
      rowWidth = 2;
      columnBound = 2;
    } else {
      // Each row is budgeted as n + 1 floats and a 32-byte date. With n = 10 that is 262143 / 76 =
      // 3449 rows, each 12 floats wide: column 0 stays empty, 1..10 hold sub-basins and 11 the
      // total. The lower bound of 1 keeps a very wide table working with a one-row buffer.
      bufferRows = std::max<std::int64_t>(1, kStatisticsBufferBytes / ((n + 1) * 4 + 32));
      rowWidth = n + 2;
      columnBound = n + 1;
    }
    if (!rowDates.allocate(static_cast<std::size_t>(bufferRows)) ||
        !rowValues.allocate(static_cast<std::size_t>(bufferRows * rowWidth)))
      throw std::bad_alloc();
    const auto width = static_cast<std::size_t>(rowWidth);
    values.assign(width, 0.0);
    sums.assign(width, 0.0);
    areaFractions.assign(width, 0.0);
    codes.assign(width, 0);
    lastDate = StatisticsDate{};

    // This also discards the weight copied from a zone table, which would otherwise be added to
    // the cell weights.
    for (int k = 0; k <= zoneCount; ++k) {
      zoneRecords[k].count = 0.0;
      zoneRecords[k].sum = 0.0;
      zoneRecords[k].weight = 0.0;
    }
    if (aggregationSteps >= 2) {
      try {
        const auto size = static_cast<std::size_t>(zoneCount) + 1;
        accumulatedSum.assign(size, 0.0);
        accumulatedCount.assign(size, 0.0);
        accumulatedWeight.assign(size, 0.0);
      } catch (const std::bad_alloc&) {
        *out << "no free memory in zonalstatistik::zonalstatistik \n";
        throwCode(kErrAllocation);
      }
    }
    ready = 1;
  } catch (...) {
    (void)currentExceptionCode(*out);
    release();
    // Failure is reported through err and ready, so the caller has to check one of them; statMode
    // -1 turns the later operations into no-ops.
    statMode = -1;
    err = 1;
    ready = 0;
  }
}

// The j-th code is searched after the zone of the (j-1)-th, so the list must
// name its codes in the ascending order of the zone table; a list out of that
// order would put values under the wrong header columns.
void zonalstatistic::mapOutputList(const int* listCodes) {
  selectedCodes.assign(static_cast<std::size_t>(selectedCount) + 1, 0);
  selectedIndex.assign(static_cast<std::size_t>(selectedCount) + 1, 0);
  int previous = 0;
  for (int j = 1; j <= selectedCount; ++j) {
    const int wanted = listCodes[j];
    selectedCodes[static_cast<std::size_t>(j)] = wanted;
    int found = 0;
    // With zone codes 10, 20, 30 the list 10, 30 maps to indices 1 and 3. The list 30, 10 finds 30
    // at index 3, starts the next search at 4 and fails the construction.
    for (int k = previous + 1; k <= zoneCount; ++k) {
      if (static_cast<int>(zoneRecords[k].code) == wanted) {
        found = k;
        break;
      }
    }
    if (found == 0) {
      *out << "\n\n ------ error ------\n\n there is a code in the output list which no zone exists for ("
           << wanted << ")\n";
      throwCode(kErrConstruction);
    }
    selectedIndex[static_cast<std::size_t>(j)] = found;
    previous = found;
  }
}

// zoneIndex is not checked and must lie in 0..zoneCount. Cells given to zone 0 are gathered but
// reach no column and no total, because EndStep() reads zones from 1.
void zonalstatistic::AddCell(int row, int column, int zoneIndex, double value) {
  if (statMode <= 0) return;
  // 1 * value is value: same bits as a plain sum
  addCellTo(zoneRecords[zoneIndex], cellWeight(row, column), value);
}

// Must run before the step's first AddCell() or AddPartial(), since it wipes the records. Earlier
// steps of the same row survive only in the accumulators.
void zonalstatistic::BeginStep() {
  if (statMode <= 0) return;
  ++stepCounter;
  for (int k = 0; k <= zoneCount; ++k) {
    zoneRecords[k].count = 0.0;
    zoneRecords[k].sum = 0.0;
    zoneRecords[k].weight = 0.0;
  }
}

void zonalstatistic::EndStep(std::int64_t year, std::int64_t month, std::int64_t day, std::int64_t hour) {
  if (statMode <= 0) return;
  const bool aggregating = aggregationSteps >= 2;
  // Earlier steps are merged in before the means are taken, so the records hold running totals for
  // the row so far.
  if (aggregating) addAccumulators(0);

  const bool complete = stepCounter == aggregationSteps;
  float* row = nullptr;
  // Callable only when the row is complete, as row is null otherwise. The increment comes first,
  // so the first value lands in column 1; the buffer keeps a float, values the full double.
  const auto put = [&](double v) {
    ++columnCount;
    row[columnCount] = static_cast<float>(v);
    values[static_cast<std::size_t>(columnCount)] = v;
  };
  if (complete) {
    // Only a flush that failed earlier can leave the buffer full here.
    if (rowCount >= bufferRows) WriteBufferedRows();
    const StatisticsDate date{year, month, day, hour};
    rowDates[static_cast<std::size_t>(rowCount)] = date;
    row = &rowValues[static_cast<std::size_t>(rowCount * rowWidth)];
    ++rowCount;
    columnCount = 0;
    lastDate = date;
  }

  const bool everySubbasin = statMode == 2 || statMode == 4;
  const bool selectedSubbasins = statMode == 5 || statMode == 6;
  double total = 0.0;
  for (int k = 1; k <= zoneCount; ++k) {
    const ZoneRecord& record = zoneRecords[k];
    // A sub-basin without counted cells gives 0 instead of dividing by zero, and so adds nothing
    // to the total.
    const double v = record.count > 0.0 ? record.sum / record.weight : 0.0;
    lastValue = v;
    // The basin total weights each mean by its area fraction: means 4 and 8 with fractions 0.25
    // and 0.75 give 1 + 6 = 7.
    total += v * record.areaFraction;
    if (!complete) continue;
    // In the list modes columnCount doubles as the position in the output list, which works
    // because mapOutputList() enforced zone order. The remaining modes put nothing here, so their
    // total becomes column 1.
    if (everySubbasin) {
      put(v);
    } else if (selectedSubbasins && columnCount < selectedCount &&
               static_cast<int>(record.code) ==
                   selectedCodes[static_cast<std::size_t>(columnCount) + 1]) {
      put(v);
    }
  }

  if (aggregating) keepAccumulators();

  // Clearing has to follow keepAccumulators(), or this row's totals would leak into the next one.
  if (complete) {
    put(total);
    if (aggregating) clearAccumulators();
    stepCounter = 0;
    if (rowCount >= bufferRows) WriteBufferedRows();
  }
}

// Mean modes pool the cells of all steps; sum modes add the step sums and
// divide by the weight of the last step.
void zonalstatistic::addAccumulators(int firstZone) {
  const bool meanMode = statMode == 1 || statMode == 2 || statMode == 5;
  for (int k = firstZone; k <= zoneCount; ++k) {
    const auto i = static_cast<std::size_t>(k);
    zoneRecords[k].sum += accumulatedSum[i];
    // Take two steps with unit weights, 2 cells each and sums 10 and 20. A mean mode gives 30 / 4
    // = 7.5; a sum mode gives 30 / 2 = 15, the step means 5 and 10 added.
    if (meanMode) {
      zoneRecords[k].count += accumulatedCount[i];
      zoneRecords[k].weight += accumulatedWeight[i];
    }
  }
}

// Assigns rather than adds, because addAccumulators() has already put the earlier steps into the
// records; adding would count them twice.
void zonalstatistic::keepAccumulators() {
  for (int k = 0; k <= zoneCount; ++k) {
    const auto i = static_cast<std::size_t>(k);
    accumulatedSum[i] = zoneRecords[k].sum;
    accumulatedCount[i] = zoneRecords[k].count;
    accumulatedWeight[i] = zoneRecords[k].weight;
  }
}

// Zeroes the entries but keeps the sizes, since the next step indexes these vectors again.
void zonalstatistic::clearAccumulators() {
  std::fill(accumulatedSum.begin(), accumulatedSum.end(), 0.0);
  std::fill(accumulatedCount.begin(), accumulatedCount.end(), 0.0);
  std::fill(accumulatedWeight.begin(), accumulatedWeight.end(), 0.0);
}

// Rows lie one after another: with rowWidth 12, row 2 and column 3 are element 27.
float zonalstatistic::bufferedValue(std::int64_t r, std::int64_t c) const {
  const auto i = static_cast<std::size_t>(r * rowWidth + c);
  if (r < 0 || c < 0 || i >= rowValues.size()) throw std::out_of_range("zonalstatistic::bufferedValue");
  return rowValues[i];
}

// Registry entries filled by publishIn() point into these arrays, so their readers must be
// finished before this runs. ownRecords is emptied too, after which zoneRecords must not be used
// if it pointed there.
void zonalstatistic::release() noexcept {
  rowDates.reset();
  rowValues.reset();
  values = {};
  sums = {};
  areaFractions = {};
  codes = {};
  title = {};
  selectedIndex = {};
  selectedCodes = {};
  accumulatedSum = {};
  accumulatedCount = {};
  accumulatedWeight = {};
  ownRecords = {};
}

// Writing comes before release(), which drops the buffer. Steps gathered since the last completed
// row are not written. The final statMode of -1 makes a second call harmless.
void zonalstatistic::FlushAndRelease() {
  if (statMode <= 0) return;
  if (rowCount > 0 && ready) WriteBufferedRows();
  release();
  zoneRecords = nullptr;
  rowCount = 0;
  columnCount = 0;
  statMode = -1;
}

}  // namespace tarnu
