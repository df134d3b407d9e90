// A small basin for the derived-grid tests: a model object whose grid writes
// are recorded (and still written), a pool with the zone grid in entry 1,
// the rows' valid column ranges and a scratch folder for the files.
#pragma once

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "framework/errors.h"
#include "framework/gridpool.h"
#include "framework/modelobject.h"
#include "support/test_support.h"

namespace tarnu::test {

inline constexpr float kNo = -9999.0f;
using Rows = std::vector<std::vector<float>>;

class RecordingModel : public modelobject {
public:
  using modelobject::modelobject;
  void WriteGrid(const std::string& path, FloatMatrix& grid) override {
    written.push_back(path);
    modelobject::WriteGrid(path, grid);
  }
  std::vector<std::string> written;
};

struct Basin {
  ScratchDir dir{"derived"};
  std::ostringstream console;
  GridPool pool;
  RecordingModel m{console, dir.file("model.$$$")};
  std::vector<FloatMatrix> grids;  // reserved up front: the pool points into it
  std::vector<ColumnRange> ranges;
  int standardGridCount = 0;

  Basin(const Rows& zones, float cellSize) {
    grids.reserve(16);
    m.objectName = "defaults";
    m.nrows = static_cast<int>(zones.size());
    m.ncols = static_cast<int>(zones.front().size());
    m.xll = 1000.0f;
    m.yll = 2000.0f;
    m.cellSize = cellSize;
    m.nodata = kNo;
    m.gridPool = &pool;
    ranges.assign(static_cast<std::size_t>(m.nrows) + 1, ColumnRange{});
    ranges[0] = ColumnRange{0, 0};
    for (int r = 1; r <= m.nrows; ++r)
      for (int c = 1; c <= m.ncols; ++c) {
        if (zones[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(c - 1)] == kNo) continue;
        ColumnRange& range = ranges[static_cast<std::size_t>(r)];
        if (range.first == 0) range.first = c;
        range.last = c;
      }
    m.validColumnRange = ranges.data();
    add("basin.asc", "[zone_grid]", zones);
  }

  // Registers a grid read from the grid list in the next entry.
  FloatMatrix& add(const std::string& file, const std::string& name, const Rows& rows) {
    FloatMatrix& g = grids.emplace_back(m.matrix(1, m.nrows, 1, m.ncols));
    for (int r = 1; r <= m.nrows; ++r)
      for (int c = 1; c <= m.ncols; ++c)
        g[r][c] = rows[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(c - 1)];
    m.RegisterGridInNextFreeEntry(dir.file(file), &g, nullptr, 0, name, 0);
    ++standardGridCount;
    return g;
  }

  const FloatMatrix& grid(const std::string& name) const { return *pool[m.FindGrid(name)].grid; }
  std::string path(const std::string& file) const { return dir.file(file); }
};

// A grid of one value everywhere.
inline Rows filled(int nrows, int ncols, float value) {
  return Rows(static_cast<std::size_t>(nrows), std::vector<float>(static_cast<std::size_t>(ncols), value));
}

template <class Body>
int codeOf(Body&& body) {
  try {
    body();
  } catch (const ModelError& e) {
    return e.code();
  }
  return 0;
}

}  // namespace tarnu::test
