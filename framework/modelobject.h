// modelobject: base of every component that reads the control file or works
// on grids. Positional access to the preprocessed control file, the common
// error messages, the log modell.log, the grid geometry and the dates of
// the object. Grid files and the memory-grid pool are further operations of
// this class in their own files.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <span>
#include <string>
#include <type_traits>

#include "framework/dates.h"
#include "framework/grid_values.h"
#include "framework/memory_handling.h"
#include "framework/option_declarations.h"
#include "framework/state_cells.h"
#include "framework/types.h"
#include "framework/value_declarations.h"

namespace tarnu {

struct OutputMoment;

class GridPool;

// Header statistics of grid writers.
struct GridStatistics {
  double weightedCount = 0.0;
  double minimum = 0.0;
  double maximum = 0.0;
  double sum = 0.0;
  double sumOfSquares = 0.0;
  double threshold = 0.0;
};

// Longest piece of a control-file line that one read takes [characters].
inline constexpr std::size_t kLinePieceLength = 1199;

// Reads the rest of the current line like fgets with a 1200-byte buffer:
// up to and including the line end, at most kLinePieceLength characters.
// Returns false when nothing could be read (end of file).
bool readLinePiece(std::FILE* f, std::string& piece);

// The next line of any length without its line end; false at the end of the file.
bool readWholeLine(std::FILE* f, std::string& line);
// True for a text of blanks, tabs and line ends only.
bool isBlankText(const std::string& line);

// Reads the next whitespace-delimited word, like the scan format "%s" but
// into a string of any length. Returns false at the end of the file.
bool readWord(std::FILE* f, std::string& word);

// Reads the next word as one number in any form ("2e9", "nan"); false, with
// the file where it was, when the word is no number (or there is none).
bool readNumberWord(std::FILE* f, double& value, std::string& word);

// Appends one time-stamped entry to modell.log in the working directory:
// the local time as ctime() writes it, then ": " + text and a line end.
void appendLogEntry(const std::string& text);
// Appends text as it stands (the caller supplies its line ends).
void appendLogText(const std::string& text);
// The local time in the 24-character form of ctime(), without its line end.
std::string ctimeText();

// Keeps the lastOffset + 1 characters that begin at `start` (cuts of at most
// 1199 characters, as the fixed scratch space of the control-file readers allowed).
std::string& CutSubstring(std::string& buffer, int start, int lastOffset);
// Offset of the first occurrence of pattern in text; 0 when absent (and when found at 0).
int FindSubstring(const std::string& text, const std::string& pattern);

class modelobject : public memory_handling {
public:
  modelobject(std::ostream& out, const std::string& controlFilePath, int unused = 0);
  ~modelobject() override;

  // Appends a time-stamped line; only `text` is written.
  virtual void WriteLogLine(int unused, const std::string& text);
  virtual void SetEndDate(std::int64_t year, std::int64_t month, std::int64_t day, std::int64_t hour);
  virtual void SetConsoleInterval(int hours) { consoleInterval = hours; }
  virtual int GetConsoleInterval() const { return consoleInterval; }
  virtual float GetHourShift() const { return hourShift; }

  [[noreturn]] virtual void ThrowControlFileError(const std::string& a, const std::string& b);
  [[noreturn]] virtual void ThrowWriteError(const std::string& what, int code);
  [[noreturn]] virtual void ThrowReadError(const std::string& what, int code);

  // Scans one number with a format of exactly one numeric conversion
  // ("%d", "%ld", "%f", "%lf"), then skips the rest of the line into lineBuffer.
  // The error message completes the description with `owner` (default: the
  // object's name), as sections shared by several readers name themselves.
  template <class T>
  int ReadValue(std::FILE* file, const char* format, T* target, const std::string& description,
                const std::string* owner = nullptr) {
    static_assert(std::is_arithmetic_v<T>, "ReadValue reads numbers; use ReadWordValue for words");
    const char firstBefore = lineBuffer.empty() ? '\0' : lineBuffer[0];
    const int n = std::fscanf(file, format, target);
    if (n != 1)
      readValueFailed(file, n, format, firstBefore, target, description, owner != nullptr ? *owner : objectName);
    readLinePiece(file, lineBuffer);
    return 1;
  }

  // ReadValue of a number that must lie in `bounds`: anything else stops with
  // 17, naming the control file, the section, the key (the description) and the value.
  template <class T>
  int ReadValue(std::FILE* file, const char* format, T* target, const std::string& description,
                const Bounds& bounds, const std::string* owner = nullptr) {
    ReadValue(file, format, target, description, owner);
    RequireValueIn(description, valueAsWritten(*target), bounds);
    return 1;
  }
  // The same, naming the value by `key` where its description is no name
  // ("Konstante Regen fuer " is the rain constant).
  template <class T>
  int ReadValue(std::FILE* file, const char* format, T* target, const std::string& description, const char* key,
                const Bounds& bounds) {
    ReadValue(file, format, target, description);
    RequireValueIn(key, valueAsWritten(*target), bounds);
    return 1;
  }
  // ReadValue of the value `declared` (its key the description): within its
  // range where it has one.
  template <class T>
  int ReadValue(std::FILE* file, const char* format, T* target, const ValueDeclaration& declared) {
    const std::string key(declared.key);
    if (!declared.ranged) return ReadValue(file, format, target, key);
    return ReadValue(file, format, target, key, declared.bounds);
  }
  // A number read as the control file wrote it: a float shown and checked as its
  // shortest decimal (0.1, not 0.100000001).
  template <class T>
  static double valueAsWritten(T value) {
    if constexpr (std::is_same_v<T, float>)
      return asWritten(value);
    else
      return static_cast<double>(value);
  }
  // The same check for a value the object read otherwise from its current section.
  void RequireValueIn(const std::string& key, double value, const Bounds& bounds) const;
  // The same for the value `declared`, read otherwise (several to a line).
  void RequireValueIn(const ValueDeclaration& declared, double value) const {
    RequireValueIn(std::string(declared.key), value, declared.bounds);
  }
  // A count of the current section: its word read whole, so that "2e9" is
  // 2000000000 and not 2 with "e9" left for the next read; a whole number in
  // `bounds`, else 17. A word that is no number stops as ReadValue("%d") does.
  int ReadCount(std::FILE* file, const std::string& description, const Bounds& bounds);

  // Reads option `option` as a whole number (`description` as ReadValue's): a
  // value the declaration does not hold is refused by its rule, and the value
  // taken is noted in the run's record of options.
  void ReadOption(std::FILE* file, const OptionDeclaration& option, int* target, const std::string& description,
                  const std::string* owner = nullptr);
  // The same for an option read otherwise (a word, a field of a table row) at
  // `where` in the control file ("[irrigation_table], row 2 (wells)").
  void TakeOption(const OptionDeclaration& option, const std::string& value, const std::string& where) const;
  // Notes a value that the reader checked itself.
  void NoteOption(const OptionDeclaration& option, const std::string& value) const {
    if (optionsTaken != nullptr) optionsTaken->take(option, value);
  }
  // The run's record of the option values its modules took (none: nothing is noted).
  OptionsTaken* optionsTaken = nullptr;

  // Two numbers from one line.
  template <class T1, class T2>
  int ReadTwoValues(std::FILE* file, const char* format, T1* target1, T2* target2,
                    const std::string& description) {
    static_assert(std::is_arithmetic_v<T1> && std::is_arithmetic_v<T2>);
    if (std::fscanf(file, format, target1, target2) != 2) ThrowControlFileError(description, objectName);
    readLinePiece(file, lineBuffer);
    return 2;
  }

  // One word (the "%s" reads of the section readers), bounded by a std::string.
  int ReadWordValue(std::FILE* file, std::string& target, const std::string& description);
  // A word and an integer from one line ("%s%d": a statistics file and its code), then the rest of the line.
  int ReadWordAndCode(std::FILE* file, std::string& word, int& code, const std::string& description);

  // Finds the line whose first word equals header; the next read continues after it.
  virtual bool SeekSection(const std::string& header, bool failIfMissing);

  // ---- The object's per-cell state in the state set (framework/modelobject_state.cpp) ----
  // One grid, each cell's float kept as it is.
  void writeStateCellGrid(const std::string& name, const FloatMatrix& grid);
  // False when the state has none and `missing` lets the grid start anew; the
  // model cells must lie in `bounds`, the others keep the no-data value.
  bool readStateCellGrid(const std::string& name, FloatMatrix& grid, const Bounds& bounds, MissingStateCells missing);
  // `perCell` numbers a cell of the nrows x ncols cells, row by row, as the module holds them.
  void writeStateCellArray(const std::string& name, int perCell, std::span<const double> values);
  void writeStateCellArray(const std::string& name, int perCell, std::span<const float> values);
  // The same, a row at a time from the module's own stores (no copy of the whole
  // array is held): `row(r, values)` fills the ncols x perCell values of row r.
  void writeStateCellRows(const std::string& name, int perCell, const std::function<void(int, std::span<float>)>& row);
  void writeStateCellRows(const std::string& name, int perCell, const std::function<void(int, std::span<double>)>& row);
  bool readStateCellArray(const std::string& name, int perCell, std::span<double> values, const Bounds& bounds,
                          MissingStateCells missing);
  bool readStateCellArray(const std::string& name, int perCell, std::span<float> values, const Bounds& bounds,
                          MissingStateCells missing);
  // Whether the state this run goes on from keeps the array `name` of this module.
  bool stateKeepsCellArray(const std::string& name) const;

  // ---- Grid files and the memory-grid pool (framework/gridfile_*.cpp, gridpool.cpp, gridoutput.cpp) ----
  // Header statistics of the grid writers.
  virtual void ResetGridStatistics(double threshold);
  virtual void AddToGridStatistics(double value, float weight);
  virtual void GetGridStatistics(float& count, float& minimum, float& maximum, float& sum, float& mean,
                                 float& stddev) const;
  // Text or binary grid of the model geometry into `grid` (allocated when `allocate`);
  // fillMode 1 fills no-data holes inside the model area. Either way the cells
  // holding the file's own no-data value get the model's (with any other fill
  // mode a warning names the file, both values and the count). A grid that its
  // file cannot hold is refused (22) before anything is allocated.
  virtual void ReadGrid(const std::string& path, FloatMatrix& grid, int fillMode, bool allocate, bool verbose);
  // Layered binary grid [row][column][layer 0..L] into a new array; returns L.
  virtual int ReadLayeredGrid(const std::string& path, FloatMatrix3D& layered);
  // Binary grids with a statistics header; cells outside each row's valid
  // column range are set to no-data in the caller's grid. Written under
  // "<path>.part" and renamed to `path` once complete: a failed write (18)
  // leaves no short grid under `path`.
  virtual void WriteGrid(const std::string& path, FloatMatrix& grid);
  virtual void WriteDoubleGrid(const std::string& path, Float64Matrix& grid);
  virtual void WriteLayeredGrid(const std::string& path, const FloatMatrix3D& layered, int layerCount);
  // Pool look-ups: FindGrid gives 0 when absent, the Require variants stop the run (33).
  // A module that reads a grid's cells says what they must hold (`holds`): the
  // grid is checked against it now if it was read from a file, and on every
  // later read (a periodic grid, a coupled run's grid). FindGrid without it
  // only asks whether the grid is there.
  virtual int FindGrid(const std::string& name) const;
  int FindGrid(const std::string& name, const Holds& holds) const;
  virtual int RequireGrid(const std::string& name, const Holds& holds) const;
  // The grid of RequireGrid's entry.
  FloatMatrix* RequiredPoolGrid(const std::string& name, const Holds& holds) const;
  virtual int RequireAnyOfThreeGrids(const std::string& name1, const std::string& name2,
                                     const std::string& name3, const Holds& holds) const;
  virtual int RequireAnyOfFourGrids(const std::string& name1, const std::string& name2,
                                    const std::string& name3, const std::string& name4,
                                    const Holds& holds) const;
  // Adds `holds` to the declarations of entry `index` and checks its grid
  // against them when it came from a file.
  void DeclareGrid(int index, const Holds& holds) const;
  // After entry `index`'s grid was read from `path` (`when`: "at set-up",
  // "read again for ..."): checks it against its declarations.
  void CheckReadPoolGrid(int index, const std::string& path, const std::string& when) const;
  // ReadGrid, then the check of its model cells against `holds` (a module's own
  // grid read from its file, such as a state grid), naming it `name`.
  void ReadDeclaredGrid(const std::string& path, FloatMatrix& grid, int fillMode, bool allocate, bool verbose,
                        const std::string& name, const Holds& holds, const std::string& when);
  // Fills a free entry 1..999 (anything else: code 12).
  virtual void RegisterGrid(int index, const std::string& fileName, FloatMatrix* grid,
                            FloatMatrix3D* layeredGrid, int layerCount, const std::string& internalName,
                            int writeCode);
  // RegisterGrid in the first free entry (12 when there is none); returns it. A module
  // that registers several grids calls it once per grid: in a pool without holes they
  // land in consecutive entries, and a released entry below is reused, never overwritten.
  int RegisterGridInNextFreeEntry(const std::string& fileName, FloatMatrix* grid, FloatMatrix3D* layeredGrid,
                                  int layerCount, const std::string& internalName, int writeCode);
  virtual void ReleaseGrid(int index);
  // One step of statistics and output of a pool entry, by its write code.
  virtual void OutputGrid(int index);
  // The same within a step, for its sub-interval k (1..): the values count in
  // the statistics, and a file dated every step gets the sub-interval's own
  // name; no day, month, year or run ends here, so no period file is written.
  void OutputSubIntervalGrid(int index, int k);
  virtual void OutputLayeredGrid(int index);
  // Values counted by AddToGridStatistics since the last reset.
  std::int64_t gridStatisticsValueCount = 0;
  // ---- end of grid files and pool ----

  virtual double Interpolate(double x0, double y0, double x1, double y1, double x) const;
  virtual void SetInitialized(int flag) { initialized = flag; }
  virtual void ReleaseMemory();

  // Opens the control-file copy for reading ("error opening " + path, 28).
  void OpenControlFile();
  // Closes it ("error closing " + path, 11); nothing when it is not open.
  void CloseControlFile();

  // Fields, in the order of the original record.
  int outputListCount = 0;
  int* outputListCodes = nullptr;  // 1-based, owned by the application
  float min_to_int_end = 0.0f;
  float hourShift = 0.0f;
  MonthTable monthLength = kMonthLengths;
  std::string lineBuffer;   // rest of the last control-file line read
  std::string lineBuffer2;  // scratch for derived classes
  std::string controlFilePath;
  std::FILE* controlFile = nullptr;
  std::string currentSection;  // the header SeekSection found last
  GridStatistics gridStatistics;
  int ncols = 0;
  int nrows = 0;
  float xll = 0.0f;
  float yll = 0.0f;
  float cellSize = 0.0f;
  float nodata = 0.0f;
  const FloatMatrix* relCellArea = nullptr;
  float header[12] = {};
  ZoneRecord* zoneTable = nullptr;
  std::int32_t* zoneCodeIndex = nullptr;
  ColumnRange* validColumnRange = nullptr;
  int zoneCount = 0;
  int maxZoneCode = 0;
  ModelDate currentDate;
  ModelDate endDate;
  std::int64_t endTimeCode = 0;
  const MultilayerLanduse* multilayerTable = nullptr;
  const LanduseClass* landuseTable = nullptr;
  const SoilType* soilTable = nullptr;
  GridPool* gridPool = nullptr;
  int consoleInterval = 0;

protected:
  // OutputGrid at a given moment; subInterval 0 is the step itself.
  // layeredFollows: the entry's layered grid is written next under its plain name.
  void outputGridAt(int index, const OutputMoment& at, int subInterval, bool layeredFollows);
  [[noreturn]] void readValueFailed(std::FILE* file, int status, const char* format, char firstBefore,
                                    const void* target, const std::string& description,
                                    const std::string& owner);
};

}  // namespace tarnu
