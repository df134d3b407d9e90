// precicorrclass: correction of measured precipitation for wind and temperature,
// applied to the station records before they are interpolated.
#pragma once

#include <string>

#include "framework/modelobject.h"

namespace tarnu {

class precicorrclass : public modelobject {
public:
  precicorrclass(std::ostream& out, const std::string& controlFileCopyPath);

  virtual void CorrectPrecipitation() {}
  virtual void SetMaxElevation(float elevation) { maxElevation = elevation; }

  float maxElevation = 0.0f;  // [m]
};

}  // namespace tarnu
