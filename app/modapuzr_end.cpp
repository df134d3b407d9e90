// End of a run: flush every buffer, release every component, delete them in a fixed order.
#include <iostream>

#include "app/modapuzr.h"
#include "framework/errors.h"

namespace tarnu {

void ModellApplication::ClearMemory() {
  std::ostream& os = console();
  try {
    os << "reached end of simulation sucessfully\n"
       << "if () free memory ...";
    if (initialized) {
      for (int i = 1; i <= meteoCount; ++i)
        if (meteo[i]) meteo[i]->FlushBuffers();
      teilmodellklasse* order[] = {evapotranspiration.get(), snow.get(),           interception.get(),
                                   irrigation.get(),         siltingUp.get(),      unsatZone.get(),
                                   surfaceRouting.get(),     groundwater.get(),    routing.get()};
      for (teilmodellklasse* o : order)
        if (o) o->FlushBuffers();
    } else {
      for (int i = 1; i <= meteoCount; ++i)
        if (meteo[i]) meteo[i]->SetInitialized(0);
      modelobject* order[] = {evapotranspiration.get(), snow.get(),          interception.get(),
                              irrigation.get(),         surfaceRouting.get(), unsatZone.get(),
                              siltingUp.get(),          groundwater.get(),    routing.get(),
                              radiationCorrection.get(), precipitationCorrection.get(),
                              tracerSettings.get(),     defaults.get()};
      for (modelobject* o : order)
        if (o) o->SetInitialized(0);
    }

    for (int i = meteoCount; i >= 1; --i)
      if (meteo[i]) meteo[i]->ReleaseMemory();
    settings.meteoNames.clear();

    teilmodellklasse* tracerOrder[] = {snow.get(),           interception.get(), siltingUp.get(),
                                       surfaceRouting.get(), irrigation.get(),   groundwater.get()};
    for (teilmodellklasse* o : tracerOrder)
      if (o) o->ReleaseTracers();

    modelobject* releaseOrder[] = {routing.get(),       unsatZone.get(),          siltingUp.get(),
                                   surfaceRouting.get(), interception.get(),      irrigation.get(),
                                   snow.get(),           evapotranspiration.get(), radiationCorrection.get(),
                                   precipitationCorrection.get(), groundwater.get(), tracerSettings.get(),
                                   defaults.get()};
    for (modelobject* o : releaseOrder)
      if (o) o->ReleaseMemory();

    controlFilePath.clear();
    settings.outputListCodes.clear();
    settings.outputListCount = 0;
    os << "o.k.\n" << std::endl;
    os << "deleting modules...";

    for (int i = meteoCount; i >= 1; --i) meteo[i].reset();
    meteo.clear();
    meteoCount = 0;
    tracerSettings.reset();
    routing.reset();
    groundwater.reset();
    irrigation.reset();
    siltingUp.reset();
    surfaceRouting.reset();
    unsatZone.reset();
    interception.reset();
    snow.reset();
    evapotranspiration.reset();
    radiationCorrection.reset();
    precipitationCorrection.reset();
    defaults.reset();
    gridPool.reset();
    statisticsRegistry.reset();
  } catch (...) {
    const int code = currentExceptionCode(os);
    os << "Exception in Modellapplication::ClearMemory() caught!\n";
    throwCode(code);
  }
}

}  // namespace tarnu
