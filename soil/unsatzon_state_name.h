// The state file that a control file's soil model keeps its state in, read
// from its section before any grid is read, so that the application can put
// the state set in order before a module reads a state grid.
#pragma once

#include <string>

namespace tarnu {

// The "name of the storage content file" of the section "[unsatzon_model]"
// of the preprocessed control file `controlFileCopy`: empty when the module
// is inactive, when the section names none, or when the section cannot be
// read so far (the module's own reading then reports why). Each value of the
// section's sub-basin block is taken as written on one line, as the
// section's layout gives them.
std::string storageFileNameOfSoilSection(const std::string& controlFileCopy);

// The first value of `section` (with its brackets) is a number other than 0.
bool sectionIsActive(const std::string& controlFileCopy, const std::string& section);

}  // namespace tarnu
