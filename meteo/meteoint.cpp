// meteointerpol: the operations the time loop drives.
#include "meteo/meteoint.h"

namespace tarnu {

meteointerpol::meteointerpol(std::ostream& os, const std::string& path, const std::string& name)
    : modelobject(os, path) {
  objectName = name;
}

void meteointerpol::InterpolateTimeStep(std::int64_t, std::int64_t, std::int64_t, std::int64_t) {}

}  // namespace tarnu
