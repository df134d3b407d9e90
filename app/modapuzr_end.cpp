// End of a run: flush every buffer, release every component, delete them in a fixed order.
#include <cstdio>
#include <iostream>

#include "app/modapuzr.h"
#include "framework/errors.h"

namespace tarnu {

namespace {

// The state file cannot be opened for writing.
constexpr int kErrStateFile = 61;

template <class T>
struct Named {
  const char* label;
  T* object;
};

}  // namespace

void ModellApplication::startStateFile() {
  const bool routingWrites = routing && routing->active && routing->initialized;
  const bool unsatWrites = unsatZone && unsatZone->active && unsatZone->initialized;
  if (!(routingWrites || unsatWrites) || !unsatZone) return;
  const std::string name = unsatZone->GetStorageFileName();
  if (name.empty()) return;
  // Routing writes its block first and the unsaturated zone appends; when routing
  // writes none, a file left by an earlier run must not keep its blocks.
  note("state file " + name + " started anew");
  std::FILE* f = std::fopen(name.c_str(), "w");
  if (f == nullptr || std::fclose(f) != 0) {
    console() << "error opening state file " << name << "\n";
    throwCode(kErrStateFile);
  }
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
        if (o.object == unsatZone.get() && unsatZone->active && unsatZone->initialized) {
          note("unsatzon_model.WriteStorage");
          unsatZone->WriteStorage();
        }
        note(std::string("release ") + o.label);
        o.object->ReleaseMemory();
      }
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
    os << "Exception in Modellapplication::ClearMemory() caught!\n";
    throwCode(code);
  }
}

}  // namespace tarnu
