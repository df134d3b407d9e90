// Grid list of one meteorological variable: per step the file name of a
// ready grid. Lines 1 to 5 are a head that is not parsed; then one row per
// step: year, month, day, hour, the additional columns (skipped), the grid's
// file name and any text. Years below 100 are 1900 + year.
//
// The file stays open from the first row read in the run until the data end.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

#include "framework/dates.h"
#include "meteo/table_lines.h"

namespace tarnu {

class GridListReader {
public:
  GridListReader(std::ostream& out, std::string variableName, std::string fileName,
                 int additionalColumns);

  // Stands on the first row dated startDate: gridFileName, fileDate and the offset after it.
  void FindGridListStartDate(const ModelDate& startDate);
  // Moves to the next row, or sets endOfData (current row at endTimeCode, or no row left).
  void NextGridListRow(std::int64_t endTimeCode, std::int16_t& endOfData);
  // True when a further row follows the current one. Reads it ahead; the
  // next NextGridListRow takes it from there.
  bool HasFollowingRow();
  // Closes the file when it is open (end of the run).
  void Close();

  bool isOpen() const { return lines_.isOpen(); }
  const std::string& fileName() const { return fileName_; }

  ModelDate fileDate;
  std::int64_t filePosition = 0;
  std::string gridFileName;  // grid of the current step

private:
  // Date, additional columns and grid name of a row; false when the row cannot be taken.
  bool parseRow(const std::string& line, ModelDate& date, std::string& name) const;
  [[noreturn]] void throwMalformedRow(std::int64_t line) const;
  void openAtNextRow();

  std::ostream& out_;
  std::string variableName_;
  std::string fileName_;
  int additionalColumns_ = 0;
  std::int64_t nextLine_ = 0;
  TableLines lines_;
  std::string line_;
  bool readAhead_ = false;      // line_ already holds the row after the current one
  bool aheadPresent_ = false;   // ... and there was one
};

}  // namespace tarnu
