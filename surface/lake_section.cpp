// Reading of the lake section shared by evapotranspiration and snow.
#include "surface/lake_section.h"

#include <ostream>

#include "framework/errors.h"
#include "framework/gridpool.h"
#include "framework/modelobject.h"
#include "framework/teilmodellklasse.h"

namespace tarnu {

void readLakeSectionHead(modelobject& module, const std::string& sectionName) {
  if (module.gridPool == nullptr || module.gridPool->indexOf("lake_codes") == 0) {
    module.console() << "WARNING --> no LAKE-grid was found in " << module.objectName << "\n"
                     << "Lake modelling is switched off for " << module.objectName << ".\n";
    return;
  }
  module.console() << "\nthe grid lake_codes asks for lake modelling (" << sectionName
                   << "), which this build of Tarnu-Zul cannot compute yet\n";
  throwCode(kErrModuleNotBuilt);
}

}  // namespace tarnu
