// meteointerpol: one meteorological variable. Reads its station, regression
// or grid-list files and interpolates each record onto the grid.
// Section: the variable's own, named in "[meteo_names]".
// Provides: the variable's result grid under its section name.
//
// The first input is the model clock: the date of every step is the date of
// its current record. This build has the operations the time loop drives;
// the reading and interpolation come with the meteorological input.
#pragma once

#include <cstdint>
#include <string>

#include "framework/modelobject.h"

namespace tarnu {

class meteointerpol : public modelobject {
public:
  meteointerpol(std::ostream& out, const std::string& controlFileCopyPath, const std::string& name);

  virtual void GetCurrentDate(ModelDate& date) const { date = currentDate; }
  virtual void InterpolateTimeStep(std::int64_t hour, std::int64_t day, std::int64_t month,
                                   std::int64_t year);
  virtual void WriteResultGrid() {}
  virtual void ReadNextRecord() {}
  virtual bool IsEndOfData() const { return true; }
  virtual void SetEndToCurrentDate() { SetEndDate(currentDate.year, currentDate.month, currentDate.day, currentDate.hour); }
  virtual void FlushBuffers() {}
  virtual void SetSearchRadiusWarning(int flag) { searchRadiusWarning = flag; }
  virtual void SetHourShift(float hours) { hourShift = hours; }

  int searchRadiusWarning = 1;
};

}  // namespace tarnu
