// Control-file preprocessor: writes the copy that every later reader opens.
#include <cstdio>
#include <ostream>

#include "control/defltuzr.h"
#include "framework/errors.h"
#include "framework/paths.h"

namespace tarnu {

void defaultini::CompileSymbols(const std::string& path, std::string& copyPath) {
  console() << "compiling symbols in control file " << path << "\n";
  copyPath = replaceExtension(path, ".$$$");
  std::FILE* in = std::fopen(path.c_str(), "r");
  if (in == nullptr) {
    console() << "error opening " << path << "\n";
    throwCode(kErrOpen);
  }
  std::FILE* copy = std::fopen(copyPath.c_str(), "w");
  if (copy == nullptr) {
    std::fclose(in);
    console() << "error opening " << copyPath << "\n";
    throwCode(kErrOpen);
  }
  int c = 0;
  while ((c = std::getc(in)) != EOF) std::putc(c, copy);
  std::fclose(in);
  std::fclose(copy);
}

}  // namespace tarnu
