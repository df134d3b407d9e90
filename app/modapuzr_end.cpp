// End of a run: flush every buffer, release every component, delete them in a fixed order.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>

#include "app/modapuzr.h"
#include "framework/errors.h"
#include "framework/modelobject.h"
#include "framework/state_file.h"

namespace tarnu {

namespace {

// The state file cannot be written, or the state set cannot take its names.
constexpr int kErrStateFile = 61;
// A finished grid cannot take its name.
constexpr int kErrGridClose = 27;

template <class T>
struct Named {
  const char* label;
  T* object;
};

}  // namespace

std::string ModellApplication::stateFileToWrite() const {
  const bool routingWrites = routing && routing->active && routing->initialized;
  const bool unsatWrites = unsatZone && unsatZone->active && unsatZone->initialized;
  if (!(routingWrites || unsatWrites) || !unsatZone) return std::string();
  const std::string name = unsatZone->GetStorageFileName();
  // Without a name routing writes the file of its own default name, and the unsaturated zone none.
  if (name.empty()) return routingWrites ? std::string("storage.ftz") : std::string();
  return name;
}

void ModellApplication::startStateFile() {
  statePath.clear();
  const std::string name = stateFileToWrite();
  if (name.empty()) return;
  // The blocks go to a temporary file that takes the real name only when it
  // is whole: a run that fails on the way leaves the state file from before.
  const std::string part = statePartPath(name);
  note("state file " + name + " started as " + part);
  if (!beginStateFile(part)) {
    console() << "error opening state file " << part << "\n";
    throwCode(kErrStateFile);
  }
  statePath = name;
  if (routing) routing->SetStateFileTarget(part);
  unsatZone->SetStateFileTarget(part);
}

void ModellApplication::listStateGrids() {
  stateGrids.clear();
  if (!gridPool) return;
  // The grids written under their plain names (state grids among them); the
  // pool forgets some as their owners release them, before the state file is closed.
  for (int i = 1; i <= kGridPoolLastUsable; ++i) {
    const GridPoolEntry& e = (*gridPool)[i];
    const bool plainName = e.writeMode == 1 || e.writeMode == 3 || e.writeMode == 4;
    if (plainName && e.grid != nullptr && !e.fileName.empty()) stateGrids.push_back(StateGridRecord{e.fileName});
  }
}

bool ModellApplication::continuesFromState() const {
  const int mode = unsatZone->readGridFlag;
  return !unsatZone->GetStorageFileName().empty() &&
         (mode == 1 || (routing->active && mode != 0 && mode != 2 && mode != 4));
}

std::string ModellApplication::stateFileOfRun() const {
  const std::string name = unsatZone ? unsatZone->GetStorageFileName() : std::string();
  if (!name.empty()) return name;
  return routing && routing->active ? std::string("storage.ftz") : std::string();
}

void ModellApplication::warnOfStateDate(const std::string& name, const ModelDate& stateDate) {
  const ModelDate& start = settings.startDate;
  std::ostringstream text;
  text << "warning: the state file " << name << " holds the state of " << dateText(stateDate) << " h and this run starts on "
       << dateText(start) << " h";
  if (inputDateFault(stateDate).empty()) {
    // The first step of a run that goes on from a state ends one step after it.
    const std::int64_t step = static_cast<std::int64_t>(unsatZone->GetTimeInterval());
    const std::int64_t gap = calendarMinutes(start) - calendarMinutes(stateDate) - step;
    if (gap == 0) return;
    text << ", not one step (" << step << " min) after it: the run " << (gap > 0 ? "skips" : "repeats") << " "
         << static_cast<double>(std::abs(gap)) / 60.0 << " h";
  } else {
    text << ", and that state has no date of the calendar (" << inputDateFault(stateDate) << ")";
  }
  // A warning, not a refusal: a calibration starts again from one state on purpose.
  console() << text.str() << "\n";
  appendLogEntry(text.str());
}

void ModellApplication::checkStateGrids() {
  const std::string name = unsatZone->GetStorageFileName();
  if (!continuesFromState()) {
    gridPool->endReadLog();
    return;
  }
  std::ostream& os = console();
  StateFile f = openStateFileForReading(os, name);
  const StateFileClosing closing = readStateFileClosing(os, f.get(), name);
  if (closing.closed) warnOfStateDate(name, closing.date);
  for (const StateGridRecord& listed : closing.grids)
    if (gridPool->wasRead(listed.path) && !isListedFile(listed)) refuseFileOfALaterRun(os, name, listed, closing.date);
  gridPool->endReadLog();
}

void ModellApplication::finishStateFile() {
  StagedFiles* staged = gridPool ? &gridPool->staged : nullptr;
  if (statePath.empty()) {
    // No state file: the grids of the run's end take their names all the same.
    if (staged != nullptr && !staged->commit("", "")) {
      console() << "error closing " << staged->failedPath() << ": it cannot take its name: " << std::strerror(errno)
                << "\n";
      throwCode(kErrGridClose);
    }
    return;
  }
  const std::string part = statePartPath(statePath);
  const bool lost =
      (routing && routing->StateBlockLost()) || unsatZone->StateBlockLost() || moduleStateBlocksLost;
  // Taken now: some modules write their state grids once more as they release.
  std::vector<StateGridRecord> grids;
  const auto list = [&](const std::string& path) {
    StateGridRecord g;
    if (!fingerprintFile(staged != nullptr ? staged->writtenPathOf(path) : path, g)) return;
    g.path = path;
    grids.push_back(g);
  };
  for (const StateGridRecord& listed : stateGrids) list(listed.path);
  // The modules' per-cell arrays, so that a run going on reads only those of this state.
  if (gridPool)
    for (const std::string& path : gridPool->stateCells.written()) list(path);
  // The state file takes its name last: until then the state of the run
  // before (file and grids) is the one a run continues from.
  const bool sealed = !lost && sealStateFile(part, currentDate, grids);
  const bool placed =
      sealed && (staged != nullptr ? staged->commit(part, statePath) : std::rename(part.c_str(), statePath.c_str()) == 0);
  if (!placed) {
    const int why = errno;
    std::remove(part.c_str());
    if (staged != nullptr) staged->discard();
    std::ostream& os = console();
    os << "error writing the state of this run: ";
    if (lost)
      os << "a block of the state file " << part << " was not written whole";
    else if (!sealed)
      os << "the state file " << part << " was not written whole: " << std::strerror(why);
    else if (staged != nullptr && staged->notesLost())
      os << "the notes of the files held for it, " << staged->failedPath()
         << ", were not written whole: " << std::strerror(why);
    else
      os << (staged != nullptr ? staged->failedPath() : statePath) << " cannot take its name: " << std::strerror(why);
    os << "\nthe state file " << statePath << " and the state grids from before (if any) are left as they were\n";
    statePath.clear();
    throwCode(kErrStateFile);
  }
  note("state file " + statePath + " closed");
  statePath.clear();
}

// A run stopped by an error at its end (its last step or after) writes no
// state: nothing of it is left under a part name.
void ModellApplication::dropUnfinishedState() {
  const bool ending = !statePath.empty() || (gridPool && gridPool->staged.holding());
  if (!statePath.empty()) std::remove(statePartPath(statePath).c_str());
  statePath.clear();
  if (gridPool) gridPool->staged.discard();
  const std::string name = unsatZone ? unsatZone->GetStorageFileName() : std::string();
  if (ending && !name.empty())
    console() << "the state of this run is not written: the state file " << name
              << " and the state grids from before (if any) are left as they were\n";
}

void ModellApplication::clearStatisticsRegistry() {
  if (!statisticsRegistry) return;
  for (int i = 0; i <= statisticsRegistry->capacity(); ++i) (*statisticsRegistry)[i] = StatisticsRegistryEntry{};
  note("statistics registry emptied");
}

void ModellApplication::forgetSettingsTables() {
  settings.zoneCodeIndex = nullptr;
  settings.zoneTable = nullptr;
  settings.validColumnRange = nullptr;
  settings.regionTable = nullptr;
  settings.regionCodeIndex = nullptr;
  settings.landuseTable = nullptr;
  settings.soilTable = nullptr;
  settings.irrigationTable = nullptr;
  settings.multilayerTable = nullptr;
  tracers = nullptr;
}

void ModellApplication::ClearMemory() {
  std::ostream& os = console();
  try {
    os << "reached end of simulation sucessfully\n"
       << "if () free memory ...";
    if (initialized) {
      // Whatever the modules write from here is the run's end, put in place with the state file.
      if (gridPool) gridPool->staged.hold();
      listStateGrids();
      for (int i = 1; i <= meteoCount; ++i)
        if (meteo[i]) {
          note("flush " + meteo[i]->objectName);
          meteo[i]->FlushBuffers();
        }
      const Named<teilmodellklasse> order[] = {
          {"evapotranspiration", evapotranspiration.get()}, {"snow_model", snow.get()},
          {"interception_model", interception.get()},       {"irrigation", irrigation.get()},
          {"SiltingUpModel", siltingUp.get()},              {"unsatzon_model", unsatZone.get()},
          {"SurfaceRoutingModel", surfaceRouting.get()},    {"groundwater_flow", groundwater.get()},
          {"routing_model", routing.get()}};
      for (const auto& o : order)
        if (o.object) {
          note(std::string("flush ") + o.label);
          o.object->FlushBuffers();
        }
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
      note("every component marked not initialised");
    }

    // Nothing reads the registry after the time loop, and its entries point into
    // arrays that the statistics' owners free from here on.
    clearStatisticsRegistry();

    // Taken before the meteorological inputs let their grids go.
    if (initialized) takeModuleStateBlocks();
    for (int i = meteoCount; i >= 1; --i)
      if (meteo[i]) {
        note("release " + meteo[i]->objectName);
        meteo[i]->ReleaseMemory();
      }
    settings.meteoNames.clear();

    const Named<teilmodellklasse> tracerOrder[] = {
        {"snow_model", snow.get()},   {"interception_model", interception.get()},
        {"SiltingUpModel", siltingUp.get()}, {"SurfaceRoutingModel", surfaceRouting.get()},
        {"irrigation", irrigation.get()},    {"groundwater_flow", groundwater.get()}};
    for (const auto& o : tracerOrder)
      if (o.object) {
        note(std::string("release tracers ") + o.label);
        o.object->ReleaseTracers();
      }

    startStateFile();
    const Named<modelobject> releaseOrder[] = {
        {"routing_model", routing.get()},
        {"unsatzon_model", unsatZone.get()},
        {"SiltingUpModel", siltingUp.get()},
        {"SurfaceRoutingModel", surfaceRouting.get()},
        {"interception_model", interception.get()},
        {"irrigation", irrigation.get()},
        {"snow_model", snow.get()},
        {"evapotranspiration", evapotranspiration.get()},
        {"radiation_correction", radiationCorrection.get()},
        {"precipitation_correction", precipitationCorrection.get()},
        {"groundwater_flow", groundwater.get()},
        {"tracer_ini_class", tracerSettings.get()},
        {"defaultini", defaults.get()}};
    for (const auto& o : releaseOrder)
      if (o.object) {
        // Routing has started the state file; the unsaturated zone appends its block.
        if (o.object == unsatZone.get()) {
          if (unsatZone->active && unsatZone->initialized) {
            note("unsatzon_model.WriteStorage");
            unsatZone->WriteStorage();
          }
          writeModuleStateBlocks();
        }
        note(std::string("release ") + o.label);
        o.object->ReleaseMemory();
      }
    // Closed when every module has written what it writes at its release.
    finishStateFile();
    forgetSettingsTables();

    controlFilePath.clear();
    settings.outputListCodes.clear();
    settings.outputListCount = 0;
    os << "o.k.\n" << std::endl;
    os << "deleting modules...";

    for (int i = meteoCount; i >= 1; --i)
      if (meteo[i]) {
        note("delete meteointerpol " + std::to_string(i));
        meteo[i].reset();
      }
    meteo.clear();
    meteoCount = 0;
    const auto drop = [this](const char* label, auto& component) {
      if (!component) return;
      note(std::string("delete ") + label);
      component.reset();
    };
    drop("tracer_ini_class", tracerSettings);
    drop("routing_model", routing);
    drop("groundwater_flow", groundwater);
    drop("irrigation", irrigation);
    drop("SiltingUpModel", siltingUp);
    drop("SurfaceRoutingModel", surfaceRouting);
    drop("unsatzon_model", unsatZone);
    drop("interception_model", interception);
    drop("snow_model", snow);
    drop("evapotranspiration", evapotranspiration);
    drop("radiation_correction", radiationCorrection);
    drop("precipitation_correction", precipitationCorrection);
    drop("defaultini", defaults);
    gridPool.reset();
    note("delete grid pool");
    statisticsRegistry.reset();
    note("delete statistics registry");
  } catch (...) {
    const int code = currentExceptionCode(os);
    dropUnfinishedState();
    os << "Exception in Modellapplication::ClearMemory() caught!\n";
    throwCode(code);
  }
}

}  // namespace tarnu
