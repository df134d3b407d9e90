// A small model for the grid tests: a model object with its geometry, a grid
// pool whose entry 1 holds a zone grid drawn from text rows, the rows' valid
// column ranges, and helpers for binary grid files.
#pragma once

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "framework/errors.h"
#include "framework/gridpool.h"
#include "framework/modelobject.h"
#include "support/test_support.h"

namespace tarnu::test {

inline constexpr float kNodata = -9999.0f;

// Runs a test body in another working directory (modell.log lands there).
class WorkingDir {
public:
  explicit WorkingDir(const std::filesystem::path& p) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(p);
  }
  ~WorkingDir() { std::filesystem::current_path(old_); }
  WorkingDir(const WorkingDir&) = delete;
  WorkingDir& operator=(const WorkingDir&) = delete;

private:
  std::filesystem::path old_;
};

// zoneRows: one text per grid row, one character per column: '.' is
// no-data, a digit is a zone code.
struct GridModel {
  std::ostringstream console;
  GridPool pool;
  modelobject obj{console, "model.$$$"};
  FloatMatrix zone;
  std::vector<ColumnRange> ranges;

  explicit GridModel(const std::vector<std::string>& zoneRows) {
    const int nrows = static_cast<int>(zoneRows.size());
    const int ncols = static_cast<int>(zoneRows.front().size());
    obj.objectName = "gridtest";
    obj.ncols = ncols;
    obj.nrows = nrows;
    obj.xll = 3.0f;
    obj.yll = 5.0f;
    obj.cellSize = 100.0f;
    obj.nodata = kNodata;
    obj.gridPool = &pool;
    zone = obj.matrix(1, nrows, 1, ncols);
    ranges.assign(static_cast<std::size_t>(nrows) + 1, ColumnRange{});
    for (int i = 1; i <= nrows; ++i) {
      ColumnRange& r = ranges[static_cast<std::size_t>(i)];
      for (int j = 1; j <= ncols; ++j) {
        const char c = zoneRows[static_cast<std::size_t>(i - 1)][static_cast<std::size_t>(j - 1)];
        zone[i][j] = c == '.' ? kNodata : static_cast<float>(c - '0');
        if (c == '.') continue;
        if (r.first == 0) r.first = j;
        r.last = j;
      }
    }
    obj.validColumnRange = ranges.data();
    pool[1].grid = &zone;
    pool[1].fileName = "basin/zone.asc";
    pool[1].internalName = "[zone_grid]";
  }

  bool inModel(int i, int j) const { return zone[i][j] > kNodata; }

  // A grid of the model geometry with value(i, j) in every cell.
  template <class F>
  FloatMatrix gridOf(F value) {
    FloatMatrix g = obj.matrix(1, obj.nrows, 1, obj.ncols);
    for (int i = 1; i <= obj.nrows; ++i)
      for (int j = 1; j <= obj.ncols; ++j) g[i][j] = value(i, j);
    return g;
  }

  // The model geometry as the first six header values.
  std::vector<float> geometryHeader(float layerSlot = 0.0f) const {
    return {static_cast<float>(obj.ncols), static_cast<float>(obj.nrows), obj.xll, obj.yll, obj.cellSize,
            obj.nodata, 0, 0, 0, 0, 0, layerSlot};
  }
};

// The code a body throws, 0 when it returns.
inline int codeOf(const std::function<void()>& body) {
  try {
    body();
  } catch (const ModelError& e) {
    return e.code();
  }
  return 0;
}

inline std::vector<float> readFloats(const std::string& path) {
  const std::string bytes = readFile(path);
  std::vector<float> v(bytes.size() / sizeof(float));
  std::memcpy(v.data(), bytes.data(), v.size() * sizeof(float));
  return v;
}

inline void writeFloats(const std::string& path, const std::vector<float>& values) {
  std::string bytes(values.size() * sizeof(float), '\0');
  std::memcpy(bytes.data(), values.data(), bytes.size());
  writeFile(path, bytes);
}

// Header then cells, as a binary grid file holds them.
inline void writeBinaryGrid(const std::string& path, std::vector<float> header, const std::vector<float>& cells) {
  header.insert(header.end(), cells.begin(), cells.end());
  writeFloats(path, header);
}

}  // namespace tarnu::test
