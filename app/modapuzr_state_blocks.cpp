// The state file's blocks of the modules that keep numbers no state grid
// holds: the meteorological inputs (the grid a cell without a station value
// keeps), the radiation correction (a factor held over several steps),
// evapotranspiration (the night's cloudiness), snow (the glacier
// storages), surface routing (its travel-time zones and linear storages) and
// groundwater (the tracer its top layer hands the soils that they have not
// taken yet) and the soil's wells without an aquifer (their debt to the baseflow).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>

#include "app/modapuzr.h"
#include "framework/state_file.h"

namespace tarnu {

namespace {

// A file of no name beside `path` (made, then unlinked): whatever ends the
// process, it leaves nothing behind. Null when the folder takes none.
std::FILE* unnamedFileBeside(const std::string& path) {
  std::string name = path + ".blocks.XXXXXX";
  const int fd = mkstemp(name.data());
  if (fd < 0) return nullptr;
  unlink(name.c_str());
  std::FILE* f = fdopen(fd, "w+b");
  if (f == nullptr) close(fd);
  return f;
}

}  // namespace

void ModellApplication::takeModuleStateBlocks() {
  moduleStateBlocks.reset();
  moduleStateBlocksLost = false;
  const std::string target = stateFileToWrite();
  // The per-cell arrays go to the state set beside the file, while the pool holds the run's end.
  if (gridPool) gridPool->stateCells.setStateFile(target);
  if (!target.empty()) {
    // The text waits in a file until the state file takes it: on a large basin
    // it is tens of bytes a cell, which memory would hold on top of every grid
    // the run holds here, where it peaks.
    std::FILE* f = unnamedFileBeside(target);
    if (f == nullptr) {
      console() << "error opening a file beside " << target << " for the blocks of the state file\n";
      moduleStateBlocksLost = true;
    } else {
      moduleStateBlocks.reset(f);
      for (int i = 1; i <= meteoCount; ++i)
        if (meteo[i]) meteo[i]->WriteStateBlock(f);
      if (radiationCorrection) radiationCorrection->WriteStateBlock(f);
      if (evapotranspiration) evapotranspiration->WriteStateBlock(f);
      if (snow) snow->WriteStateBlock(f);
      if (surfaceRouting) surfaceRouting->WriteStateBlock(f);
      if (groundwater) groundwater->WriteStateBlock(f);
      if (unsatZone) unsatZone->WriteWellsStateBlock(f);
      if (std::fflush(f) != 0 || std::ferror(f) != 0) moduleStateBlocksLost = true;
    }
  }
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
  std::FILE* blocks = moduleStateBlocks.get();
  if (statePath.empty() || blocks == nullptr) return;
  const std::string part = statePartPath(statePath);
  std::FILE* f = std::fopen(part.c_str(), "a");
  bool written = f != nullptr && std::fseek(blocks, 0, SEEK_SET) == 0;
  char chunk[1 << 16];
  while (written) {
    const std::size_t n = std::fread(chunk, 1, sizeof chunk, blocks);
    if (n > 0 && std::fwrite(chunk, 1, n, f) != n) written = false;
    if (n < sizeof chunk) {
      if (std::ferror(blocks) != 0) written = false;
      break;
    }
  }
  if (f == nullptr || std::fclose(f) != 0 || !written) {
    console() << "error writing the state file " << part
              << ": the blocks of the meteorological inputs, the radiation correction, evapotranspiration, snow,"
              << " surface routing, groundwater and the wells were not written whole\n";
    moduleStateBlocksLost = true;
  }
  moduleStateBlocks.reset();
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
