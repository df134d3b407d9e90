// Buffered rows of the reservoir balance and abstraction files: rows of a
// date and values kept in memory and appended to their file in blocks.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace tarnu {

// Bytes of one block of buffered rows.
inline constexpr int kRowBufferBytes = 262143;
// A balance or abstraction file that cannot be appended to.
inline constexpr int kErrRowFileAppend = 61;

class BufferedRows {
public:
  BufferedRows() = default;
  // rowsPerBuffer rows (at least 1) of the four date values and valuesPerRow values.
  BufferedRows(std::string path, int rowsPerBuffer, int valuesPerRow);

  // Appends the buffered rows first when the buffer is full.
  void append(int year, int month, int day, int hour, const double* values, std::ostream& out);
  // Appends the buffered rows to the file ("%2.0lf" date values, "\t%lg"
  // values) with Ctrl-C ignored meanwhile; 61 when the file cannot be opened.
  void write(std::ostream& out);

  int buffered() const { return count_; }
  int capacity() const { return rowsPerBuffer_; }
  const std::string& path() const { return path_; }

private:
  std::string path_;
  int rowsPerBuffer_ = 0;
  int valuesPerRow_ = 0;
  int count_ = 0;
  std::vector<double> rows_;  // [row * (4 + valuesPerRow) + k]
};

}  // namespace tarnu
