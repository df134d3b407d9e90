// Buffered rows of the reservoir balance and abstraction files.
#include "routing/row_buffer.h"

#include <algorithm>
#include <cstdio>
#include <ostream>

#include "framework/cfile.h"
#include "framework/errors.h"
#include "framework/signals.h"

namespace tarnu {

// Collects rows of date and values in one flat array and appends them to a text file in batches. A
// full buffer is written only when the next row arrives, so the last rows stay in memory until
// write is called.
BufferedRows::BufferedRows(std::string path, int rowsPerBuffer, int valuesPerRow)
    : path_(std::move(path)), rowsPerBuffer_(std::max(1, rowsPerBuffer)), valuesPerRow_(valuesPerRow) {
  rows_.assign(static_cast<std::size_t>(rowsPerBuffer_) * static_cast<std::size_t>(4 + valuesPerRow_), 0.0);
}

void BufferedRows::append(int year, int month, int day, int hour, const double* values, std::ostream& out) {
  if (rowsPerBuffer_ == 0) return;
  if (count_ >= rowsPerBuffer_) write(out);
  // Taken after the possible write, which sets count_ back to 0; with 3 values per row, the third
  // row starts at 2 * 7 = 14.
  double* row = rows_.data() + static_cast<std::size_t>(count_) * static_cast<std::size_t>(4 + valuesPerRow_);
  row[0] = year;
  row[1] = month;
  row[2] = day;
  row[3] = hour;
  std::copy(values, values + valuesPerRow_, row + 4);
  ++count_;
}

void BufferedRows::write(std::ostream& out) {
  if (count_ == 0) return;
  InterruptGuard guard(InterruptGuard::After::InstallHandler);
  out << "flushing to disk: " << path_ << " (" << kRowBufferBytes << " buffersize)\n";
  // Append mode keeps the batches written earlier.
  FileHandle f(path_, "a+");
  if (!f) {
    out << "error opening reservoir file " << path_ << "\n";
    throwCode(kErrRowFileAppend);
  }
  const std::size_t width = static_cast<std::size_t>(4 + valuesPerRow_);
  for (int r = 0; r < count_; ++r) {
    const double* row = rows_.data() + static_cast<std::size_t>(r) * width;
    std::fprintf(f.get(), "%2.0lf\t%2.0lf\t%2.0lf\t%2.0lf", row[0], row[1], row[2], row[3]);
    for (std::size_t k = 4; k < width; ++k) std::fprintf(f.get(), "\t%lg", row[k]);
    std::fprintf(f.get(), "\n");
  }
  // Emptied before the close is checked, so a later write does not append these rows twice even
  // when the close fails and throws.
  count_ = 0;
  if (!f.close()) {
    out << "error opening reservoir file " << path_ << "\n";
    throwCode(kErrRowFileAppend);
  }
}

}  // namespace tarnu
