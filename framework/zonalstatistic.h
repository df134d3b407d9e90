// zonalstatistic: the area-weighted mean of one per-cell quantity in every
// sub-basin (or in the sub-basins of the output list, or in none) and over
// the whole basin, averaged or summed over a number of steps, written as the
// rows of a tab-separated table.
//
// statcode = mode * 1000 + steps per row; below 1001 the statistic is off:
// nothing is allocated or written and every operation returns at once.
//   mode 1 basin total, mean      2 every sub-basin + total, mean
//   mode 3 basin total, sum       4 every sub-basin + total, sum
//   mode 5 output-list sub-basins + total, mean
//   mode 6 output-list sub-basins + total, sum
//   above 6: basin total only, aggregated like a sum.
//
// File: three header lines (zone codes, title, area fractions), then one line
// per completed row dated with the step that completed it. Rows collect in a
// buffer of kStatisticsBufferBytes and are appended when it is full, when the
// owner flushes and at the end of the run.
//
// Accumulators: per step, count, sum and weight of each ZoneRecord of the
// accumulator table gather the cells of that sub-basin; code and
// areaFraction are read. Modules that own their table may read and overwrite
// its records between the last AddCell and EndStep. A caller that hands in a
// table others read (the model's zone table) passes OwnAccumulators{table}
// instead, so that the statistic works on a copy of its own.
//
// AddCell adds to the records without a lock: one thread at a time may feed
// a sub-basin's record (owners that gather sub-basins in parallel give each
// sub-basin to one thread).
#pragma once

#include <cstdint>
#include <cstdio>
#include <iosfwd>
#include <string>
#include <vector>

#include "framework/memory_handling.h"
#include "framework/statistics_registry.h"
#include "framework/types.h"

namespace tarnu {

inline constexpr std::int64_t kStatisticsBufferBytes = 262143;
// Rows of the buffer of a statistic without sub-basin columns: 262143 / (2 * 4 + 32).
inline constexpr std::int64_t kBasinTotalBufferRows = 6553;
// Cells whose area weight is at most this count with weight 1.
inline constexpr float kNoAreaWeight = -9999.0f;
// Precision from which rows use "%.6g" instead of a fixed number of decimals.
inline constexpr int kGeneralNumberFormat = 99;

inline constexpr int kErrStatisticsOpen = 15;
inline constexpr int kErrStatisticsClose = 16;

// Accumulator records for zones 0..zoneCount of a zone table: count and sum
// 0, code, areaFraction and weight copied.
std::vector<ZoneRecord> zoneAccumulatorsFrom(const ZoneRecord* zoneTable, int zoneCount);

// Asks the statistic to accumulate in a copy of this zone table.
struct OwnAccumulators {
  const ZoneRecord* zoneTable = nullptr;
};

// Date of a row, as the files print it.
struct StatisticsDate {
  std::int64_t year = 0;
  std::int64_t month = 0;
  std::int64_t day = 0;
  std::int64_t hour = 0;
};

// One cell of weight w and value added to a sub-basin's record, as every
// statistic adds its cells; owners that keep a record aside while they add a
// sub-basin's cells use it too, so theirs are the same bits.
inline void addCellTo(ZoneRecord& record, double w, double value) {
  record.count += 1.0;
  record.weight += w;
  record.sum += w * value;
}

class zonalstatistic {
public:
  // zoneRecords: the owner's accumulator table, zones 0..zoneCount, shared.
  // selectedCodes: 1-based output list of selectedCount codes in ascending
  // order. err is 0 on success, 1 when construction failed (ready = 0).
  zonalstatistic(int& err, std::ostream& out, StatisticsRegistry* registry, int capacity,
                 const FloatMatrix* areaGrid, int nrows, int ncols, ZoneRecord* zoneRecords,
                 int zoneCount, int statcode, int precision, const std::string& fileName,
                 int selectedCount, const int* selectedCodes);
  // The same, accumulating in a copy of the zone table (left unchanged).
  zonalstatistic(int& err, std::ostream& out, StatisticsRegistry* registry, int capacity,
                 const FloatMatrix* areaGrid, int nrows, int ncols, OwnAccumulators zoneTable,
                 int zoneCount, int statcode, int precision, const std::string& fileName,
                 int selectedCount, const int* selectedCodes);
  virtual ~zonalstatistic();
  zonalstatistic(const zonalstatistic&) = delete;
  zonalstatistic& operator=(const zonalstatistic&) = delete;

  // "error opening \n" + name, code 15.
  virtual void OpenFile(const char* mode);
  // "Fehler beim Schliessen " + name, code 16 (also when a write failed).
  // A write that fails is reported at once, also with 16 (see zonalstatistic_files.cpp).
  virtual void CloseFile();
  // Appends the buffered rows to the file and empties the buffer.
  virtual void WriteBufferedRows();
  // Adds one cell of sub-basin zoneIndex; row and column pick its area weight.
  virtual void AddCell(int row, int column, int zoneIndex, double value);
  // Area weight of a cell: its area-grid value when above areaThreshold, else 1.
  double cellWeight(int row, int column) const {
    if (areaGrid != nullptr && row >= 1 && row <= nrows && column >= 1 && column <= ncols) {
      const float a = (*areaGrid)[row][column];
      if (a > areaThreshold) return static_cast<double>(a);
    }
    return 1.0;
  }
  // Adds cells gathered elsewhere (their count, weight total and weighted
  // sum, as AddCell would have added them) to sub-basin zoneIndex.
  void AddPartial(int zoneIndex, double count, double weight, double sum) {
    if (statMode <= 0) return;
    ZoneRecord& record = zoneRecords[zoneIndex];
    record.count += count;
    record.weight += weight;
    record.sum += sum;
  }
  virtual void BeginStep();
  // Ends a step; completes a row every aggregationSteps steps.
  virtual void EndStep(std::int64_t year, std::int64_t month, std::int64_t day, std::int64_t hour);
  // Truncates the file, writes the three header lines and publishes the
  // statistic in the first free registry entry. Returns that entry's index,
  // or -1 when the statistic is off or no entry was free.
  virtual int WriteStatisticsHeader(const std::string& title, const std::string& moduleName,
                                    StatisticsRegistry* registry, int capacity);
  // Writes what is buffered and frees everything; the statistic is off afterwards.
  virtual void FlushAndRelease();

  bool isOff() const { return statMode <= 0; }
  std::int64_t bufferRowCapacity() const { return bufferRows; }
  std::int64_t bufferedRowCount() const { return rowCount; }
  // Column c (1..columnCount) of buffered row r (0-based).
  float bufferedValue(std::int64_t r, std::int64_t c) const;

  int ready = 0;
  std::ostream* out = nullptr;
  ZoneRecord* zoneRecords = nullptr;
  StatisticsDate lastDate;
  std::int64_t columnBound = 0;
  // Last completed row by column; published through the registry.
  std::vector<double> values;
  std::vector<double> sums;
  std::vector<double> areaFractions;
  std::vector<std::int64_t> codes;
  std::string title;
  std::int64_t bufferRows = 0;
  std::int64_t rowCount = 0;
  std::int64_t columnCount = 0;
  const FloatMatrix* areaGrid = nullptr;
  int nrows = 0;
  int ncols = 0;
  float areaThreshold = kNoAreaWeight;
  int zoneCount = 0;
  int precision = 0;
  int statMode = -1;
  int aggregationSteps = 0;
  int selectedCount = 0;
  std::vector<int> selectedCodes;  // 1-based
  std::string fileName;
  std::FILE* file = nullptr;
  double lastValue = 0.0;
  int stepCounter = 0;
  std::vector<double> accumulatedSum;
  std::vector<double> accumulatedCount;
  std::vector<double> accumulatedWeight;
  std::vector<int> selectedIndex;  // 1-based sub-basin index of each output-list code

protected:
  // Zone record shown in sub-basin column c of the header (c from 1).
  const ZoneRecord& columnRecord(std::int64_t c) const;
  std::int64_t subbasinColumnCount() const;
  // False when a write failed (errno set).
  bool writeRow(std::int64_t r);
  // A failed write: closes the file, cuts it back to keptBytes and sets it
  // aside as "<name>.incomplete" (removes it when nothing is kept), reports
  // the failure and its reason `why` (an errno) and throws 16.
  [[noreturn]] void failWrite(std::int64_t keptBytes, int why);
  void release() noexcept;
  // Aggregation over the steps of a row: the accumulators added to records
  // firstZone..zoneCount (sum, count and weight in the mean modes, the sum
  // only in the others), the records kept in the accumulators, and cleared.
  void addAccumulators(int firstZone);
  void keepAccumulators();
  void clearAccumulators();
  // Fills a registry entry with a date and the arrays of one published series.
  static void publishIn(StatisticsRegistryEntry& e, const StatisticsDate& date, std::int64_t bound,
                        std::vector<double>& values, std::vector<double>& sums,
                        std::vector<double>& areaFractions, const std::string& title,
                        std::vector<std::int64_t>& codes);

  bool writeFailed = false;  // the file is set aside: nothing more is written

  std::int64_t rowWidth = 0;  // floats per buffered row: columns 0..n + 1
  // The buffered rows, written one by one between flushes.
  ZeroedArray<StatisticsDate> rowDates;
  ZeroedArray<float> rowValues;
  std::vector<ZoneRecord> ownRecords;

private:
  void construct(int& err, const FloatMatrix* grid, int rows, int cols, int zones, int code,
                 int digits, const std::string& name, int listCount, const int* listCodes);
  void mapOutputList(const int* listCodes);
};

}  // namespace tarnu
