// Per-cell numbers of a module's state that no grid line of the control file
// names: each array a binary file beside the state file, "<state file>.<name>",
// with every bit of its doubles. It is put in place with the rest of the state
// set and listed in the state file with its size and checksum, so that a run
// going on reads back exactly what the run before left, and only from the set
// its state file belongs to.
#pragma once

#include <functional>
#include <iosfwd>
#include <span>
#include <string>
#include <vector>

#include "framework/value_bounds.h"

namespace tarnu {

class StagedFiles;
class modelobject;

// What a module does when the state it goes on from has no file of an array:
// a state written before the array was kept.
enum class MissingStateCells {
  Refuse,     // the run cannot go on the same way without it: 71, saying how to go on
  StartAnew,  // the module starts the array as a first run does, and says so
};

class StateCellFiles {
public:
  // The state file the arrays go with; empty: no state is written or read.
  void setStateFile(const std::string& path) { stateFile_ = path; }
  const std::string& stateFile() const { return stateFile_; }
  std::string pathOf(const std::string& name) const { return stateFile_ + "." + name; }

  // Writes `values` (rows x columns x perCell, row by row from row 1 and
  // column 1, the values of a cell side by side) as the array `name`. While
  // `staged` holds the run's end, the file waits for the state set; a file
  // that cannot be written stops with the grid writers' codes.
  void write(modelobject& writer, StagedFiles* staged, const std::string& name, int rows, int columns, int perCell,
             std::span<const double> values);
  // The same for floats, kept as floats (a store the module holds as floats).
  void write(modelobject& writer, StagedFiles* staged, const std::string& name, int rows, int columns, int perCell,
             std::span<const float> values);
  // The same, the values given a row at a time: `row(r, values)` fills row r
  // (1..rows: columns x perCell values), so that no copy of the whole array is held.
  void writeRows(modelobject& writer, StagedFiles* staged, const std::string& name, int rows, int columns,
                 int perCell, const std::function<void(int, std::span<float>)>& row);
  void writeRows(modelobject& writer, StagedFiles* staged, const std::string& name, int rows, int columns,
                 int perCell, const std::function<void(int, std::span<double>)>& row);
  // The arrays written for the state file now being written, for its list.
  const std::vector<std::string>& written() const { return written_; }

  // Reads the array `name` that the state file lists into `values`; every
  // value must lie in `bounds` (or be the no-data value `nodata` where
  // `nodataAllowed`). False when the state has no such array and `missing`
  // lets the module start it anew (it has printed why). A file the state file
  // does not list as it is now, of other dimensions, cut short, or holding a
  // value out of bounds stops with 71.
  bool read(std::ostream& out, const std::string& name, int rows, int columns, int perCell, std::span<double> values,
            const Bounds& bounds, MissingStateCells missing, double nodata, bool nodataAllowed) const;
  bool read(std::ostream& out, const std::string& name, int rows, int columns, int perCell, std::span<float> values,
            const Bounds& bounds, MissingStateCells missing, double nodata, bool nodataAllowed) const;
  // Whether the state file lists the array `name` (a state of this release).
  bool listed(const std::string& name) const;

private:
  template <class T>
  void writeValues(modelobject& writer, StagedFiles* staged, const std::string& name, int rows, int columns,
                   int perCell, std::span<const T> values);
  template <class T>
  void writeRowValues(modelobject& writer, StagedFiles* staged, const std::string& name, int rows, int columns,
                      int perCell, const std::function<void(int, std::span<T>)>& row);
  // `emit(file)` writes the numbers after the head; false when a write failed.
  template <class T, class Emit>
  void writeFile(modelobject& writer, StagedFiles* staged, const std::string& name, int rows, int columns,
                 int perCell, Emit&& emit);
  template <class T>
  bool readValues(std::ostream& out, const std::string& name, int rows, int columns, int perCell, std::span<T> values,
                  const Bounds& bounds, MissingStateCells missing, double nodata, bool nodataAllowed) const;

  std::string stateFile_;
  std::vector<std::string> written_;
};

}  // namespace tarnu
