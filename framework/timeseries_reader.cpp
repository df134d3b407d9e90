// TimeSeriesReader: opening a table, filling its blocks and serving the rows.
#include "framework/timeseries_reader.h"

#include <cctype>
#include <iostream>

#include "framework/cfile.h"
#include "framework/dates.h"
#include "framework/errors.h"
#include "framework/table_lines.h"

namespace tarnu {

namespace {

bool beginsWithDigit(const std::string& text) {
  return !text.empty() && std::isdigit(static_cast<unsigned char>(text[0])) != 0;
}

// The next line that holds a data row; false at the end of the file or at a
// line after the data that does not begin with a digit.
bool nextDataLine(TableLines& lines, std::string& text) {
  while (lines.next(text)) {
    if (isBlankLine(text)) continue;
    return beginsWithDigit(text);
  }
  return false;
}

// Reads the four date columns of a row; false when they are not four whole numbers.
bool readDateColumns(WordCursor& words, std::int64_t* date) {
  for (int i = 0; i < 4; ++i)
    if (!words.nextInteger(date[i])) return false;
  return true;
}

}  // namespace

TimeSeriesReader::TimeSeriesReader() : out(&std::cout) {}

TimeSeriesReader::TimeSeriesReader(const std::string& name, int m, std::int64_t budget)
    : TimeSeriesReader(std::cout, name, m, budget) {}

TimeSeriesReader::TimeSeriesReader(std::ostream& os, const std::string& name, int m, std::int64_t budget)
    : out(&os) {
  OpenTable(name, m, budget);
}

void TimeSeriesReader::rowError(std::int64_t lineNumber, const std::string& why) const {
  *out << "\nerror in time-series table " << fileName << ", line " << lineNumber << ": " << why << "\n";
  throwCode(kErrTimeSeriesRow);
}

int TimeSeriesReader::OpenTable(const std::string& name, int m, std::int64_t budget) {
  if (state != TimeSeriesNotOpened) return headerLines;
  fileName = name;
  mode = m;
  byteBudget = budget;
  TableLines lines;
  if (!lines.open(fileName, 0, 0)) {
    state = TimeSeriesCannotOpen;
    return TimeSeriesCannotOpen;
  }

  // Header: every line up to the first that begins with a digit.
  std::int64_t position = 0;
  bool found = false;
  while (true) {
    position = lines.offset();
    if (!lines.next(line)) break;
    if (beginsWithDigit(line)) {
      found = true;
      break;
    }
    ++headerLines;
  }
  if (!found) throwCode(kErrTimeSeriesNoData);
  dataPosition = position;
  dataLine = headerLines;

  // The first data row fixes the number of value columns.
  WordCursor words(line);
  std::int64_t date[4];
  if (!readDateColumns(words, date)) rowError(lines.lineNumber(), "the four date columns cannot be read");
  float v = 0.0f;
  while (words.nextFloat(v)) ++valueColumns;
  if (!words.atEnd() && words.nextBeginsWithNumber())
    rowError(lines.lineNumber(), formatText("value %lld cannot be read", static_cast<long long>(valueColumns + 1)));
  lines.close();

  const std::int64_t rowBytes = valueColumns * kTimeSeriesValueBytes + kTimeSeriesDateBytes;
  capacity = byteBudget / rowBytes;
  if (capacity < 1) {
    *out << "\nerror in time-series table " << fileName << ": a budget of " << byteBudget
         << " bytes holds no row of " << valueColumns << " values (" << rowBytes << " bytes a row)\n";
    throwCode(kErrTimeSeriesBudget);
  }
  rowDates.assign(static_cast<std::size_t>(capacity * 4), 0);
  rowValues.assign(static_cast<std::size_t>(capacity * valueColumns), 0.0f);

  state = TimeSeriesMoreInFile;
  FillBuffer();
  return headerLines;
}

// Reads up to `capacity` rows from dataPosition. After a full block the next
// data line is looked for, so state 1 always promises at least one more row.
void TimeSeriesReader::FillBuffer() {
  if (state != TimeSeriesMoreInFile) return;
  TableLines lines;
  if (!lines.open(fileName, dataPosition, dataLine)) {
    const std::string reason = openFailureReason();
    *out << "\nerror in time-series table " << fileName << ": the file cannot be opened again\n" << reason;
    throwCode(kErrTimeSeriesRow);
  }
  std::int64_t rows = 0;
  state = TimeSeriesLastBlock;
  while (true) {
    if (rows == capacity) {
      const std::int64_t position = lines.offset();
      const std::int64_t lineNumber = lines.lineNumber();
      if (nextDataLine(lines, line)) {
        state = TimeSeriesMoreInFile;
        dataPosition = position;
        dataLine = lineNumber;
      }
      break;
    }
    if (!nextDataLine(lines, line)) break;
    WordCursor words(line);
    std::int64_t* date = &rowDates[static_cast<std::size_t>(rows * 4)];
    if (!readDateColumns(words, date)) rowError(lines.lineNumber(), "the four date columns cannot be read");
    const std::string bad = inputDateFault(ModelDate{date[3], date[2], date[1], date[0]});
    if (!bad.empty()) rowError(lines.lineNumber(), bad);
    float* values = rowValues.data() + rows * valueColumns;
    std::int64_t n = 0;
    while (n < valueColumns && words.nextFloat(values[n])) ++n;
    // Text after the values (a comment) is allowed, further numbers are not.
    if (n == valueColumns)
      while (words.nextBeginsWithNumber() && words.skipWord()) ++n;
    if (n != valueColumns)
      rowError(lines.lineNumber(), formatText("%lld values after the date, but the first data row has %lld",
                                              static_cast<long long>(n), static_cast<long long>(valueColumns)));
    ++rows;
  }
  lines.close();
  bufferedRows = rows;
  currentRow = 0;
}

void TimeSeriesReader::NextRow() {
  if (currentRow < bufferedRows - 1) {
    ++currentRow;
  } else if (state == TimeSeriesMoreInFile) {
    FillBuffer();
  } else {
    state = TimeSeriesPastEnd;
  }
}

void TimeSeriesReader::SetRow(std::int64_t n) {
  if (n >= -1 && n <= bufferedRows) currentRow = n;
}

void TimeSeriesReader::MoveRow(std::int64_t d) {
  const std::int64_t n = currentRow + d;
  if (n >= -1 && n <= bufferedRows) currentRow = n;
}

void TimeSeriesReader::GetRowDate(int& first, int& second, int& third, int& fourth) const {
  if (!isRow(currentRow)) {
    first = second = third = fourth = 0;
    return;
  }
  // The dates passed inputDateFault, so they fit an int.
  const std::int64_t* date = &rowDates[static_cast<std::size_t>(currentRow * 4)];
  first = static_cast<int>(date[0]);
  second = static_cast<int>(date[1]);
  third = static_cast<int>(date[2]);
  fourth = static_cast<int>(date[3]);
}

float TimeSeriesReader::GetValue(int c) const {
  if (c < 0 || c >= valueColumns || !isRow(currentRow)) return kTimeSeriesNoValue;
  return rowValues[static_cast<std::size_t>(currentRow * valueColumns + c)];
}

}  // namespace tarnu
