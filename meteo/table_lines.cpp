// Line and word access of the meteorological table readers.
#include "meteo/table_lines.h"

#include <ostream>

#include "framework/errors.h"

namespace tarnu {

// Reads dates from the front of table rows and moves a table forward to the row where a run
// starts. seekStartRow drives the helpers: it parses a row, recognises the end row, expands a
// short year, has the date checked and then compares it. Its results travel through the caller's
// line and lastDate, and a missing start date comes back as false, which throwStartDateMissing can
// turn into a message and a stop.
bool readRowDate(WordCursor& words, ModelDate& date) noexcept {
  return words.nextInteger(date.year) && words.nextInteger(date.month) &&
         words.nextInteger(date.day) && words.nextInteger(date.hour);
}

bool noFurtherNumber(WordCursor& words) noexcept { return !words.nextBeginsWithNumber(); }

void printStartDateSearch(std::ostream& out, const ModelDate& start, const std::string& name,
                          const std::string& file) {
  out << "looking for starting date " << start.day << "." << start.month << "." << start.year
      << " for " << name << " in " << file << "\n";
}

// Midnight may be written as hour 0 or 24; testing both on day 1 leaves hours 1 to 23 without a
// dot.
void printMonthDot(std::ostream& out, const ModelDate& date) {
  if ((date.hour == 0 || date.hour > 23) && date.day == 1) out << ".";
}

void checkTableDate(std::ostream& out, const char* fileKind, const std::string& fileName, const char* unit,
                    std::int64_t position, const ModelDate& date) {
  const std::string fault = inputDateFault(date);
  if (fault.empty()) return;
  out << "\nerror in " << fileKind << " file " << fileName << ", " << unit << " " << position << ": date "
      << date.year << " " << date.month << " " << date.day << " " << date.hour << ": " << fault << "\n";
  throwCode(kErrMalformedTableRow);
}

bool seekStartRow(TableLines& lines, std::string& line, const ModelDate& startDate,
                  std::int64_t yearLimit, std::ostream& out, ModelDate& lastDate, const char* fileKind,
                  const std::string& fileName) {
  while (lines.nextNonBlank(line)) {
    WordCursor words(line);
    ModelDate date;
    if (!readRowDate(words, date)) continue;
    // Tested before 1900 is added, since 0 0 0 would otherwise become year 1900 and no longer
    // count as an end row.
    const bool endRow = isEndOfDataDate(date);
    if (date.year < yearLimit) date.year += 1900;
    if (!endRow) checkTableDate(out, fileKind, fileName, "line", lines.lineNumber(), date);
    lastDate = date;
    printMonthDot(out, date);
    // The reader is already past this row, so its values must be taken from line.
    if (date == startDate) return true;
  }
  return false;
}

void throwStartDateMissing(std::ostream& out, const std::string& file, const ModelDate& startDate) {
  out << "\nfile " << file << " dosnt contain date " << startDate.day << "." << startDate.month
      << "." << startDate.year << ", hour " << startDate.hour << "(feof)!\n";
  throwCode(kErrStartDateMissing);
}

}  // namespace tarnu
