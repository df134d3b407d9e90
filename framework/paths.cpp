// Splitting of file paths into folder, stem and extension.
#include "framework/paths.h"

namespace tarnu {

bool isPathSeparator(char c) { return c == '/' || c == '\\'; }

PathParts splitPath(const std::string& path) {
  PathParts p;
  std::size_t nameStart = 0;
  // `i` is one past the character tested, so the unsigned counter can stop at 0. For
  // "a/b\run.tar.gz" the folder is "a/b\", the stem "run.tar" and the extension ".gz".
  for (std::size_t i = path.size(); i > 0; --i) {
    if (isPathSeparator(path[i - 1])) {
      nameStart = i;
      break;
    }
  }
  p.folder = path.substr(0, nameStart);
  const std::string name = path.substr(nameStart);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) {
    p.stem = name;
  } else {
    p.stem = name.substr(0, dot);
    p.extension = name.substr(dot);
  }
  return p;
}

// `ext` is appended as given, so it must bring its own '.'.
std::string replaceExtension(const std::string& path, const std::string& ext) {
  const PathParts p = splitPath(path);
  return p.folder + p.stem + ext;
}

}  // namespace tarnu
