// Reading of the lake section's head for modules that use only its first line.
#include "surface/lake_section.h"

#include <ostream>

#include "framework/errors.h"
#include "framework/lake_section.h"
#include "framework/modelobject.h"
#include "framework/teilmodellklasse.h"

namespace tarnu {

int readLakeSectionHead(modelobject& module, const std::string& sectionName) {
  const LakeSettings s = readLakeSection(module, sectionName, LakeSectionRequest{});
  if (s.active == 0) return 0;
  module.console() << "\nthe grid lake_codes and " << sectionName << " ask for lake modelling ("
                   << module.objectName << "), which this build of Tarnu-Zul cannot compute yet\n";
  throwCode(kErrModuleNotBuilt);
}

}  // namespace tarnu
