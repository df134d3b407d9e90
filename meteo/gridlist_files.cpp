// Grid lists: start-date search and one grid name per step.
#include "meteo/gridlist_files.h"

#include <ostream>
#include <string_view>
#include <utility>

#include "framework/errors.h"

namespace tarnu {

GridListReader::GridListReader(std::ostream& out, std::string variableName, std::string fileName,
                               int additionalColumns)
    : out_(out),
      variableName_(std::move(variableName)),
      fileName_(std::move(fileName)),
      additionalColumns_(additionalColumns) {}

// name is assigned only after every field has been found, so a rejected row leaves the previous
// grid name standing, while date may already have been overwritten.
bool GridListReader::parseRow(const std::string& line, ModelDate& date, std::string& name) const {
  WordCursor words(line);
  std::string_view word;
  if (!readRowDate(words, date) || !words.skipWords(additionalColumns_) || !words.nextWord(word))
    return false;
  // A year of 85 becomes 1985 and 5 becomes 1905; years from 100 on stay as written.
  if (date.year < 100) date.year += 1900;
  name.assign(word.data(), word.size());  // reuses the string's storage
  return true;
}

void GridListReader::throwMalformedRow(std::int64_t line) const {
  out_ << "\nerror in grid-list file " << fileName_ << ", line " << line
       << ": year, month, day, hour, " << additionalColumns_
       << " additional columns and a grid file name expected\n";
  throwCode(kErrMalformedTableRow);
}

// Searches through a local TableLines, not lines_, and closes it again; only the offset and line
// number carry over to the later reading.
void GridListReader::FindGridListStartDate(const ModelDate& startDate) {
  printStartDateSearch(out_, startDate, variableName_, fileName_);
  TableLines lines;
  if (!lines.open(fileName_, 0, 0)) {
    const std::string reason = openFailureReason();
    out_ << "\nerror opening file " << fileName_ << "\n" << reason;
    throwCode(kErrMeteoFileOpen);
  }
  if (lines.skipLines(5) && seekStartRow(lines, line_, startDate, 100, out_, fileDate, "grid-list", fileName_)) {
    // This date is dropped after the parse, which serves for the grid name and the row check;
    // fileDate was handed to the search.
    ModelDate date;
    if (!parseRow(line_, date, gridFileName)) throwMalformedRow(lines.lineNumber());
    out_ << "\n";
    // Taken once the start row has been consumed, so that openAtNextRow resumes with the row after
    // it and error messages keep the right line number.
    filePosition = lines.offset();
    nextLine_ = lines.lineNumber();
    if (!lines.close()) {
      out_ << "error closing " << fileName_ << "\n";
      throwCode(kErrMeteoFileClose);
    }
    return;
  }
  throwStartDateMissing(out_, fileName_, startDate);
}

void GridListReader::NextGridListRow(std::int64_t endTimeCode, std::int16_t& endOfData) {
  // The current row is tested before any reading, so at the end time its date and grid name stay
  // in place.
  if (TimeCode(fileDate) >= endTimeCode) {
    endOfData = 1;
    Close();
    return;
  }
  if (endOfData != 0) return;
  const bool present = HasFollowingRow();
  // Marks line_ as used up; left set, the next call would parse the same row again.
  readAhead_ = false;
  if (!present) {
    // No further row: date and grid name stay on the last row.
    endOfData = 1;
    Close();
    return;
  }
  ModelDate date;
  if (!parseRow(line_, date, gridFileName)) throwMalformedRow(lines_.lineNumber());
  checkTableDate(out_, "grid-list", fileName_, "line", lines_.lineNumber(), date);
  fileDate = date;
}

void GridListReader::openAtNextRow() {
  // The stored position matters only when opening; an open file reads on from where it stands.
  if (!lines_.isOpen() && !lines_.open(fileName_, filePosition, nextLine_)) {
    const std::string reason = openFailureReason();
    out_ << "\nerror opening file " << fileName_ << "\n" << reason;
    throwCode(kErrMeteoFileOpen);
  }
}

bool GridListReader::HasFollowingRow() {
  // The answer is kept until NextGridListRow takes the row, so asking repeatedly does not skip
  // rows.
  if (!readAhead_) {
    openAtNextRow();
    aheadPresent_ = lines_.nextNonBlank(line_);
    readAhead_ = true;
  }
  return aheadPresent_;
}

void GridListReader::Close() {
  lines_.close();
  readAhead_ = false;
}

}  // namespace tarnu
