// zonalstatistic: the statistics file (header, buffered rows) and the registry entry.
#include <cinttypes>
#include <ostream>

#include "framework/errors.h"
#include "framework/signals.h"
#include "framework/zonalstatistic.h"

namespace tarnu {

namespace {
// Longest stored title [characters], as the coupling output expects it.
constexpr std::size_t kTitleLength = 1199;
}  // namespace

void zonalstatistic::OpenFile(const char* mode) {
  if (file != nullptr) {
    std::fclose(file);
    file = nullptr;
  }
  file = std::fopen(fileName.c_str(), mode);
  if (file == nullptr) {
    *out << "error opening \n" << fileName << "\n";
    throwCode(kErrStatisticsOpen);
  }
}

void zonalstatistic::CloseFile() {
  if (file == nullptr) return;
  // A failed write would otherwise leave rows missing without a word.
  const bool writeFailed = std::ferror(file) != 0;
  const int rc = std::fclose(file);
  file = nullptr;
  if (rc != 0 || writeFailed) {
    *out << "Fehler beim Schliessen " << fileName << "\n";
    throwCode(kErrStatisticsClose);
  }
}

void zonalstatistic::publishIn(StatisticsRegistryEntry& e, const StatisticsDate& date, std::int64_t bound,
                               std::vector<double>& vals, std::vector<double>& sumValues,
                               std::vector<double>& fractions, const std::string& text,
                               std::vector<std::int64_t>& codeValues) {
  e.year = date.year;
  e.month = date.month;
  e.day = date.day;
  e.hour = date.hour;
  e.columnBound = bound;
  e.values = vals.data();
  e.sums = sumValues.data();
  e.areaFractions = fractions.data();
  e.title = &text;
  e.codes = codeValues.data();
}

// Modes above 6 write the basin total only, so their header names no
// sub-basin either: header and rows keep the same columns.
std::int64_t zonalstatistic::subbasinColumnCount() const {
  if (statMode == 2 || statMode == 4) return zoneCount;
  if (statMode == 5 || statMode == 6) return selectedCount;
  return 0;
}

const ZoneRecord& zonalstatistic::columnRecord(std::int64_t c) const {
  if (statMode == 2 || statMode == 4) return zoneRecords[c];
  return zoneRecords[selectedIndex[static_cast<std::size_t>(c)]];
}

int zonalstatistic::WriteStatisticsHeader(const std::string& titleText, const std::string& moduleName,
                                          StatisticsRegistry* registry, int capacity) {
  if (statMode <= 0) return -1;
  InterruptGuard guard(InterruptGuard::After::RestoreDefault);
  OpenFile("wt");

  int entry = -1;
  if (registry != nullptr && !values.empty()) entry = registry->firstFreeEntry(capacity);
  if (entry >= 0) publishIn((*registry)[entry], lastDate, columnBound, values, sums, areaFractions, title, codes);

  const std::int64_t n = subbasinColumnCount();
  std::fputs("YY\tMM\tDD\tHH", file);
  for (std::int64_t c = 1; c <= n; ++c) std::fprintf(file, "\t\"%.0lf\"", columnRecord(c).code);
  std::fputs("\ttot_average\n", file);

  title = titleText + "_submodel:" + moduleName;
  if (title.size() > kTitleLength) title.resize(kTitleLength);
  std::fprintf(file, "%s_submodel:%s\n", titleText.c_str(), moduleName.c_str());

  std::fputs("--\t--\t--\t--", file);
  for (std::int64_t c = 1; c <= n; ++c) {
    const ZoneRecord& record = columnRecord(c);
    std::fprintf(file, "\t%.7lf", record.areaFraction);
    const auto i = static_cast<std::size_t>(c);
    values[i] = 0.0;
    sums[i] = 0.0;
    codes[i] = static_cast<std::int64_t>(record.code);
    areaFractions[i] = record.areaFraction;
  }
  std::fputs("\t1.0000\n", file);
  const auto totalColumn = static_cast<std::size_t>(n + 1);
  values[totalColumn] = 0.0;
  sums[totalColumn] = 0.0;
  codes[totalColumn] = 0;
  areaFractions[totalColumn] = 1.0;

  CloseFile();
  return entry;
}

void zonalstatistic::writeRow(std::int64_t r) {
  const StatisticsDate& d = rowDates[static_cast<std::size_t>(r)];
  std::fprintf(file, "%2" PRId64 "\t%2" PRId64 "\t%2" PRId64 "\t%2" PRId64, d.year, d.month, d.day, d.hour);
  for (std::int64_t c = 1; c <= columnCount; ++c) {
    const double v = bufferedValue(r, c);
    if (precision < kGeneralNumberFormat)
      std::fprintf(file, "\t%.*f", precision, v);
    else
      std::fprintf(file, "\t%.6g", v);
  }
  std::fputc('\n', file);
}

void zonalstatistic::WriteBufferedRows() {
  if (statMode <= 0 || rowCount <= 0) return;
  InterruptGuard guard(InterruptGuard::After::InstallHandler);
  *out << "write " << fileName;
  OpenFile("a+");
  for (std::int64_t r = 0; r < rowCount; ++r) writeRow(r);
  CloseFile();
  *out << "(" << rowCount * 4 * (columnCount + 8) << " of " << kStatisticsBufferBytes << " buffer-bytes)\n";
  rowCount = 0;
  columnCount = 0;
}

}  // namespace tarnu
