// Unsaturated zone: the control cell's records, their buffers and files, and the soil-water lines at the end of a run.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <ostream>

#include "control/soil_type.h"
#include "framework/cfile.h"
#include "framework/errors.h"
#include "framework/signals.h"
#include "soil/unsatzon.h"

namespace tarnu {

// Values of one control cell are collected in memory, one buffer for each output file, and
// appended to text files a block at a time. A record is four date numbers plus a row of floats;
// append hands out the next row, zeroed, for the recording methods to fill. A full buffer gives
// null and the record is dropped, so writeFullControlPointBuffers has to run between recording one
// step and the next. The buffers must be allocated before the first record, and fill is the state
// that all of these methods share.
float* unsatzonmodellklasse::ControlPointBuffer::append(const ModelDate& date) {
  if (fill >= capacity) return nullptr;
  const std::size_t k = static_cast<std::size_t>(fill);
  std::int64_t* d = dates.data() + 4 * k;
  d[0] = date.year;
  d[1] = date.month;
  d[2] = date.day;
  d[3] = date.hour;
  ++fill;
  float* v = values.data() + k * static_cast<std::size_t>(width);
  std::fill(v, v + width, 0.0f);
  return v;
}

void unsatzonmodellklasse::allocateControlPointBuffers() {
  // The extra place lets a row be indexed by layer number, 1 to maxLayers, with index 0 in front.
  const int layerWidth = maxLayers + 1;
  // A record takes 4 bytes for each float and 32 for its four 64-bit date numbers: with 30 layers
  // that is 31 * 4 + 32 = 156 bytes. At least one record fits, however wide the row.
  const int layerCapacity = std::max(1, kControlPointBufferBytes / (layerWidth * 4 + 32));
  const int otherWidth = kOtherDataValues + 1;
  const int otherCapacity = std::max(1, kControlPointBufferBytes / (otherWidth * 4 + 32));
  for (int k = 0; k < kControlPointFileCount; ++k) {
    ControlPointBuffer& b = controlPointBuffers[static_cast<std::size_t>(k)];
    b.path = controlPointFiles_[static_cast<std::size_t>(k)];
    b.width = k == kOtherData ? otherWidth : layerWidth;
    b.capacity = k == kOtherData ? otherCapacity : layerCapacity;
    b.fill = 0;
    b.dates.assign(4 * static_cast<std::size_t>(b.capacity), 0);
    b.values.assign(static_cast<std::size_t>(b.capacity) * static_cast<std::size_t>(b.width), 0.0f);
  }
}

void unsatzonmodellklasse::WriteControlPointBuffer(ControlPointBuffer& b, int first, int last) {
  // Nothing recorded means no file is opened and no line is printed.
  if (b.fill == 0) return;
  // The guard lives until the method returns, so it spans both the writing and the reset of fill.
  InterruptGuard guard(InterruptGuard::After::InstallHandler);
  console() << "write " << b.path << "\n";
  console().flush();
  FileHandle f(b.path, "a+");
  if (!f) {
    console() << "\nerror opening file " << b.path << "\n";
    throwCode(kErrUnsatControlPointFile);
  }
  // The last column is cut to the row's width; beyond it the loop would print values of the next
  // record.
  const int e = std::min(last, b.width - 1);
  // The first failed print ends both loops, and the flag carries the failure to the check after
  // closing.
  bool written = true;
  for (int r = 0; written && r < b.fill; ++r) {
    const std::int64_t* d = b.dates.data() + 4 * static_cast<std::size_t>(r);
    written = std::fprintf(f.get(), "%" PRId64 "\t%" PRId64 "\t%" PRId64 "\t%" PRId64, d[0], d[1], d[2], d[3]) >= 0;
    const float* v = b.values.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(b.width);
    for (int k = first; written && k <= e; ++k) written = std::fprintf(f.get(), "\t%g", static_cast<double>(v[k])) >= 0;
    written = written && std::fputc('\n', f.get()) != EOF;
  }
  // A block that did not reach the disk is no success: the records stay for a later try.
  if (!f.close() || !written) {
    // Closing is tried first in the condition, so it happens even after a failed print, and
    // buffered text that fails only at closing still counts as an error.
    console() << "\nerror writing file " << b.path << "\n";
    throwCode(kErrUnsatControlPointFile);
  }
  console() << "(" << (maxLayers * 4 + 32) * b.fill << " of " << kControlPointBufferBytes << " buffer-bytes)\n";
  // Resetting the count is enough, because append clears each row before it is used again.
  b.fill = 0;
}

void unsatzonmodellklasse::writeFullControlPointBuffers() {
  // A row of 0 or below means that there is no control point.
  if (controlRow <= 0) return;
  for (int k = 0; k < kControlPointFileCount; ++k) {
    ControlPointBuffer& b = controlPointBuffers[static_cast<std::size_t>(k)];
    if (b.capacity > 0 && b.fill >= b.capacity) WriteControlPointBuffer(b, controlPointFirstValue(k), controlPointLastValue(k));
  }
  writeTracerControlPointBuffers(true);
}

void unsatzonmodellklasse::recordControlCell(int r, int c, const double* rootUptakeMm, const double* interflowRate,
                                             double infiltration, double scale) {
  const int L = maxLayers;
  // Root uptake is the one layered record that also fills index 0. A null array is recorded as
  // zeros.
  if (float* v = controlPointBuffers[kRootUptake].append(currentDate))
    for (int l = 0; l <= L; ++l) v[l] = static_cast<float>(rootUptakeMm != nullptr ? rootUptakeMm[l] : 0.0);
  // Index 0 keeps the zero that append put there; the rate is multiplied by scale on the way in.
  if (float* v = controlPointBuffers[kInterflowLayers].append(currentDate))
    for (int l = 1; l <= L; ++l) v[l] = static_cast<float>(interflowRate != nullptr ? interflowRate[l] * scale : 0.0);
  float* v = controlPointBuffers[kOtherData].append(currentDate);
  if (v == nullptr) return;
  // A grid that was not allocated in this run is recorded as nodata, so the columns keep their
  // places.
  const auto cell = [&](const FloatMatrix& g) { return g.empty() ? nodata : g[r][c]; };
  // The order of this list is the order of the columns: directflow lands in v[1], interflow in
  // v[2]. An entry put in the middle shifts all columns after it.
  const float values[kOtherDataValues] = {cell(directflow),
                                          cell(interflow),
                                          cell(baseflow),
                                          static_cast<float>(infiltration),
                                          cell(riverInfiltration),
                                          cell(riverExfiltration),
                                          cell(groundwaterRecharge),
                                          cell(capillarUprise),
                                          cell(percolation),
                                          cell(macroporeInfiltration),
                                          drainageFlag == 1 ? cell(drainageFlow) : nodata,
                                          pond_use == 1 ? cell(pondingStorage) : nodata,
                                          cell(infiltrationExcess),
                                          cell(groundwaterDistance),
                                          cell(groundwaterLevel),
                                          cell(rootGrid)};
  std::copy(values, values + kOtherDataValues, v + 1);
}

void unsatzonmodellklasse::recordControlLayers() {
  if (controlRow <= 0) return;
  const int r = controlRow;
  const int c = controlColumn;
  // The grids are held by pointer, so that no whole stack is copied for the one cell that is read.
  const std::pair<ControlPointFile, const FloatMatrix3D*> layered[] = {
      {kQBottom, &qDown}, {kTheta, &theta}, {kHeads, &hydraulicHeads}};
  for (const auto& [k, grid] : layered)
    if (float* v = controlPointBuffers[k].append(currentDate))
      for (int l = 1; l <= maxLayers; ++l) v[l] = (*grid)[r][c][l];
  recordTracerControlLayers();
}

// Counterpart of writeStartOfRunLines; both use the same text builder, so the start and end lines
// can be compared.
void unsatzonmodellklasse::writeEndOfRunLines() const { appendSoilWaterLines("", "end"); }

}  // namespace tarnu
