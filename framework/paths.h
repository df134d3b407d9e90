// File-name helpers. Control files written on either system mix '/' and '\',
// so every split of a path into folder and name accepts both separators.
#pragma once

#include <string>

namespace tarnu {

struct PathParts {
  std::string folder;     // up to and including the last separator; empty when there is none
  std::string stem;       // the last component without its extension
  std::string extension;  // from the last '.' of the last component on ('.' included); may be empty
  std::string name() const { return stem + extension; }
};

bool isPathSeparator(char c);

// A leading '.' of the last component (".profile") is part of the stem, not an extension.
PathParts splitPath(const std::string& path);

// The path with the extension of its last component replaced by (or, without one, extended by) `ext`.
std::string replaceExtension(const std::string& path, const std::string& ext);

}  // namespace tarnu
