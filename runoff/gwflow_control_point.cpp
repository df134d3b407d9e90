// Groundwater flow: the control cell's records, buffered and appended to its file.
#include <cstdio>
#include <ostream>

#include "framework/errors.h"
#include "framework/signals.h"
#include "runoff/gwflow.h"

namespace tarnu {

// Fills the next free slot of the buffer with the date and the control cell's values. The slot
// exists because a full buffer is written out at the end of the call, which sets the count back to
// 0.
void gwflowclass::recordControlPoint() {
  ControlPointRecord& rec = controlRecords[static_cast<std::size_t>(controlRecordCount)];
  ++controlRecordCount;
  rec.year = currentDate.year;
  rec.month = currentDate.month;
  rec.day = currentDate.day;
  rec.hour = currentDate.hour;
  const int r = controlRow, c = controlColumn;
  const std::ptrdiff_t s = stride();
  for (int l = 1; l <= layerCount; ++l) {
    const double* h = layers[static_cast<std::size_t>(l)].h.data();
    const std::ptrdiff_t i = padded(r, c);
    // Six values per layer, layers counted from 1: layer 2 fills values 6 to 11.
    float* v = &rec.values[static_cast<std::size_t>(6 * (l - 1))];
    v[0] = static_cast<float>(h[i]);
    v[1] = r == 1 ? kGwOutsideNeighbour : static_cast<float>(h[i - s]);
    v[2] = c == ncols ? kGwOutsideNeighbour : static_cast<float>(h[i + 1]);
    v[3] = r == nrows ? kGwOutsideNeighbour : static_cast<float>(h[i + s]);
    v[4] = c == 1 ? kGwOutsideNeighbour : static_cast<float>(h[i - 1]);
    // The baseflow belongs to the cell, not to a layer, so every layer's block repeats it.
    v[5] = (*baseflow)[r][c];
  }
  if (controlRecordCount >= controlRecordCapacity()) WriteControlPointBuffer();
}

void gwflowclass::WriteControlPointBuffer() {
  if (controlRecordCount == 0) return;
  InterruptGuard guard(InterruptGuard::After::InstallHandler);
  console() << "write " << controlPointPath;
  // Append mode keeps the records of earlier flushes and creates the file when it is absent.
  std::FILE* f = std::fopen(controlPointPath.c_str(), "a+");
  if (f == nullptr) {
    console() << "\nerror opening file " << controlPointPath << "\n";
    throwCode(kErrGwControlPointFile);
  }
  for (std::int64_t k = 0; k < controlRecordCount; ++k) {
    const ControlPointRecord& rec = controlRecords[static_cast<std::size_t>(k)];
    std::fprintf(f, "%ld\t%ld\t%ld\t%ld", static_cast<long>(rec.year), static_cast<long>(rec.month),
                 static_cast<long>(rec.day), static_cast<long>(rec.hour));
    for (int l = 0; l < layerCount; ++l) {
      const float* v = &rec.values[static_cast<std::size_t>(6 * l)];
      std::fprintf(f, "\t%g\t%g\t%g\t%g\t%g\t%g", v[0], v[1], v[2], v[3], v[4], v[5]);
    }
    std::fprintf(f, "\n");
  }
  // The error flag must be read before fclose, which ends the stream; fclose can itself fail while
  // flushing, so both results count.
  const bool written = std::ferror(f) == 0;
  if (std::fclose(f) != 0 || !written) {
    console() << "\nerror writing file " << controlPointPath << "\n";
    throwCode(kErrGwControlPointFile);
  }
  console() << "(" << (24 * layerCount + 36) * controlRecordCount << " of " << kGwControlPointBufferBytes
            << " buffer-bytes)\n";
  // Reset only after a successful close, so the count still covers the records while they are
  // being written.
  controlRecordCount = 0;
}

}  // namespace tarnu
