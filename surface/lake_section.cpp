// Reading of the lake section shared by evapotranspiration and snow.
#include "surface/lake_section.h"

#include <cstdio>
#include <ostream>

#include "framework/errors.h"
#include "framework/gridpool.h"
#include "framework/modelobject.h"
#include "framework/teilmodellklasse.h"

namespace tarnu {

int readLakeSectionHead(modelobject& module, const std::string& sectionName) {
  if (module.gridPool == nullptr || module.gridPool->indexOf("lake_codes") == 0) {
    module.console() << "WARNING --> no LAKE-grid was found in " << module.objectName << "\n"
                     << "Lake modelling is switched off for " << module.objectName << ".\n";
    return 0;
  }
  // An active module keeps the copy open from its own section; reuse it then.
  const bool openedHere = module.controlFile == nullptr;
  if (openedHere) module.OpenControlFile();
  module.SeekSection(sectionName, true);
  int lakeModelActive = 0;
  module.ReadValue(module.controlFile, "%d", &lakeModelActive, "flow control parameter for ", &sectionName);
  if (openedHere) {
    std::FILE* f = module.controlFile;
    module.controlFile = nullptr;
    if (std::fclose(f) != 0) {
      module.console() << "error closing " << module.controlFilePath
                       << "after reading initialization method for " << sectionName << "\n";
      throwCode(kErrClose);
    }
  }
  if (lakeModelActive == 0) return 0;
  module.console() << "\nthe grid lake_codes and " << sectionName << " ask for lake modelling ("
                   << module.objectName << "), which this build of Tarnu-Zul cannot compute yet\n";
  throwCode(kErrModuleNotBuilt);
}

}  // namespace tarnu
