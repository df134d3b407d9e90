// precicorrclass: construction.
#include "meteo/precicorr.h"

namespace tarnu {

precicorrclass::precicorrclass(std::ostream& os, const std::string& path) : modelobject(os, path) {
  objectName = "precipitation correction";
}

}  // namespace tarnu
