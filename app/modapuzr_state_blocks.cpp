// The state file's blocks of the modules that keep numbers no state grid
// holds: the meteorological inputs (the grid a cell without a station value
// keeps), the radiation correction (a factor held over several steps),
// evapotranspiration (the night's cloudiness), snow (the glacier
// storages), surface routing (its travel-time zones and linear storages) and
// groundwater (the tracer its top layer hands the soils that they have not
// taken yet) and the soil's wells without an aquifer (their debt to the baseflow).
#include <cstdio>
#include <cstdlib>
#include <ostream>

#include "app/modapuzr.h"
#include "framework/state_file.h"

namespace tarnu {

void ModellApplication::takeModuleStateBlocks() {
  moduleStateBlocks.clear();
  moduleStateBlocksLost = false;
  char* text = nullptr;
  std::size_t size = 0;
  std::FILE* f = open_memstream(&text, &size);
  if (f == nullptr) {
    moduleStateBlocksLost = true;
    return;
  }
  // The per-cell arrays go to the state set beside the file, while the pool holds the run's end.
  if (gridPool) gridPool->stateCells.setStateFile(stateFileToWrite());
  for (int i = 1; i <= meteoCount; ++i)
    if (meteo[i]) meteo[i]->WriteStateBlock(f);
  if (radiationCorrection) radiationCorrection->WriteStateBlock(f);
  if (evapotranspiration) evapotranspiration->WriteStateBlock(f);
  if (snow) snow->WriteStateBlock(f);
  if (surfaceRouting) surfaceRouting->WriteStateBlock(f);
  if (groundwater) groundwater->WriteStateBlock(f);
  if (unsatZone) unsatZone->WriteWellsStateBlock(f);
  const bool failed = std::ferror(f) != 0;
  if (std::fclose(f) != 0 || failed) moduleStateBlocksLost = true;
  if (text != nullptr) moduleStateBlocks.assign(text, size);
  std::free(text);
  if (gridPool) forEachStateModule([](teilmodellklasse& m) { m.WriteStateCells(); });
}

template <class F>
void ModellApplication::forEachStateModule(F&& f) {
  teilmodellklasse* modules[] = {evapotranspiration.get(), snow.get(),           interception.get(),
                                 irrigation.get(),         siltingUp.get(),      unsatZone.get(),
                                 surfaceRouting.get(),     groundwater.get(),    routing.get()};
  for (teilmodellklasse* m : modules)
    if (m != nullptr && m->active) f(*m);
}

void ModellApplication::writeModuleStateBlocks() {
  if (statePath.empty() || moduleStateBlocks.empty()) return;
  const std::string part = statePartPath(statePath);
  std::FILE* f = std::fopen(part.c_str(), "a");
  const bool written = f != nullptr && std::fwrite(moduleStateBlocks.data(), 1, moduleStateBlocks.size(), f) ==
                                           moduleStateBlocks.size();
  if (f == nullptr || std::fclose(f) != 0 || !written) {
    console() << "error writing the state file " << part
              << ": the blocks of the meteorological inputs, the radiation correction, evapotranspiration, snow,"
              << " surface routing, groundwater and the wells were not written whole\n";
    moduleStateBlocksLost = true;
  }
  moduleStateBlocks.clear();
}

void ModellApplication::readModuleStateBlocks() {
  const std::string name = unsatZone->GetStorageFileName();
  if (unsatZone->readGridFlag != 1 || name.empty()) return;
  StateFile f = openStateFileForReading(console(), name);
  gridPool->stateCells.setStateFile(name);
  for (int i = 1; i <= meteoCount; ++i)
    if (meteo[i]) meteo[i]->ReadStateBlock(f.get());
  if (radiationCorrection) radiationCorrection->ReadStateBlock(f.get());
  if (evapotranspiration) evapotranspiration->ReadStateBlock(f.get());
  if (snow) snow->ReadStateBlock(f.get());
  if (surfaceRouting) surfaceRouting->ReadStateBlock(f.get());
  if (groundwater) groundwater->ReadStateBlock(f.get());
  unsatZone->ReadWellsStateBlock(f.get());
  forEachStateModule([](teilmodellklasse& m) { m.ReadStateCells(); });
}

}  // namespace tarnu
