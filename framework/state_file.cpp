// Shared helpers of the state file's readers.
#include "framework/state_file.h"

#include <cstring>

#include "framework/errors.h"

namespace tarnu {

StateFile openStateFileForReading(std::ostream& out, const std::string& path) {
  StateFile f(std::fopen(path.c_str(), "rt"));
  if (!f) {
    out << "error opening storage content file " << path << "\n";
    throwCode(kErrStateFileOpen);
  }
  return f;
}

bool seekStateSection(std::FILE* f, const char* key) {
  char line[kStateFileLineLength + 1];
  while (std::fgets(line, sizeof line, f) != nullptr)
    if (std::strstr(line, key) != nullptr) return true;
  return false;
}

bool skipStateLine(std::FILE* f) {
  int c = 0;
  while ((c = std::fgetc(f)) != EOF)
    if (c == '\n') return true;
  return false;
}

void reportStateMismatch(std::ostream& out, const std::string& label, double current, double stored) {
  out << "error in storage file content reading " << label << ":\nvalue in actual control is:   " << current
      << "\nbut value in storage file is: " << stored << "\nTarnu throws...\n";
  throwCode(kErrStateFileContent);
}

}  // namespace tarnu
