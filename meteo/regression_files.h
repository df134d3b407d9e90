// Regression tables of one meteorological variable, one file per region: per
// step the parameters of an elevation regression, as text rows or as 76-byte
// binary records.
//
// Text form: a first line whose characters 1, 2, 4 and 5 are "j", "r", "m",
// "o", then rows of year, month, day, hour and the 11 parameters. Any other
// file is the binary form: records of four little-endian 64-bit integers
// (year, month, day, hour) and 11 little-endian 32-bit floats, no header.
// Years below 1000 are 1900 + year; year, month and day 0 end the data.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "framework/dates.h"

namespace tarnu {

// Parameters of one record, in the order of the file. Value = a + b * elevation
// in band 1 (below h1), band 2 and band 3 (above h2); horizontal trend
// c0 + cx * x + cy * y.
struct RegressionFileParameters {
  float a1 = 0, b1 = 0, h1 = 0, a2 = 0, b2 = 0, h2 = 0, a3 = 0, b3 = 0, c0 = 0, cx = 0, cy = 0;
  friend bool operator==(const RegressionFileParameters&, const RegressionFileParameters&) = default;
};
inline constexpr int kRegressionParameterCount = 11;

// A record as it stands in the file (the year rule not yet applied).
struct RegressionRecord {
  ModelDate date;
  RegressionFileParameters parameters;
};

inline constexpr std::size_t kRegressionRecordBytes = 76;
inline constexpr std::int64_t kRegressionBufferRows = 262143 / 80;

using RegressionRecordBytes = std::array<unsigned char, kRegressionRecordBytes>;
RegressionRecordBytes encodeRegressionRecord(const RegressionRecord& record);
RegressionRecord decodeRegressionRecord(const unsigned char* bytes);

// The first five bytes of a text-form file.
bool isTextRegressionHeader(const unsigned char* firstFive, std::size_t count);

class RegressionFileReader {
public:
  RegressionFileReader(std::ostream& out, std::string variableName, std::string fileName);

  // Detects the form, then stands on the first record dated startDate: its
  // parameters, currentDate := its date, and the offset after it.
  void FindRegressionStartDate(const ModelDate& startDate, ModelDate& currentDate);
  // Moves to the next record: parameters and currentDate, or sets endOfData.
  // decidesEnd: this region ends the input when currentDate has reached
  // endTimeCode (region 1, unless a station file decides).
  void NextRegressionRecord(ModelDate& currentDate, std::int64_t endTimeCode, bool decidesEnd,
                            std::int16_t& endOfData);
  void RefillRegressionBuffer(std::int16_t& endOfData);
  // True when a record follows the current one (see StationFileReader::HasFollowingRow).
  bool HasFollowingRecord();

  bool isTextForm() const { return textForm_; }
  const std::string& fileName() const { return fileName_; }

  RegressionFileParameters parameters;   // of the current record
  std::int64_t filePosition = 0;     // byte offset of the next unread record
  std::int16_t allValuesEqual = 0;

private:
  enum class RowKind : std::uint8_t { Data, EndOfData, Malformed };
  struct Row {
    RegressionRecord record;
    std::int64_t line = 0;
    int found = 0;  // parameters found on a malformed text row (-1: no date)
    RowKind kind = RowKind::Data;
  };
  [[noreturn]] void throwMalformedRow(std::int64_t line, int found) const;
  void fillFromText(std::int64_t& count, bool& lastFill);
  void fillFromBinary(std::int64_t& count, bool& lastFill);

  std::ostream& out_;
  std::string variableName_;
  std::string fileName_;
  bool textForm_ = false;
  std::int64_t nextLine_ = 0;
  std::vector<Row> rows_;
  std::int64_t capacity_ = 0;
  std::int64_t nextRow_ = 1;
  bool exhausted_ = false;  // a fill reached the end of the data: no further fill
  std::string line_;
};

}  // namespace tarnu
