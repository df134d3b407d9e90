// The state file that lets a run continue from the end of an earlier one:
// helpers shared by the modules that keep a block in it (routing first, then
// the unsaturated zone), and its failure codes.
#pragma once

#include <cstdio>
#include <memory>
#include <ostream>
#include <string>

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

// Opens path for reading; otherwise prints "error opening storage content
// file " path and throws 61.
StateFile openStateFileForReading(std::ostream& out, const std::string& path);

// Reads lines until one contains key; false when the file ends first.
bool seekStateSection(std::FILE* f, const char* key);

// Skips the rest of the current line (a label); false at the end of the file.
bool skipStateLine(std::FILE* f);

// Prints the mismatch of one stored value with the current run and throws 71.
[[noreturn]] void reportStateMismatch(std::ostream& out, const std::string& label, double current, double stored);

}  // namespace tarnu
