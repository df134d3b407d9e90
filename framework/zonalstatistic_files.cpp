// zonalstatistic: the statistics file (header, buffered rows) and the registry entry.
//
// The file grows by one append per buffer during the run, and Ctrl-C option 3
// lets the user read it meanwhile, so it is written under its own name. A
// write that fails (a full disk) stops at once with 16: the file is cut back
// to the lines it held before that write and renamed "<name>.incomplete" (a
// header that fails is removed), so that no short file is left under the
// real name; the statistic writes nothing more.
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <ostream>

#include "framework/cfile.h"
#include "framework/errors.h"
#include "framework/output_folders.h"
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
  // Before the file is cut or grown: another run may be writing its folder.
  claimOutputFolder(fileName, *out);
  file = std::fopen(fileName.c_str(), mode);
  if (file == nullptr) {
    const std::string reason = openFailureReason();
    *out << "error opening \n" << fileName << "\n" << reason;
    throwCode(kErrStatisticsOpen);
  }
}

void zonalstatistic::CloseFile() {
  if (file == nullptr) return;
  // A failed write would otherwise leave rows missing without a word.
  const bool unwritten = std::ferror(file) != 0;
  const int rc = std::fclose(file);
  file = nullptr;
  if (rc != 0 || unwritten) {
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

void zonalstatistic::failWrite(std::int64_t keptBytes, int why) {
  const bool regular = file != nullptr && regularFileSize(file) >= 0;
  if (file != nullptr) std::fclose(file);
  file = nullptr;
  writeFailed = true;
  rowCount = 0;
  columnCount = 0;
  *out << "write error " << fileName << " ! (" << kErrStatisticsClose << ")\n";
  if (why != 0) *out << std::strerror(why) << "\n";
  if (regular) {
    const std::string setAside = fileName + ".incomplete";
    if (keptBytes > 0 && ::truncate(fileName.c_str(), static_cast<off_t>(keptBytes)) == 0 &&
        std::rename(fileName.c_str(), setAside.c_str()) == 0) {
      *out << "the lines written before are kept in " << setAside << "\n";
    } else if (std::remove(fileName.c_str()) == 0) {
      *out << "the incomplete file " << fileName << " is removed\n";
    } else {
      *out << "the incomplete file " << fileName << " cannot be removed: " << std::strerror(errno) << "\n";
    }
  }
  throwCode(kErrStatisticsClose);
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
  if (std::fflush(file) != 0 || std::ferror(file) != 0) failWrite(0, errno);
  const auto totalColumn = static_cast<std::size_t>(n + 1);
  values[totalColumn] = 0.0;
  sums[totalColumn] = 0.0;
  codes[totalColumn] = 0;
  areaFractions[totalColumn] = 1.0;

  CloseFile();
  return entry;
}

bool zonalstatistic::writeRow(std::int64_t r) {
  const StatisticsDate& d = rowDates[static_cast<std::size_t>(r)];
  bool ok = std::fprintf(file, "%2" PRId64 "\t%2" PRId64 "\t%2" PRId64 "\t%2" PRId64, d.year, d.month, d.day,
                         d.hour) >= 0;
  for (std::int64_t c = 1; ok && c <= columnCount; ++c) {
    const double v = bufferedValue(r, c);
    if (precision < kGeneralNumberFormat)
      ok = std::fprintf(file, "\t%.*f", precision, v) >= 0;
    else
      ok = std::fprintf(file, "\t%.6g", v) >= 0;
  }
  return ok && std::fputc('\n', file) != EOF;
}

void zonalstatistic::WriteBufferedRows() {
  if (statMode <= 0 || rowCount <= 0) return;
  if (writeFailed) {  // reported when it failed; the rows have nowhere to go
    rowCount = 0;
    columnCount = 0;
    return;
  }
  InterruptGuard guard(InterruptGuard::After::InstallHandler);
  *out << "write " << fileName;
  OpenFile("a+");
  const std::int64_t before = regularFileSize(file);
  bool written = true;
  for (std::int64_t r = 0; written && r < rowCount; ++r) written = writeRow(r);
  written = written && std::fflush(file) == 0 && std::ferror(file) == 0;
  if (!written) {
    const int why = errno;
    *out << "\n";  // ends the console line begun above
    failWrite(before, why);
  }
  CloseFile();
  *out << "(" << rowCount * 4 * (columnCount + 8) << " of " << kStatisticsBufferBytes << " buffer-bytes)\n";
  rowCount = 0;
  columnCount = 0;
}

}  // namespace tarnu
