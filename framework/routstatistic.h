// routstatistic: the statistics file of routed discharges, with the model
// efficiency tables appended at the end of the run.
//
// A zonalstatistic whose rows hold one value per sub-basin column and no
// basin total, whose third header line carries the routing's area shares,
// and which publishes a second registry entry ("observed Runoff") for the
// observed discharges, right after its own.
//
// The routing drives it per step: BeginStep, then it adds to zoneRecords
// directly (count and weight by 1, sum by the routed discharge [m3/s] of the
// sub-basin), then EndStep. It constructs it without an area grid and with
// one row and one column.
//
// Efficiency tables: for each time shift s = -10..+10 between the simulated
// and the observed series and each sub-basin, the sums of an EfficiencyRecord
// (routing fills one table with the values, one with their logarithms).
// WriteEfficiencyTables appends, in this order, the blocks "lin. R-square",
// "log. R-square", "coeff.var.lin" and "coeff.var.log", each with one line per
// shift (the shift-0 line in upper case), framed by lines of 22 hyphens.
// A shift with two or fewer compared pairs, or observations without spread,
// has no efficiency: its value is kNoEfficiency.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/zonalstatistic.h"

namespace tarnu {

inline constexpr int kEfficiencyMaxShift = 10;                            // [steps]
inline constexpr int kEfficiencyShiftCount = 2 * kEfficiencyMaxShift + 1;  // shifts -10..+10
// Written for an efficiency that the data cannot give.
inline constexpr double kNoEfficiency = -9999.0;

// Sums of one sub-basin and shift, in the order of the six values of the file's tables.
struct EfficiencyRecord {
  double pairs = 0.0;              // [0] n, compared value pairs
  double differenceSum = 0.0;      // [1] sum of (simulated - observed)
  double differenceSquares = 0.0;  // [2] sum of (simulated - observed)^2
  double observedCount = 0.0;      // [3] m, observed values
  double observedSum = 0.0;        // [4] sum of the observed values
  double observedSquares = 0.0;    // [5] sum of their squares
};

// One comparison of a simulated with an observed value.
void addComparison(EfficiencyRecord& r, double simulated, double observed);

// Variance of the observed values; 0 with two or fewer, and for values that
// are constant but for rounding.
double observedVariance(const EfficiencyRecord& r);
// 1 - (sum of squared differences / (n - 1)) / observed variance;
// kNoEfficiency with two or fewer pairs or an observed variance of 0.
double efficiencyRSquare(const EfficiencyRecord& r);
// 1 - variance of the differences / observed variance; the same no-data rule.
double efficiencyCoefficientOfVariation(const EfficiencyRecord& r);

// Records [shift index 0..20][sub-basin 0..zoneCount] in one block (sub-basin 0 unused).
class EfficiencyTable {
public:
  explicit EfficiencyTable(int zoneCount);
  int zoneCount() const { return zones; }
  // Records of shift index i (0..20, shift i - 10), indexed by sub-basin.
  EfficiencyRecord* operator[](int shiftIndex) { return &block[rowStart(shiftIndex)]; }
  const EfficiencyRecord* operator[](int shiftIndex) const { return &block[rowStart(shiftIndex)]; }
  // The record of a shift (-10..10) and a sub-basin.
  EfficiencyRecord& at(int shift, int subbasin) { return (*this)[shift + kEfficiencyMaxShift][subbasin]; }
  const EfficiencyRecord& at(int shift, int subbasin) const {
    return (*this)[shift + kEfficiencyMaxShift][subbasin];
  }

private:
  std::size_t rowStart(int shiftIndex) const {
    return static_cast<std::size_t>(shiftIndex) * (static_cast<std::size_t>(zones) + 1);
  }
  int zones;
  std::vector<EfficiencyRecord> block;
};

class routstatistic : public zonalstatistic {
public:
  // areaShares: the area share of each sub-basin (index 0..zoneCount), not owned;
  // printed in the header's third line.
  routstatistic(int& err, std::ostream& out, StatisticsRegistry* registry, int capacity,
                const FloatMatrix* areaGrid, int nrows, int ncols, ZoneRecord* zoneRecords,
                const float* areaShares, int zoneCount, int statcode, int precision,
                const std::string& fileName, int selectedCount, const int* selectedCodes);

  // Completes a row every aggregationSteps steps: the sub-basin values, no total.
  void EndStep(std::int64_t year, std::int64_t month, std::int64_t day, std::int64_t hour) override;
  // Truncates the file and writes the three header lines; publishes the
  // statistic in the first free registry entry and the observed series in the
  // entry after it. Returns the observed entry's index, or 0 when it was not
  // filled (also when the statistic is off).
  int WriteStatisticsHeader(const std::string& title, const std::string& moduleName,
                            StatisticsRegistry* registry, int capacity) override;
  void FlushAndRelease() override;
  // Writes the buffered rows, then appends the four efficiency blocks. The
  // shift-0 coefficient of variation of the linear table goes into zone
  // record j (count 1, sum the value) of every sub-basin j.
  virtual void WriteEfficiencyTables(const EfficiencyTable& linearTable, const EfficiencyTable& logTable);

  const float* areaShares = nullptr;
  StatisticsDate observedDate;
  std::int64_t observedColumnBound = 0;
  std::vector<double> observedValues;
  std::vector<double> observedSums;
  std::vector<double> observedAreaFractions;
  std::vector<std::int64_t> observedCodes;
  std::string observedTitle;

private:
  // Sub-basin index of header column c (from 1).
  int columnSubbasin(std::int64_t c) const;
  // Sub-basins of the efficiency blocks, in their column order.
  std::vector<int> reportedSubbasins() const;
  void writeEfficiencyBlock(const char* label, const char* shiftZeroLabel, const EfficiencyTable& table,
                            double (*efficiency)(const EfficiencyRecord&), bool storeShiftZero);
};

}  // namespace tarnu
