// Rows of numbers in a module's block of the state file.
#include "framework/state_block.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "framework/errors.h"
#include "framework/state_file.h"

namespace tarnu {

// 17 significant digits tell every double from its neighbours, 9 every float.
void writeStateNumber(std::FILE* f, double value) { std::fprintf(f, "%.17g ", value); }
// The trailing space separates the values of a row. Grid cells are read back as double and
// narrowed to float again.
void writeStateNumber(std::FILE* f, float value) { std::fprintf(f, "%.9g ", static_cast<double>(value)); }

void beginStateBlock(std::FILE* f, const std::string& name) { std::fprintf(f, "[%s]\n", name.c_str()); }

// The label closes the row for human readers; readStateRow uses it only in messages and does not
// compare it, so the number and order of values must match on both sides.
void writeStateRow(std::FILE* f, std::span<const double> values, const std::string& label) {
  for (double v : values) writeStateNumber(f, v);
  std::fprintf(f, "(%s)\n", label.c_str());
}

void writeStateCount(std::FILE* f, int value, const std::string& label) {
  std::fprintf(f, "%d (%s)\n", value, label.c_str());
}

// Searches from the start of the file, so blocks may stand in any order. On success the position
// is just behind the header line, where the block's first row must be read next.
bool seekStateBlock(std::FILE* f, const std::string& name) {
  std::rewind(f);
  const std::string header = "[" + name + "]";
  char line[kStateFileLineLength + 1];
  while (std::fgets(line, sizeof line, f) != nullptr) {
    std::size_t n = std::strlen(line);
    while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) --n;
    // The whole line without its line end must equal the header; a longer line that merely begins
    // with it does not count.
    if (header.compare(0, std::string::npos, line, n) == 0) return true;
  }
  return false;
}

bool openStateBlock(std::ostream& out, std::FILE* f, const StateBlockNeed& need) {
  if (seekStateBlock(f, need.name)) return true;
  if (need.missing == MissingStateBlock::Refuse) {
    out << "error in storage content file: it holds no [" << need.name << "], which " << need.module
        << " needs to go on: " << need.without
        << "\nstart from a state written by this release with this control file, or without reading the state"
        << " (read flag 0)\nTarnu throws...\n";
    throwCode(kErrStateFileContent);
  }
  out << "WARNING --> in modul " << need.module << ": the storage content file holds no [" << need.name
      << "]: " << need.without << "\n";
  // The search has run to the end of the file, so the caller must skip its reads and keep its own
  // starting values.
  return false;
}

void readStateRow(std::ostream& out, std::FILE* f, const std::string& label, std::span<double> values, bool water,
                  double most) {
  for (double& v : values) {
    // In a row that is too short the conversion meets the "(" of the label and fails, instead of
    // taking numbers from the next row.
    if (std::fscanf(f, "%lf", &v) != 1) reportStateMismatch(out, label + " (values in the row)", static_cast<double>(values.size()), 0.0);
    checkStateValue(out, label, v, water, most);
  }
  skipStateLine(f);
}

void readStateCount(std::ostream& out, std::FILE* f, const std::string& label, int expected) {
  // -1 stands for an unreadable count, so it differs from any expected count of zero or more and
  // is reported as a mismatch.
  int v = -1;
  if (!readStateWholeNumber(out, f, label, v)) v = -1;
  skipStateLine(f);
  if (v != expected) reportStateMismatch(out, label, expected, v);
}

namespace {

// Columns of a row that its range holds; none for an empty range.
int rangeWidth(const ColumnRange& r) { return r.first >= 1 && r.last >= r.first ? r.last - r.first + 1 : 0; }

std::string gridRowLabel(const std::string& what, int r) { return what + " of row " + std::to_string(r); }

}  // namespace

void writeStateGridRows(std::FILE* f, const FloatMatrix& grid, const ColumnRange* ranges, int nrows,
                        const std::string& what) {
  for (int r = 1; r <= nrows; ++r) {
    // Columns 3 to 7 give five values. An empty range gives none, but its label line is still
    // written, so the reader finds one line per grid row.
    const int n = rangeWidth(ranges[r]);
    for (int c = ranges[r].first; c < ranges[r].first + n; ++c) writeStateNumber(f, grid[r][c]);
    std::fprintf(f, "(%s)\n", gridRowLabel(what, r).c_str());
  }
}

void readStateGridRows(std::ostream& out, std::FILE* f, FloatMatrix& grid, const FloatMatrix& zones, float nodata,
                       const ColumnRange* ranges, int nrows, const std::string& what, const std::string& of) {
  // All rows are read before the grid is touched, so an exception on a bad row leaves no
  // half-restored grid.
  std::vector<std::vector<double>> rows(static_cast<std::size_t>(nrows) + 1);
  for (int r = 1; r <= nrows; ++r) {
    std::vector<double>& row = rows[static_cast<std::size_t>(r)];
    row.assign(static_cast<std::size_t>(rangeWidth(ranges[r])), 0.0);
    readStateRow(out, f, gridRowLabel(what, r) + of, row, false, HUGE_VAL);
  }
  for (int r = 1; r <= nrows; ++r) {
    const std::vector<double>& row = rows[static_cast<std::size_t>(r)];
    for (std::size_t k = 0; k < row.size(); ++k) {
      const int c = ranges[r].first + static_cast<int>(k);
      // Cells without a zone keep their present value; their numbers were still read, which keeps
      // the later columns aligned.
      if (zones[r][c] != nodata) grid[r][c] = static_cast<float>(row[k]);
    }
  }
}

}  // namespace tarnu
