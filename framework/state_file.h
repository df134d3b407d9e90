// The state file that lets a run continue from the end of an earlier one:
// helpers shared by the modules that keep a block in it (routing first, then
// the unsaturated zone), and its failure codes.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "framework/dates.h"

namespace tarnu {

// The state file cannot be opened for reading (61); its content does not fit
// the current run, or a block is missing (71).
inline constexpr int kErrStateFileOpen = 61;
inline constexpr int kErrStateFileContent = 71;
// Longest line of the state file that the section search reads at once [characters].
inline constexpr int kStateFileLineLength = 1200;

struct StateFileCloser {
  void operator()(std::FILE* f) const {
    if (f != nullptr) std::fclose(f);
  }
};
using StateFile = std::unique_ptr<std::FILE, StateFileCloser>;

// A state file is written under a temporary name and renamed when whole. Its
// first line says so; its last line closes it with the date of the state
// (the end of the run's last step). A file with the first line and without
// the last was cut short. Files written before they had either have neither.
inline constexpr const char* kStateFileHeader = "[storage content file] complete only with its closing line";
inline constexpr const char* kStateFileClosing = "[end of storage content file]";
// Before the closing line: one line per grid the run wrote under its plain
// name (state grids among them), with the date of the state and the grid's
// size and checksum, so that a grid written since by another run is known.
inline constexpr const char* kStateGridKey = "[state grid]";
// The first line of the closing part: the size and checksum of the file's
// text before it (its blocks), so that a block changed, lost or put in from
// another state is known. Files written before it have none.
inline constexpr const char* kStateTextKey = "[state text]";

// Temporary name of the state file `path` while it is written.
std::string statePartPath(const std::string& path);

// A grid file as the state file lists it.
struct StateGridRecord {
  std::string path;
  std::uintmax_t bytes = 0;
  std::uint64_t checksum = 0;  // FNV-1a over the bytes
};

// The record of the file at path; false when it cannot be read.
bool fingerprintFile(const std::string& path, StateGridRecord& record);

// Size and checksum of a state file's text before its closing part, counted
// line by line without the CR of a CR LF line end or a byte-order mark in
// front, so that a copy made on another system is the same text.
struct StateTextRecord {
  bool present = false;
  std::uintmax_t bytes = 0;
  std::uint64_t checksum = 0;  // FNV-1a over the lines, each with its line end
};

// The record of the text of f from its start up to the line that begins with
// kStateTextKey (or its end); leaves f at an unknown place.
StateTextRecord sumStateText(std::FILE* f);
// The same for a state file's text held whole.
StateTextRecord sumStateText(const std::string& text);

// What the closing part of a state file says; `closed` false for a file
// written before state files were closed (no header).
struct StateFileClosing {
  bool closed = false;
  ModelDate date;
  StateTextRecord text;
  std::vector<StateGridRecord> grids;
};

// Reads the closing part of an open state file and rewinds it. A file that
// has the header and lacks the closing line as its last line prints that it
// is cut short and throws 71; one whose text before the closing part is not
// the one its checksum was taken of prints that, and how to go on, and throws 71.
StateFileClosing readStateFileClosing(std::ostream& out, std::FILE* f, const std::string& path);

// What the closing part of the state file (or part file) at path says, read
// without a word: `closed` false for a file that cannot be read or is not
// closed; the grid lines found are listed all the same.
StateFileClosing stateFileClosingOf(const std::string& path);

// Whether the file at listed.path is the one the state file lists.
bool isListedFile(const StateGridRecord& listed);
// Prints that the file listed by the state file `stateFile` of `date` is not
// the one written with it (a later run wrote it and did not close its state
// file), and where the one of that state is kept, if anywhere; throws 71.
[[noreturn]] void refuseFileOfALaterRun(std::ostream& out, const std::string& stateFile, const StateGridRecord& listed,
                                        const ModelDate& date);

// Opens path for reading; otherwise prints "error opening storage content
// file " path and throws 61. A file cut short throws 71 (readStateFileClosing).
StateFile openStateFileForReading(std::ostream& out, const std::string& path);

// Starts the temporary file `part` with the header line; false, with no
// `part` left, when it cannot be written.
bool beginStateFile(const std::string& part);

// Appends the checksum of its text, the grid lines and the closing line with `date` to `part` and
// closes it with its bytes on the disk, ready to take its name; false, with
// `part` removed, when any of it fails.
bool sealStateFile(const std::string& part, const ModelDate& date, const std::vector<StateGridRecord>& grids);

// sealStateFile, then renames `part` to `path`; false, with `part` removed
// and `path` untouched, when any of it fails.
bool closeStateFile(const std::string& part, const std::string& path, const ModelDate& date,
                    const std::vector<StateGridRecord>& grids);

// A value read into the state of a run: a number, where it is an amount of
// water not below 0 by more than a run's round-off (1e-12 of `most`, at least
// of 1), which it keeps as written, and not above `most`, the
// most that its store can hold. Otherwise prints the label and the value and
// throws 71.
void checkStateValue(std::ostream& out, const std::string& label, double value, bool water,
                     double most = HUGE_VAL);

// Most water a sub-basin store of the state file holds: 10 m of water [mm].
inline constexpr double kMostSubbasinStoreWater = 10000.0;

// Reads the next blank-separated word of f as the whole number `value`;
// false at the end of the file. A word that is not a whole number ("5.7")
// prints the label and the word and throws 71.
bool readStateWholeNumber(std::ostream& out, std::FILE* f, const std::string& label, int& value);

// Prints that the word read as `label` is no whole number and throws 71.
[[noreturn]] void reportNoWholeNumber(std::ostream& out, const std::string& label, const std::string& word);

// Reads lines until one contains key; false when the file ends first.
bool seekStateSection(std::FILE* f, const char* key);

// Skips the rest of the current line (a label); false at the end of the file.
bool skipStateLine(std::FILE* f);

// Prints the mismatch of one stored value with the current run and throws 71.
[[noreturn]] void reportStateMismatch(std::ostream& out, const std::string& label, double current, double stored);

}  // namespace tarnu
