// The folders a run writes into, claimed before its first file there.
#pragma once

#include <iosfwd>
#include <string>

namespace tarnu {

// What the application holds while it runs: claim() takes the folder of a
// file for this run before the file is opened for writing, and throws when
// another run holds that folder. A folder claimed once is not asked again.
class OutputFolderClaims {
public:
  // Claims that go are no longer the current ones.
  virtual ~OutputFolderClaims();
  virtual void claim(const std::string& filePath, std::ostream& out) = 0;
};

// The claims of the run being set up or run (none: claiming does nothing,
// as for a statistic that a test writes on its own).
void setOutputFolderClaims(OutputFolderClaims* claims);
OutputFolderClaims* outputFolderClaims();
void claimOutputFolder(const std::string& filePath, std::ostream& out);

}  // namespace tarnu
