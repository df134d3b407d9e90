// Writing and reading the per-cell arrays of the state set.
#include "framework/state_cells.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <vector>

#include "framework/cfile.h"
#include "framework/errors.h"
#include "framework/modelobject.h"
#include "framework/state_file.h"
#include "framework/state_set.h"

namespace tarnu {

namespace {

// The codes of the grid writers: the file cannot be written, opened or take its name.
constexpr int kErrCellsWrite = 18;
constexpr int kErrCellsOpen = 26;
constexpr int kErrCellsClose = 27;

// The first line of an array's file; the numbers follow it in the machine's own order.
constexpr const char* kHeadFormat = "[state cells] %s rows %d columns %d per cell %d %s\n";

// Writer and reader both build the head here and the reader compares it byte for byte, so a change
// of its format makes every array file written before it unreadable. For an array "x" of 3 rows, 4
// columns and 2 floats per cell it is "[state cells] x rows 3 columns 4 per cell 2 floats".
template <class T>
std::string headOf(const std::string& name, int rows, int columns, int perCell) {
  return formatText(kHeadFormat, name.c_str(), rows, columns, perCell, sizeof(T) == sizeof(double) ? "doubles" : "floats");
}

// Being noreturn, it lets the reader go on after each check without an else branch. The message
// starts with the state file, so `what` has to name the array or its file.
[[noreturn]] void refuse(std::ostream& out, const std::string& stateFile, const std::string& what) {
  out << "error in storage content file " << stateFile << ": " << what << "\nTarnu throws...\n";
  throwCode(kErrStateFileContent);
}

}  // namespace

void StateCellFiles::write(modelobject& writer, StagedFiles* staged, const std::string& name, int rows, int columns,
                           int perCell, std::span<const double> values) {
  writeValues(writer, staged, name, rows, columns, perCell, values);
}

void StateCellFiles::write(modelobject& writer, StagedFiles* staged, const std::string& name, int rows, int columns,
                           int perCell, std::span<const float> values) {
  writeValues(writer, staged, name, rows, columns, perCell, values);
}

bool StateCellFiles::read(std::ostream& out, const std::string& name, int rows, int columns, int perCell,
                          std::span<double> values, const Bounds& bounds, MissingStateCells missing, double nodata,
                          bool nodataAllowed) const {
  return readValues(out, name, rows, columns, perCell, values, bounds, missing, nodata, nodataAllowed);
}

bool StateCellFiles::read(std::ostream& out, const std::string& name, int rows, int columns, int perCell,
                          std::span<float> values, const Bounds& bounds, MissingStateCells missing, double nodata,
                          bool nodataAllowed) const {
  return readValues(out, name, rows, columns, perCell, values, bounds, missing, nodata, nodataAllowed);
}

// Reads the state file's closing part anew at each call. True says only that the path is in the
// list, not that the array's file is there or still matches its checksum; read() tests that.
bool StateCellFiles::listed(const std::string& name) const {
  const std::string path = pathOf(name);
  for (const StateGridRecord& g : stateFileClosingOf(stateFile_).grids)
    if (g.path == path) return true;
  return false;
}

void StateCellFiles::writeRows(modelobject& writer, StagedFiles* staged, const std::string& name, int rows,
                               int columns, int perCell, const std::function<void(int, std::span<float>)>& row) {
  writeRowValues(writer, staged, name, rows, columns, perCell, row);
}

void StateCellFiles::writeRows(modelobject& writer, StagedFiles* staged, const std::string& name, int rows,
                               int columns, int perCell, const std::function<void(int, std::span<double>)>& row) {
  writeRowValues(writer, staged, name, rows, columns, perCell, row);
}

template <class T>
void StateCellFiles::writeRowValues(modelobject& writer, StagedFiles* staged, const std::string& name, int rows,
                                    int columns, int perCell, const std::function<void(int, std::span<T>)>& row) {
  // One buffer serves all rows and is not cleared between them, so `row` must set every value: one
  // it skips keeps the number of the row before.
  std::vector<T> values(static_cast<std::size_t>(columns) * static_cast<std::size_t>(perCell));
  writeFile<T>(writer, staged, name, rows, columns, perCell, [&](std::FILE* f) {
    for (int r = 1; r <= rows; ++r) {
      row(r, std::span<T>(values));
      if (std::fwrite(values.data(), sizeof(T), values.size(), f) != values.size()) return false;
    }
    return true;
  });
}

// The head takes its dimensions from the arguments and the numbers their count from the span, so
// values.size() must equal rows x columns x perCell for the file to be read back.
template <class T>
void StateCellFiles::writeValues(modelobject& writer, StagedFiles* staged, const std::string& name, int rows,
                                 int columns, int perCell, std::span<const T> values) {
  writeFile<T>(writer, staged, name, rows, columns, perCell, [&](std::FILE* f) {
    return std::fwrite(values.data(), sizeof(T), values.size(), f) == values.size();
  });
}

// The common path of all writers: head, then the numbers from `emit`, then either handing the file
// to the staged set or putting it in place at once. The path joins written_ only after that has
// succeeded.
template <class T, class Emit>
void StateCellFiles::writeFile(modelobject& writer, StagedFiles* staged, const std::string& name, int rows,
                               int columns, int perCell, Emit&& emit) {
  // Without a state file `emit` is not called either, so a row callback must not be relied on for
  // side effects.
  if (stateFile_.empty()) return;
  const std::string path = pathOf(name);
  ReplacingFile file(path, "wb");
  if (!file) {
    writer.console() << "error opening " << path << "\n" << std::strerror(errno) << "\n";
    throwCode(kErrCellsOpen);
  }
  const std::string head = headOf<T>(name, rows, columns, perCell);
  // The order counts: the head goes first, the numbers only after a whole head, and the flush
  // brings out write errors still held in the buffer.
  const bool whole = std::fwrite(head.data(), 1, head.size(), file.get()) == head.size() && emit(file.get()) &&
                     file.flush();
  if (!whole) writer.ThrowWriteError(path, kErrCellsWrite);
  // While the set is held, the file is sealed but keeps its temporary name, and `staged` is given
  // both names to move it later with the others.
  if (staged != nullptr && staged->holding() && file.replacing()) {
    if (!file.seal()) writer.ThrowWriteError(path, kErrCellsWrite);
    staged->add(file.writtenPath(), file.targetPath(), path);
  } else if (file.commit() != ReplacingFile::Commit::Done) {
    writer.console() << "error closing " << path << ": " << std::strerror(errno) << "\n";
    throwCode(kErrCellsClose);
  }
  // An array written again under the same name is entered once, so the state file's list has no
  // duplicate path.
  for (const std::string& w : written_)
    if (w == path) return;
  written_.push_back(path);
}

// The checks run from the file as a whole to its single values: listed, same size and checksum,
// same head, exact length, bounds. The numbers go straight into the caller's span before the
// bounds are tested, so a refusal at that point leaves it already overwritten.
template <class T>
bool StateCellFiles::readValues(std::ostream& out, const std::string& name, int rows, int columns, int perCell,
                                std::span<T> values, const Bounds& bounds, MissingStateCells missing, double nodata,
                                bool nodataAllowed) const {
  const std::string path = pathOf(name);
  const StateFileClosing closing = stateFileClosingOf(stateFile_);
  const StateGridRecord* listed = nullptr;
  // `listed` points into closing.grids, so `closing` must outlive it. Were a path listed twice,
  // the last entry would count.
  for (const StateGridRecord& g : closing.grids)
    if (g.path == path) listed = &g;
  if (listed == nullptr) {
    if (missing == MissingStateCells::Refuse)
      refuse(out, stateFile_,
             "it lists no " + path + ", which a run going on from it needs; start from a state written by this "
             "release, or without reading the state (read flag 0)");
    out << "WARNING --> the storage content file " << stateFile_ << " lists no " << path
        << " (a state of an earlier release): " << name << " starts as in a first run\n";
    // `values` is untouched here; the caller has to fill in its own starting values.
    return false;
  }
  if (!isListedFile(*listed)) refuseFileOfALaterRun(out, stateFile_, *listed, closing.date);
  StateFile f(std::fopen(path.c_str(), "rb"));
  if (!f) refuse(out, stateFile_, path + " cannot be opened: " + std::strerror(errno));
  const std::string head = headOf<T>(name, rows, columns, perCell);
  std::string found(head.size(), '\0');
  // Dimensions, name and number type are all compared at once, so a file of doubles is refused
  // where this run keeps floats, instead of its bytes being misread.
  if (std::fread(found.data(), 1, found.size(), f.get()) != found.size() || found != head) {
    // Numbers may follow a shorter head in `found`, so the message stops at the line end.
    const std::size_t end = found.find('\n');
    refuse(out, stateFile_,
           path + " holds another array than this run keeps: it begins \"" + found.substr(0, end) +
               "\", this run needs \"" + head.substr(0, head.size() - 1) + "\"");
  }
  // The extra fgetc makes the length exact: a file with even one byte left over is refused like
  // one that is too short.
  if (std::fread(values.data(), sizeof(T), values.size(), f.get()) != values.size() ||
      std::fgetc(f.get()) != EOF)
    refuse(out, stateFile_, path + " does not hold " + std::to_string(values.size()) + " values");
  const std::size_t width = static_cast<std::size_t>(perCell);
  for (std::size_t i = 0; i < values.size(); ++i) {
    const double v = static_cast<double>(values[i]);
    // The no-data test is exact, and floats are widened to double first, so `nodata` must be a
    // value the array's type holds exactly, as -9999 is.
    if (bounds.admits(v) || (nodataAllowed && v == nodata)) continue;
    // Turns the flat index back into the place a user can look up. With 4 columns and 3 values per
    // cell, i = 31 gives cell 10, hence row 3, column 3, value 2, all counted from 1.
    const std::size_t cell = i / width;
    const std::size_t row = cell / static_cast<std::size_t>(columns) + 1;
    const std::size_t column = cell % static_cast<std::size_t>(columns) + 1;
    const std::string text = sizeof(T) == sizeof(float) ? cellText(static_cast<float>(values[i])) : boundText(v);
    refuse(out, stateFile_,
           name + " of the cell at row " + std::to_string(row) + ", column " + std::to_string(column) +
               (width > 1 ? ", value " + std::to_string(i % width + 1) : std::string()) + " is " + text +
               ": it must be " + bounds.describe());
  }
  return true;
}

}  // namespace tarnu
