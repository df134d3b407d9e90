// Station table of one meteorological variable: the head with the stations'
// altitudes and coordinates, the row of the start date, and one row per step
// from a buffer that is refilled from the file.
//
// File layout: line 1 free text; lines 2, 3, 4: four label words, one label
// word per additional column, then the altitudes, x and y coordinates of the
// n stations; line 5 station names; then one row per step: year, month, day,
// hour, the additional columns (skipped) and the n values. Years below 100 are
// 1900 + year; a row of year, month and day 0 ends the data.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "framework/dates.h"
#include "framework/value_bounds.h"
#include "meteo/table_lines.h"

namespace tarnu {

// Rows of one refill take about this many bytes of dates and values.
inline constexpr std::int64_t kTableBufferBytes = 262143;

// Rows a station buffer holds for n stations: a date of 32 bytes and n + 1 floats each.
constexpr std::int64_t stationBufferCapacity(std::int64_t stationCount) {
  const std::int64_t rows = kTableBufferBytes / (32 + 4 * (stationCount + 1));
  return rows < 1 ? 1 : rows;
}

// Whether the valid values among values[1..n] (not below -dataNodata) are
// all equal; also true when none is valid.
bool allValidValuesEqual(const double* values, int n, float dataNodata);

class StationFileReader {
public:
  // additionalColumns: label words per line of the head and skipped words per
  // row after the date; dataNodata: values outside (-dataNodata, dataNodata),
  // and the no-data value itself, are missing.
  StationFileReader(std::ostream& out, std::string variableName, std::string fileName,
                    int additionalColumns, float dataNodata);

  // Reads the head: stationCount and the altitudes and coordinates (1..n).
  void ReadStationDescription();
  // Stands on the first row dated startDate: its values, date and the offset after it.
  void FindStationStartDate(const ModelDate& startDate);
  // Moves to the next row, or sets endOfData: when the current row has reached
  // endTimeCode, at the end row or at the end of the file. endOfData is the
  // input's flag, shared by all its files: once set, nothing moves.
  void NextStationRow(std::int64_t endTimeCode, std::int16_t& endOfData);
  // Reads the next rows of the file into the buffer.
  void RefillStationBuffer(std::int16_t& endOfData);
  // True when a data row follows the current one: false at the end row and
  // at the end of the file; a faulty row counts (it is reported at its step).
  // May refill the buffer, which is safe once the current row is taken.
  bool HasFollowingRow();

  // A value inside the no-data bound but outside the range of the variable's
  // quantity (times the scaling factor that the result gets: a global
  // radiation below 0, say) is missing too, with a warning as the values
  // beyond the bound get. Without it every value inside the bound counts.
  void SetQuantityRange(const Bounds& range, float scalingFactor) {
    quantityRange_ = range;
    quantityScale_ = scalingFactor;
  }

  // Marker of a missing value: -dataNodata - 1.
  float missingValue() const { return missingValue_; }
  std::int64_t bufferCapacity() const { return capacity_; }
  const std::string& fileName() const { return fileName_; }
  int additionalColumns() const { return additionalColumns_; }

  // Stations 1..stationCount; entry 0 is unused.
  int stationCount = 0;
  std::vector<double> stationAltitude;
  std::vector<double> stationX;
  std::vector<double> stationY;
  std::vector<double> stationValues;          // the values of the current row
  std::vector<double> stationOriginDistance;  // filled by the anisotropy set-up
  ModelDate fileDate;                         // date of the current row
  std::int64_t filePosition = 0;              // byte offset of the next unread row
  std::int16_t allValuesEqual = 0;            // all valid values of the current row are equal

private:
  enum class RowKind : std::uint8_t { Data, EndOfData, Malformed };
  struct RowHead {
    ModelDate date;
    std::int64_t line = 0;
    int valueCount = 0;  // values found on a malformed row (-1: no date)
    RowKind kind = RowKind::Data;
  };

  // Parses the values of a data row after its date into dst[0..n-1]; returns
  // the count found and whether the count is right. line: the row's line
  // number, for the note on values beyond the no-data bound.
  template <class T>
  bool parseValues(WordCursor& words, T* dst, int& found, std::int64_t line);
  // Says once per station that values beyond the bound, or outside the
  // quantity's range, are taken as missing.
  void noteBeyondBound(int station, double value, std::int64_t line);
  void noteOutsideRange(int station, double value, std::int64_t line);
  bool noteOnce(int station, char kind);
  [[noreturn]] void throwMalformedRow(std::int64_t line, int found) const;
  void openOrThrow(TableLines& lines, const char* message, std::int64_t offset, std::int64_t line);
  void closeOrThrow(TableLines& lines);

  std::ostream& out_;
  std::string variableName_;
  std::string fileName_;
  int additionalColumns_ = 0;
  float dataNodata_ = 0.0f;
  float missingValue_ = 0.0f;
  std::int64_t nextLine_ = 0;  // number of the last line before filePosition
  std::vector<char> beyondNoted_;  // per station: the kinds of refused values reported (bits)
  Bounds quantityRange_ = Bounds::any();
  float quantityScale_ = 1.0f;

  // Row buffer 1..capacity (kept 0-based here); the next-row index starts above
  // the capacity so that the first request refills it.
  std::vector<RowHead> heads_;
  std::vector<float> values_;  // n floats per row
  std::int64_t capacity_ = 0;
  std::int64_t nextRow_ = 1;
  bool exhausted_ = false;  // a fill reached the end of the data: no further fill
  std::string line_;
};

}  // namespace tarnu
