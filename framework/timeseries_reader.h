// TimeSeriesReader: buffered reader of long text tables of dated values
// (inflows, abstractions and observed discharges of the discharge routing).
//
// Table: any number of header lines (lines that do not begin with a digit),
// then data rows of four whole-number date columns (year, month, day, hour)
// and the same number of value columns on every row, separated by white
// space. The first data row fixes the number of value columns. The data end
// at the end of the file or at the first later line that does not begin with
// a digit (the efficiency tables appended to a discharge statistics file);
// blank lines are passed over. A statistics file of the model is read from its
// first row: its three header lines are skipped.
//
// The reader keeps a block of rows whose size follows from a byte budget,
// byteBudget / (valueColumns * 4 + 16) rows, and refills the block from the
// saved file position when the caller moves past its last row. The file is
// open only while a block is read, so many readers can exist at once.
//
// state: 0 not opened, 1 more rows in the file after the block, 2 the block
// reaches the end of the data, 3 the file cannot be opened, 4 the caller moved
// past the last row. The caller tells the end of the data by state 4.
//
// Errors (thrown as codes): 202 the table holds header lines only (no
// message); 201 a data row that cannot be taken (date columns unreadable or
// out of range, another number of values than the first row), with a message
// naming file and line; 203 a budget that holds no row, with a message.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace tarnu {

inline constexpr int kErrTimeSeriesRow = 201;
inline constexpr int kErrTimeSeriesNoData = 202;
inline constexpr int kErrTimeSeriesBudget = 203;

// Value of a column outside the table.
inline constexpr float kTimeSeriesNoValue = -9999.0f;
// Bytes a row takes in the budget besides its values: the four date columns.
inline constexpr std::int64_t kTimeSeriesDateBytes = 16;
// Bytes per value column in the budget.
inline constexpr std::int64_t kTimeSeriesValueBytes = 4;

enum TimeSeriesState : int {
  TimeSeriesNotOpened = 0,
  TimeSeriesMoreInFile = 1,
  TimeSeriesLastBlock = 2,
  TimeSeriesCannotOpen = 3,
  TimeSeriesPastEnd = 4,
};

class TimeSeriesReader {
public:
  // An empty reader (state 0); OpenTable may be called later.
  TimeSeriesReader();
  // Opens the table at once; the codes of OpenTable leave the constructor.
  // Messages go to std::cout.
  TimeSeriesReader(const std::string& fileName, int mode, std::int64_t byteBudget);
  // Messages go to `out`.
  TimeSeriesReader(std::ostream& out, const std::string& fileName, int mode, std::int64_t byteBudget);

  // Opens the table and reads its first block; returns the number of header
  // lines skipped, or 3 with state 3 when the file cannot be opened (so the
  // caller reads `state`). No effect when the reader is open already.
  int OpenTable(const std::string& fileName, int mode, std::int64_t byteBudget);
  // Next row; past the last row of the block the block is refilled, past the
  // last row of the data the state becomes 4 and the current row stays.
  void NextRow();
  // currentRow = n when -1 <= n <= bufferedRows (-1 and bufferedRows mark
  // before the first and after the last row); otherwise no change.
  void SetRow(std::int64_t n);
  // currentRow += d when the result lies in -1..bufferedRows; otherwise no change.
  void MoveRow(std::int64_t d);
  // The four date columns of the current row in file order (0 on a mark).
  void GetRowDate(int& first, int& second, int& third, int& fourth) const;
  // Value column c (0-based) of the current row; -9999 outside the table.
  float GetValue(int c) const;

  std::int64_t rowCapacity() const { return capacity; }

  std::string fileName;
  std::int64_t byteBudget = 0;
  std::int64_t currentRow = 0;
  std::int64_t bufferedRows = 0;  // rows held in the block
  std::int64_t valueColumns = 0;
  std::int64_t dataPosition = 0;  // byte offset at which the next refill starts
  int mode = 0;                   // stored, not used
  int state = TimeSeriesNotOpened;

private:
  void FillBuffer();
  bool isRow(std::int64_t r) const { return r >= 0 && r < bufferedRows; }
  [[noreturn]] void rowError(std::int64_t line, const std::string& why) const;

  std::ostream* out;
  int headerLines = 0;
  std::int64_t capacity = 0;    // rows the block can hold; fixed once the table is open
  std::int64_t dataLine = 0;    // lines before dataPosition, for messages
  std::vector<std::int64_t> rowDates;  // [row * 4 + column]
  std::vector<float> rowValues;        // [row * valueColumns + column]
  std::string line;                    // scratch of the line being read
};

}  // namespace tarnu
