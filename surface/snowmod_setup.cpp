// Snow module: the two sections, the grids it reads and registers, its
// statistics, the lake settings, the tracers, flushing and release.
#include <cstdio>
#include <ostream>

#include "control/multilayer_landuse.h"
#include "framework/build_info.h"
#include "framework/errors.h"
#include "framework/gridpool.h"
#include "framework/lake_section.h"
#include "surface/snowmod.h"
#include "surface/surface_inputs.h"

namespace tarnu {

namespace {

// Below 1 the melt formulas would read the wind and vapour-pressure grids
// that the set-up never required; above 4 they act as 4.
void refuseMeltMethod(const modelobject& reader, const std::string& value) {
  if (std::stoi(value) > 4) return;
  reader.console() << "error in " << reader.objectName << ": melt method " << value
                   << " is not known; it must be 1 (temperature index), 2 (with wind), 3 (radiation index and rain on "
                      "snow) or 4 (as 3 with the measured vapour pressure)\n";
  throwCode(kErrSnowMethod);
}

[[noreturn]] void refuseGlacierMethod(const modelobject& reader, const std::string&) {
  reader.console() << "error: method for glacier melt must be 1 (t-index)\n or 2 (t-index with correction by radiation)\n";
  throwCode(kErrSnowMethod);
}

}  // namespace

const OptionTable& schneemodellklasse::options() {
  using R = OptionDeclaration::Refusal;
  static const OptionTable table = {
      activeSwitch("snow_model", "off: the precipitation falls as rain"),
      {"snow_model", "[snow_model]", "melt method",
       {{"1", "temperature index"},
        {"2", "temperature index with wind"},
        {"3", "radiation index and rain on snow"},
        {"4", "as 3 with the measured vapour pressure"}},
       R::Own, refuseMeltMethod, "4"},
      {"snow_model", "[ice_firn]", "glacier method",
       {{"1", "temperature index"}, {"2", "temperature index corrected by radiation"}}, R::Own, refuseGlacierMethod},
  };
  return table;
}

schneemodellklasse::schneemodellklasse(const ModuleContext& ctx) : teilmodellklasse(ctx) {
  statisticsRegistry = ctx.statisticsRegistry;
  statisticsCapacity = ctx.statisticsCapacity;
  guardConstruction(*ctx.err, console(), [&] {
    ReadSectionHead(options());
    if (active == 0) return;
    console() << buildLine("snowmod");
    elevationGrid = gridPool != nullptr ? (*gridPool)[2].grid : nullptr;
    if (elevationGrid != nullptr) DeclareGrid(2, surface_inputs::elevation());
    landuseLayerCount = landuseLayerCountOf(multilayerTable);
    readSnowSection();
    makeStatistic(outflowStatistic, "snow_melt_(effective_outflow_from_snow_cover)___", 4);
    makeStatistic(meltOnlyStatistic, "snow_melt_only(effective_outflow_from_snow_cover)___", 4);
    makeStatistic(storageStatistic, "snow_storage_in_mm___", 3);
    makeStatistic(daysStatistic, "snow_days____", 3);
    makeStatistic(ageStatistic, "snow_age____", 3);
    makeStatistic(snowStatistic, "p_snow____", 3);
    makeStatistic(rainStatistic, "p_rain____", 3);
    makeStatistic(albedoStatistic, "albedo____", 3);
    albedoGrid = RequiredPoolGrid("albedo", surface_inputs::albedo());
    landuseGrids.assign(static_cast<std::size_t>(landuseLayerCount) + 1, nullptr);
    for (int k = 1; k <= landuseLayerCount; ++k) {
      char name[32];
      std::snprintf(name, sizeof name, "landuse%d", k);
      landuseGrids[static_cast<std::size_t>(k)] = RequiredPoolGrid(name, surface_inputs::landuseIndex(k));
    }
    const int glacier = FindGrid("ice_firn", surface_inputs::glacierCodes());
    if (glacier > 0) {
      glacierGrid = (*gridPool)[glacier].grid;
      hasGlaciers = true;
      readGlacierSection();
    }
    findInputGrids();
    registerGrids();
    if (T0 > T0R) {
      console() << "-----------------------------------------------------------------------\n"
                << "                                                                       \n"
                << "   T0R (Grenztemperatur Regen-Schnee) < T0 (Grenztemperatur Schmelze)  \n"
                << "   das kann nicht sein, es wurde T0R = T0 gesetzt !                    \n"
                << "                                                                       \n"
                << "-----------------------------------------------------------------------\n";
      T0R = T0;
    }
    if (zoneGrid != nullptr)
      rowSums_.prepare(*zoneGrid, nodata, validColumnRange, nrows, zoneCodeIndex, maxZoneCode);
    if (hasGlaciers) prepareGlacierZones();
  });
}

// ---- sections ----

void schneemodellklasse::readSnowSection() {
  std::FILE* f = controlFile;
  auto statisticsLine = [&](ModuleStatistic& s, const char* description) {
    ReadWordAndCode(f, s.fileName, s.statcode, description);
  };
  auto gridLines = [&](SnowGrid& g, const char* nameDescription, const char* codeDescription) {
    ReadWordValue(f, g.fileName, nameDescription);
    ReadValue(f, "%d", &g.writeCode, codeDescription);
  };
  ReadOption(f, optionOf(options(), "melt method"), &meltMethod, "Methode fuer ");
  // Thresholds in the range of an air temperature [degC]; factors and capacities of 0 or more.
  const Bounds temperature = Bounds::any().atLeast(-100.0).atMost(100.0);
  ReadValue(f, "%f", &transzone, "transzone fuer ", Bounds::nonNegative());
  ReadValue(f, "%f", &T0R, "T0R fuer ", temperature);
  ReadValue(f, "%f", &T0, "T0 fuer ", temperature);
  ReadValue(f, "%f", &CWH, "CWH fuer ", Bounds::share());
  ReadValue(f, "%f", &CRFR, "CRFR fuer ", Bounds::nonNegative());
  ReadValue(f, "%f", &C0, "C0 fuer ", Bounds::nonNegative());
  ReadValue(f, "%f", &C1, "C1 fuer ", Bounds::nonNegative());
  ReadValue(f, "%f", &C2, "C2 fuer ", Bounds::nonNegative());
  ReadValue(f, "%f", &z0, "z0 fuer ", Bounds::nonNegative());
  ReadValue(f, "%f", &RMFMIN, "RMFMIN fuer ", Bounds::nonNegative());
  ReadValue(f, "%f", &RMFMAX, "RMFMAX fuer ", Bounds::nonNegative());
  ReadValue(f, "%f", &ALBsnow_min, "ALBsnow_min fuer ", Bounds::share());
  ReadValue(f, "%f", &ALBsnow_max, "ALBsnow_max fuer ", Bounds::share());
  gridLines(rainRate, "Name des Regen-Grid fuer ", "Writegrid des Regen-Grid fuer ");
  statisticsLine(rainStatistic, "Name der Regenstatistik fuer ");
  gridLines(snowRate, "Name des Schnee-Grid fuer ", "Writegrid des Schnee-Grid fuer ");
  statisticsLine(snowStatistic, "Name der Schneestatistik fuer ");
  gridLines(daysSnow, "Name des Schnee-Tage-Grid fuer ", "Writegrid des Schnee-Tage-Grid fuer ");
  statisticsLine(daysStatistic, "Name der Schnee-Tage-Statistik fuer ");
  gridLines(snowAge, "Name des Schneealter-Grid fuer ", "Writegrid des Schneealter-Grid fuer ");
  statisticsLine(ageStatistic, "Name der Schneealter-Statistik fuer ");
  statisticsLine(albedoStatistic, "Albedo-Statistik fuer ");
  gridLines(outflow, "Name des Schneeabflussgrids fuer ", "Writegrid Ausfluss fuer ");
  statisticsLine(outflowStatistic, "Name der Schneeausflussstatistik fuer ");
  gridLines(meltOnly, "Name des Schneeabflussgrids fuer ", "Writegrid Ausfluss fuer ");
  statisticsLine(meltOnlyStatistic, "Name der Schneeausflussstatistik fuer ");
  gridLines(solid, "Name des SSNOWgrids  fuer ", "Writegrid Ausfluss fuer ");
  gridLines(liquid, "Name des SLIQgrids   fuer ", "Writegrid Ausfluss fuer ");
  statisticsLine(storageStatistic, "Name des Schneespeichergrids fuer ");
  gridLines(total, "name of the SSTOgrid for ", "Writegrid snow storage solid and liquid for ");
  ReadValue(f, "%d", &readGridFlag, "Einleseparameter fuer Speichergrids fuer ", Bounds::any().atLeast(0).atMost(1));
  controlFile = nullptr;
  if (std::fclose(f) != 0) {
    console() << "Fehler beim schliessen " << controlFilePath << "\n";
    throwCode(kErrClose);
  }
}

void schneemodellklasse::readGlacierSection() {
  const auto n = static_cast<std::size_t>(zoneCount) + 1;
  for (auto* v : {&Qice_els, &Qfirn_els, &Qsnow_els, &glacierInflowIce, &glacierInflowFirn, &glacierInflowSnow})
    v->assign(n, 0.0f);
  controlFile = std::fopen(controlFilePath.c_str(), "r");
  if (controlFile == nullptr) {
    console() << "error opening " << controlFilePath << "\n";
    throwCode(kErrOpen);
  }
  SeekSection("[ice_firn]", true);
  std::FILE* f = controlFile;
  ReadOption(f, optionOf(options(), "glacier method"), &glacierMethod, "Glacier-Method for ");
  const Bounds factor = Bounds::nonNegative();
  ReadValue(f, "%f", &DDFice, "DDFice  for ", factor);
  ReadValue(f, "%f", &DDFfirn, "DDFfirn for ", factor);
  ReadValue(f, "%f", &DDFsnow, "DDFsnow for ", factor);
  ReadValue(f, "%f", &MF, "MF  for ", factor);
  ReadValue(f, "%f", &Aice_min, "Aice_min for ", factor);
  ReadValue(f, "%f", &Aice_max, "Aice_max for ", factor);
  ReadValue(f, "%f", &Asnow_min, "Asnow_min for ", factor);
  ReadValue(f, "%f", &Asnow_max, "Asnow_max for ", factor);
  // Storage constants [steps]: a store keeps exp(-1/k) of its outflow, which grows without bound below 0.
  ReadValue(f, "%f", &kice_els, "kice_els for ", Bounds::positive());
  ReadValue(f, "%f", &kfirn_els, "kfirn_els ", Bounds::positive());
  ReadValue(f, "%f", &ksnow_els, "ksnow_els for ", Bounds::positive());
  float start = 0.0f;
  ReadValue(f, "%f", &start, "initial Qice_els for ", Bounds::nonNegative());
  if (n > 1) Qice_els[1] = start;
  ReadValue(f, "%f", &start, "initial Qfirn_els ", Bounds::nonNegative());
  if (n > 1) Qfirn_els[1] = start;
  ReadValue(f, "%f", &start, "initial Qsnow_els for ", Bounds::nonNegative());
  if (n > 1) Qsnow_els[1] = start;
  for (std::size_t k = 2; k < n; ++k) {
    Qice_els[k] = Qice_els[1];
    Qfirn_els[k] = Qfirn_els[1];
    Qsnow_els[k] = Qsnow_els[1];
  }
  auto statisticsLine = [&](ModuleStatistic& s, const char* description) {
    ReadWordAndCode(f, s.fileName, s.statcode, description);
  };
  ReadWordValue(f, meltFirn.fileName, "name of the firn grid for ");
  ReadValue(f, "%d", &meltFirn.writeCode, "write code for firn grid for ");
  statisticsLine(firnStatistic, "name of the qfirn-statistic-file for ");
  ReadWordValue(f, meltIce.fileName, "name of the ice grid for ");
  ReadValue(f, "%d", &meltIce.writeCode, "write code for ice grid for ");
  statisticsLine(iceStatistic, "name of the qice-statistic-file for ");
  statisticsLine(glacierTotalStatistic, "name of the qglac-statistic-file for ");
  controlFile = nullptr;
  if (std::fclose(f) != 0) {
    console() << "Fehler beim schliessen " << controlFilePath << "\n";
    throwCode(kErrClose);
  }
  makeStatistic(firnStatistic, "glacier_melt_from_firn_areas__", 4);
  makeStatistic(iceStatistic, "glacier_melt_from_ice_areas__", 4);
  makeStatistic(glacierTotalStatistic, "glacier_melt_total(firn+ice)__", 4);
  if (glacierMethod == 2) globalRadiationGrid = RequiredPoolGrid("global_radiation", surface_inputs::globalRadiation());
  glacierSubbasin.assign(n, 0);
  for (int r = 1; r <= nrows; ++r) {
    const ColumnRange range = validColumnRange[r];
    for (int c = range.first; c >= 1 && c <= range.last; ++c) {
      const float zone = (*zoneGrid)[r][c];
      if (!(zone > nodata) || !isGlacierCode((*glacierGrid)[r][c])) continue;
      const int code = static_cast<int>(zone);
      if (code >= 0 && code <= maxZoneCode) glacierSubbasin[static_cast<std::size_t>(zoneCodeIndex[code])] = 1;
    }
  }
}

// The cells whose melt feeds the glacier storages: glacier codes 1 and 2 in the model area.
void schneemodellklasse::prepareGlacierZones() {
  glacierZones_ = FloatMatrix::allocate(console(), nrows, ncols, "row too long for the glacier cells\n");
  for (int r = 1; r <= nrows; ++r)
    for (int c = 1; c <= ncols; ++c) {
      const float g = (*glacierGrid)[r][c];
      glacierZones_[r][c] = isGlacierCode(g) ? (*zoneGrid)[r][c] : nodata;
    }
  glacierRowSums_.prepare(glacierZones_, nodata, validColumnRange, nrows, zoneCodeIndex, maxZoneCode);
}

void schneemodellklasse::findInputGrids() {
  namespace in = surface_inputs;
  if (meltMethod > 3) vapourPressureGrid = RequiredPoolGrid("vapor_pressure", in::vapourPressure());
  if (meltMethod > 1) windSpeedGrid = RequiredPoolGrid("wind_speed", in::windSpeed());
  temperatureGrid =
      (*gridPool)[RequireAnyOfThreeGrids("corr_temperature", "temperature", "temperature", in::airTemperature())].grid;
  precipitationGrid = RequiredPoolGrid("precipitation", in::precipitation());
  nightTemperatureGrid = timeInterval > kSnowDayNightStep ? RequiredPoolGrid("temperature_night", in::airTemperature())
                                                          : temperatureGrid;
}

// ---- grids and statistics ----

void schneemodellklasse::initialiseOwnGrid(SnowGrid& g, const char* name, bool fromFile) {
  if (fromFile) {
    // Stores, rates, days and ages of a run before: a value in every model cell, none below 0.
    ReadDeclaredGrid(g.fileName, g.grid, 0, true, true, name, Holds::values().atLeast(0.0), "from the state");
    return;
  }
  g.grid = FloatMatrix::allocate(console(), nrows, ncols, "row too long for the snow model\n");
  for (int r = 1; r <= nrows; ++r) {
    const ColumnRange range = validColumnRange[r];
    for (int c = range.first; c >= 1 && c <= range.last; ++c)
      g.grid[r][c] = (*zoneGrid)[r][c] == nodata ? nodata : 0.0f;
  }
}

void schneemodellklasse::registerGrids() {
  struct Entry {
    SnowGrid* grid;
    const char* name;
    bool stateGrid;
  };
  const Entry entries[] = {{&solid, "snowstorage_solid", true},     {&liquid, "snowstorage_liquid", true},
                           {&total, "snow_storage_total", true},    {&daysSnow, "days_snow", true},
                           {&snowAge, "snow_age", true},            {&snowRate, "snow_rate", true},
                           {&rainRate, "rain_rate", true},          {&outflow, "snowcover_outflow", false},
                           {&meltOnly, "melt_from_snowcover", false}, {&meltFirn, "melt_from_firn", false},
                           {&meltIce, "melt_from_ice", false}};
  if (gridPool->firstFreeEntry() == 0) {
    console() << "kein freies Grid mehr, gridmaxanzahl hoeher als " << kGridPoolFullIndex << " setzen!\n";
    throwCode(kErrPoolFull);
  }
  for (const Entry& e : entries) {
    if (!hasGlaciers && (e.grid == &meltFirn || e.grid == &meltIce)) continue;
    initialiseOwnGrid(*e.grid, e.name, e.stateGrid && readGridFlag == 1);
    // Each grid takes a free entry of its own, so no neighbour's entry is overwritten.
    e.grid->entry = RegisterGridInNextFreeEntry(e.grid->fileName, &e.grid->grid, nullptr, 0, e.name, e.grid->writeCode);
  }
}

// ---- hand-overs, lakes, tracers ----

void schneemodellklasse::SetQg(DischargeTable* table) {
  if (!active) return;
  Qg = table;
  // Without a runoff table the glacier storages still run, but their outflow reaches no river.
  if (Qg == nullptr && hasGlaciers && !noRunoffTableWarned_) {
    noRunoffTableWarned_ = true;
    console() << "WARNING --> " << objectName
              << ": the grid ice_firn asks for glacier runoff, but there is no runoff table to take it (the "
                 "unsaturated zone is switched off); the glacier storages run without reaching the rivers.\n";
  }
}

void schneemodellklasse::ReadLakeParameters(const std::string& sectionName) {
  const LakeSettings s = readLakeSection(*this, sectionName, LakeSectionRequest{});
  lakeModelActive = s.active;
  if (s.active == 0) return;
  lakeCodesGrid = (*gridPool)[FindGrid("lake_codes", surface_inputs::lakeCodes())].grid;
  pondingGrid = requirePondingGrid(*this);
}

void schneemodellklasse::InitTracers(int& err, int count, const TracerInfo* table, StatisticsRegistry* registry,
                                     int capacity) {
  if (!active) return;
  teilmodellklasse::InitTracers(err, count, table, registry, capacity);
  if (err != 0) throwCode(err);
  for (int k = 1; k <= tracerCount; ++k) {
    char irrigation[64], input[64];
    std::snprintf(irrigation, sizeof irrigation, "concflux_tracer_%1d_%s", k, "irrigation");
    std::snprintf(input, sizeof input, "concflux_tracer_%1d_%s", k, "input");
    tracerBlocks[static_cast<std::size_t>(k)].inputConcFluxGrid =
        (*gridPool)[RequireAnyOfThreeGrids(irrigation, input, input, surface_inputs::concentration())].grid;
  }
  if (!hasGlaciers || tracerCount < 1) return;
  firnFromCover_ = FloatMatrix::allocate(console(), nrows, ncols, "row too long for the glacier tracers\n");
  const std::vector<float> noTracer(static_cast<std::size_t>(zoneCount) + 1, 0.0f);
  const std::vector<double> noMass(noTracer.size(), 0.0);
  for (auto* v : {&iceTracer, &firnTracer, &snowTracer}) v->assign(static_cast<std::size_t>(tracerCount) + 1, noTracer);
  for (auto* v : {&firnMassIn_, &snowMassIn_, &glacierDecayed}) v->assign(static_cast<std::size_t>(tracerCount) + 1, noMass);
}

void schneemodellklasse::ReleaseTracers() {
  if (!active) return;
  teilmodellklasse::ReleaseTracers();
  FreeMatrix(firnFromCover_);
  for (auto* v : {&iceTracer, &firnTracer, &snowTracer}) v->clear();
  for (auto* v : {&firnMassIn_, &snowMassIn_, &glacierDecayed}) v->clear();
}

void schneemodellklasse::FlushBuffers() {
  if (!active) return;
  for (ModuleStatistic* s : {&outflowStatistic, &meltOnlyStatistic, &storageStatistic, &daysStatistic, &ageStatistic,
                           &snowStatistic, &rainStatistic, &albedoStatistic})
    s->flush();
  if (hasGlaciers)
    for (ModuleStatistic* s : {&firnStatistic, &iceStatistic, &glacierTotalStatistic}) s->flush();
  for (int k = 1; k <= tracerCount && static_cast<std::size_t>(k) < tracerBlocks.size(); ++k)
    if (tracerBlocks[static_cast<std::size_t>(k)].concentrationStatistics)
      tracerBlocks[static_cast<std::size_t>(k)].concentrationStatistics->WriteBufferedRows();
}

void schneemodellklasse::releaseGrid(SnowGrid& g) {
  if (g.entry > 0) {
    FreeMatrix(g.grid);
    ReleaseGrid(g.entry);
    g.entry = 0;
  }
}

void schneemodellklasse::ReleaseMemory() {
  if (active > 0) {
    for (ModuleStatistic* s : {&outflowStatistic, &meltOnlyStatistic, &storageStatistic, &daysStatistic,
                             &ageStatistic, &snowStatistic, &rainStatistic, &albedoStatistic, &firnStatistic,
                             &iceStatistic, &glacierTotalStatistic})
      s->release();
    for (SnowGrid* g : {&solid, &daysSnow, &snowAge, &snowRate, &rainRate, &liquid, &total, &outflow, &meltOnly,
                        &meltFirn, &meltIce})
      releaseGrid(*g);
    landuseGrids.clear();
  }
  modelobject::ReleaseMemory();
}

}  // namespace tarnu
