// tracer_ini_class: the tracer (substance) settings of section
// "[substance_transport]", at most 9 tracers.
#pragma once

#include <string>

#include "framework/modelobject.h"

namespace tarnu {

class tracer_ini_class : public modelobject {
public:
  tracer_ini_class(int& err, std::ostream& out, const std::string& controlFileCopyPath);

  int GetTracerCount() const { return tracerCount; }
  const TracerInfo* GetTracers() const { return nullptr; }

  int tracerCount = 0;
};

}  // namespace tarnu
