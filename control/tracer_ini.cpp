// tracer_ini_class: construction. Without the tracer reader no tracer is set up.
#include "control/tracer_ini.h"

#include "framework/errors.h"

namespace tarnu {

tracer_ini_class::tracer_ini_class(int& err, std::ostream& os, const std::string& path)
    : modelobject(os, path) {
  err = 0;
  objectName = "substance_transport";
}

}  // namespace tarnu
