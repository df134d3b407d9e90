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
  // Numbers above 4 return without a message, so a 7 is accepted and findInputGrids then asks for
  // the same grids as for 4. A 0 or a negative number goes on to the message and the throw.
  if (std::stoi(value) > 4) return;
  reader.console() << "error in " << reader.objectName << ": melt method " << value
                   << " is not known; it must be 1 (temperature index), 2 (with wind), 3 (radiation index and rain on "
                      "snow) or 4 (as 3 with the measured vapour pressure)\n";
  throwCode(kErrSnowMethod);
}

// No value gets past this function, unlike refuseMeltMethod, which lets large numbers through. The
// later test for glacier radiation compares with exactly 2, so another number would not act as
// method 2.
[[noreturn]] void refuseGlacierMethod(const modelobject& reader, const std::string&) {
  reader.console() << "error: method for glacier melt must be 1 (t-index)\n or 2 (t-index with correction by radiation)\n";
  throwCode(kErrSnowMethod);
}

}  // namespace

const OptionTable& schneemodellklasse::options() {
  using R = OptionDeclaration::Refusal;
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid. The section readers look an entry up by its text, "melt method" or "glacier method";
  // renaming one here means renaming it there too.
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

// The order of the set-up matters. The section supplies the melt method, the state flag and the
// file names; the glacier grid then decides hasGlaciers; only after that can findInputGrids and
// registerGrids know which grids to ask for and which to create. The zone sums come last, since
// the glacier zones need the glacier grid.
schneemodellklasse::schneemodellklasse(const ModuleContext& ctx) : teilmodellklasse(ctx) {
  // Both members are stored before the guarded block, because makeStatistic passes them on for
  // each statistic created inside it.
  statisticsRegistry = ctx.statisticsRegistry;
  statisticsCapacity = ctx.statisticsCapacity;
  guardConstruction(*ctx.err, console(), [&] {
    ReadSectionHead(options());
    // An inactive module stops here with its input pointers still null and no grid of its own
    // registered. That is why the other methods test active before they touch grids, statistics or
    // tracers.
    if (active == 0) return;
    console() << buildLine("snowmod");
    // The elevation is taken from the fixed pool index 2, not searched by name. It may be absent:
    // the pointer then stays null and the grid is not declared as an input.
    elevationGrid = gridPool != nullptr ? (*gridPool)[2].grid : nullptr;
    if (elevationGrid != nullptr) DeclareGrid(2, surface_inputs::elevation());
    landuseLayerCount = landuseLayerCountOf(multilayerTable);
    // Has to precede the makeStatistic calls, as it fills the file name and the statistics code of
    // the objects they receive.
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
    // One element more than there are layers, so that the layer number is the index. Three layers
    // give four elements: element 0 stays null and 1 to 3 hold "landuse1" to "landuse3".
    landuseGrids.assign(static_cast<std::size_t>(landuseLayerCount) + 1, nullptr);
    for (int k = 1; k <= landuseLayerCount; ++k) {
      char name[32];
      std::snprintf(name, sizeof name, "landuse%d", k);
      landuseGrids[static_cast<std::size_t>(k)] = RequiredPoolGrid(name, surface_inputs::landuseIndex(k));
    }
    // This grid is optional: a result of 0 or less simply means a run without glaciers, and
    // "[ice_firn]" is then not read. When it exists, glacierGrid must be set before
    // readGlacierSection, which scans it for the sub-basins that contain glacier cells.
    const int glacier = FindGrid("ice_firn", surface_inputs::glacierCodes());
    if (glacier > 0) {
      glacierGrid = (*gridPool)[glacier].grid;
      hasGlaciers = true;
      readGlacierSection();
    }
    findInputGrids();
    registerGrids();
    // The rain/snow threshold may not lie below the melt threshold. It is raised and the run goes
    // on with a warning: T0R = -0.5 with T0 = 0.3 becomes T0R = 0.3. Equal values pass silently.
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

namespace {

constexpr std::string_view kSection = "[snow_model]";
constexpr std::string_view kGlacier = "[ice_firn]";
using P = ValuePlace;
// Thresholds in the range of an air temperature [degC]; factors and capacities of 0 or more.
constexpr Bounds kTemperature = Bounds::any().atLeast(-100.0).atMost(100.0);
constexpr Bounds kFactor = Bounds::nonNegative();

// Lines 1 and 2 of "[snow_model]" are every section's head; "[ice_firn]" has none.
// The output codes are named here by their grid: their messages name each
// line by its own description. Storage constants [steps]: a store keeps
// exp(-1/k) of its outflow, which grows without bound below 0.
constexpr ValueDeclaration kValues[] = {
    {kSection, "Methode fuer ", "the melt method", "-", Bounds::any(), false, P::at(3), {}, kOptionOfTheTable},
    {kSection, "transzone fuer ", "the half width of the rain/snow band", "K", Bounds::nonNegative(), true, P::at(4), {}, {}},
    {kSection, "T0R fuer ", "the threshold of rain and snow", "degC", kTemperature, true, P::at(5), {}, {}},
    {kSection, "T0 fuer ", "the threshold of melt", "degC", kTemperature, true, P::at(6), {}, {}},
    {kSection, "CWH fuer ", "the water the cover holds, a share of its solid store", "-", Bounds::share(), true, P::at(7), {}, {}},
    {kSection, "CRFR fuer ", "the refreezing coefficient", "-", Bounds::nonNegative(), true, P::at(8), {}, {}},
    {kSection, "C0 fuer ", "the degree-day factor", "mm/(K d)", Bounds::nonNegative(), true, P::at(9), {}, {}},
    {kSection, "C1 fuer ", "the degree-day factor without wind", "mm/(K d)", Bounds::nonNegative(), true, P::at(10), {}, {}},
    {kSection, "C2 fuer ", "the rise of the degree-day factor with the wind", "mm/(K d) per m/s", Bounds::nonNegative(), true, P::at(11), {}, {}},
    {kSection, "z0 fuer ", "the roughness length", "m", Bounds::nonNegative(), true, P::at(12), {}, {}},
    {kSection, "RMFMIN fuer ", "the radiation melt factor in December", "mm/(K d)", Bounds::nonNegative(), true, P::at(13), {}, {}},
    {kSection, "RMFMAX fuer ", "the radiation melt factor in June", "mm/(K d)", Bounds::nonNegative(), true, P::at(14), {}, {}},
    {kSection, "ALBsnow_min fuer ", "the albedo of old snow", "-", Bounds::share(), true, P::at(15), {}, {}},
    {kSection, "ALBsnow_max fuer ", "the albedo of fresh snow", "-", Bounds::share(), true, P::at(16), {}, {}},
    {kSection, "write code of the rain grid", "the write code of the rain grid", "-", Bounds::any().wholeNumbers(), false, P::at(18, 1), {}, kTakenWriteCode},
    {kSection, "statistics code of the rain", "the statistics code of the rain", "-", Bounds::any().wholeNumbers(), false, P::at(19, 2), {}, kTakenStatisticsCode},
    {kSection, "write code of the snowfall grid", "the write code of the snowfall grid", "-", Bounds::any().wholeNumbers(), false, P::at(21, 1), {}, kTakenWriteCode},
    {kSection, "statistics code of the snowfall", "the statistics code of the snowfall", "-", Bounds::any().wholeNumbers(), false, P::at(22, 2), {}, kTakenStatisticsCode},
    {kSection, "write code of the snow-covered days grid", "the write code of the snow-covered days grid", "-", Bounds::any().wholeNumbers(), false, P::at(24, 1), {}, kTakenWriteCode},
    {kSection, "statistics code of the snow-covered days", "the statistics code of the snow-covered days", "-", Bounds::any().wholeNumbers(), false, P::at(25, 2), {}, kTakenStatisticsCode},
    {kSection, "write code of the snow age grid", "the write code of the snow age grid", "-", Bounds::any().wholeNumbers(), false, P::at(27, 1), {}, kTakenWriteCode},
    {kSection, "statistics code of the snow age", "the statistics code of the snow age", "-", Bounds::any().wholeNumbers(), false, P::at(28, 2), {}, kTakenStatisticsCode},
    {kSection, "statistics code of the albedo", "the statistics code of the albedo", "-", Bounds::any().wholeNumbers(), false, P::at(29, 2), {}, kTakenStatisticsCode},
    {kSection, "write code of the outflow grid", "the write code of the outflow grid", "-", Bounds::any().wholeNumbers(), false, P::at(31, 1), {}, kTakenWriteCode},
    {kSection, "statistics code of the outflow", "the statistics code of the outflow", "-", Bounds::any().wholeNumbers(), false, P::at(32, 2), {}, kTakenStatisticsCode},
    {kSection, "write code of the melt grid", "the write code of the melt grid", "-", Bounds::any().wholeNumbers(), false, P::at(34, 1), {}, kTakenWriteCode},
    {kSection, "statistics code of the melt", "the statistics code of the melt", "-", Bounds::any().wholeNumbers(), false, P::at(35, 2), {}, kTakenStatisticsCode},
    {kSection, "write code of the solid store grid", "the write code of the solid store grid", "-", Bounds::any().wholeNumbers(), false, P::at(37, 1), {}, kTakenWriteCode},
    {kSection, "write code of the liquid store grid", "the write code of the liquid store grid", "-", Bounds::any().wholeNumbers(), false, P::at(39, 1), {}, kTakenWriteCode},
    {kSection, "statistics code of the snow store", "the statistics code of the snow store", "-", Bounds::any().wholeNumbers(), false, P::at(40, 2), {}, kTakenStatisticsCode},
    {kSection, "write code of the whole store grid", "the write code of the whole store grid", "-", Bounds::any().wholeNumbers(), false, P::at(42, 1), {}, kTakenWriteCode},
    {kSection, "Einleseparameter fuer Speichergrids fuer ", "whether the stores start from grids", "-", Bounds::any().atLeast(0).atMost(1), true, P::at(43), "0: they start empty", {}},
    {kGlacier, "Glacier-Method for ", "the glacier method", "-", Bounds::any(), false, P::at(1), {}, kOptionOfTheTable},
    {kGlacier, "DDFice  for ", "the degree-day factor of ice", "mm/(K d)", kFactor, true, P::at(2), {}, {}},
    {kGlacier, "DDFfirn for ", "the degree-day factor of firn", "mm/(K d)", kFactor, true, P::at(3), {}, {}},
    {kGlacier, "DDFsnow for ", "the degree-day factor of snow on the glacier", "mm/(K d)", kFactor, true, P::at(4), {}, {}},
    {kGlacier, "MF  for ", "the melt factor", "mm/(K d)", kFactor, true, P::at(5), {}, {}},
    {kGlacier, "Aice_min for ", "the least radiation factor of ice", "-", kFactor, true, P::at(6), {}, {}},
    {kGlacier, "Aice_max for ", "the highest radiation factor of ice", "-", kFactor, true, P::at(7), {}, {}},
    {kGlacier, "Asnow_min for ", "the least radiation factor of snow", "-", kFactor, true, P::at(8), {}, {}},
    {kGlacier, "Asnow_max for ", "the highest radiation factor of snow", "-", kFactor, true, P::at(9), {}, {}},
    {kGlacier, "kice_els for ", "the storage constant of the ice melt", "steps", Bounds::positive(), true, P::at(10), {}, {}},
    {kGlacier, "kfirn_els ", "the storage constant of the firn melt", "steps", Bounds::positive(), true, P::at(11), {}, {}},
    {kGlacier, "ksnow_els for ", "the storage constant of the snow melt", "steps", Bounds::positive(), true, P::at(12), {}, {}},
    {kGlacier, "initial Qice_els for ", "the initial outflow of the ice store", "mm/step", Bounds::nonNegative(), true, P::at(13), {}, {}},
    {kGlacier, "initial Qfirn_els ", "the initial outflow of the firn store", "mm/step", Bounds::nonNegative(), true, P::at(14), {}, {}},
    {kGlacier, "initial Qsnow_els for ", "the initial outflow of the snow store", "mm/step", Bounds::nonNegative(), true, P::at(15), {}, {}},
    {kGlacier, "write code for firn grid for ", "the write code of a glacier output", "-", Bounds::any().wholeNumbers(), false, P::at(17, 1), {}, kTakenWriteCode},
    {kGlacier, "name of the qfirn-statistic-file for ", "the statistics code of a glacier output", "-", Bounds::any().wholeNumbers(), false, P::at(18, 2), {}, kTakenStatisticsCode},
    {kGlacier, "write code for ice grid for ", "the write code of a glacier output", "-", Bounds::any().wholeNumbers(), false, P::at(20, 1), {}, kTakenWriteCode},
    {kGlacier, "name of the qice-statistic-file for ", "the statistics code of a glacier output", "-", Bounds::any().wholeNumbers(), false, P::at(21, 2), {}, kTakenStatisticsCode},
    {kGlacier, "name of the qglac-statistic-file for ", "the statistics code of a glacier output", "-", Bounds::any().wholeNumbers(), false, P::at(22, 2), {}, kTakenStatisticsCode},
};

// Callers must pass the key in the table's own spelling, blanks included: "DDFice  for " has two
// blanks in the middle and "kfirn_els " lacks the "for".
const ValueDeclaration& declared(std::string_view section, std::string_view key) {
  return valueOf(kValues, section, key);
}

}  // namespace

const DeclarationTable& schneemodellklasse::declarations() {
  // The table refers to kValues, which has static storage, so it can be handed out by reference
  // for the whole run.
  static const DeclarationTable table{"snow_model", kValues};
  return table;
}


void schneemodellklasse::readSnowSection() {
  std::FILE* f = controlFile;
  // A statistics line carries two items, the file name and then the code, which is why kValues
  // places such codes at item 2 of their line.
  auto statisticsLine = [&](ModuleStatistic& s, const char* description) {
    ReadWordAndCode(f, s.fileName, s.statcode, description);
  };
  auto gridLines = [&](SnowGrid& g, const char* nameDescription, const char* codeDescription) {
    ReadWordValue(f, g.fileName, nameDescription);
    ReadValue(f, "%d", &g.writeCode, codeDescription);
  };
  const auto key = [](std::string_view k) { return std::string(declared(kSection, k).key); };
  // The melt method goes through the option table instead of plain ReadValue, so a number the
  // table does not list can reach refuseMeltMethod.
  ReadOption(f, optionOf(options(), "melt method"), &meltMethod, key("Methode fuer "));
  ReadValue(f, "%f", &transzone, declared(kSection, "transzone fuer "));
  ReadValue(f, "%f", &T0R, declared(kSection, "T0R fuer "));
  ReadValue(f, "%f", &T0, declared(kSection, "T0 fuer "));
  ReadValue(f, "%f", &CWH, declared(kSection, "CWH fuer "));
  ReadValue(f, "%f", &CRFR, declared(kSection, "CRFR fuer "));
  ReadValue(f, "%f", &C0, declared(kSection, "C0 fuer "));
  ReadValue(f, "%f", &C1, declared(kSection, "C1 fuer "));
  ReadValue(f, "%f", &C2, declared(kSection, "C2 fuer "));
  ReadValue(f, "%f", &z0, declared(kSection, "z0 fuer "));
  ReadValue(f, "%f", &RMFMIN, declared(kSection, "RMFMIN fuer "));
  ReadValue(f, "%f", &RMFMAX, declared(kSection, "RMFMAX fuer "));
  ReadValue(f, "%f", &ALBsnow_min, declared(kSection, "ALBsnow_min fuer "));
  ReadValue(f, "%f", &ALBsnow_max, declared(kSection, "ALBsnow_max fuer "));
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
  // The last value of the section. A 1 makes registerGrids read the state grids from the files
  // named above; a 0 lets them start empty.
  ReadValue(f, "%d", &readGridFlag, declared(kSection, "Einleseparameter fuer Speichergrids fuer "));
  // The member is cleared before the file is closed, so that even if the close fails and throws,
  // no later code finds a pointer to a closed file. The local f is the one handle left.
  controlFile = nullptr;
  if (std::fclose(f) != 0) {
    console() << "Fehler beim schliessen " << controlFilePath << "\n";
    throwCode(kErrClose);
  }
}

void schneemodellklasse::readGlacierSection() {
  // Room for index 0 as well as sub-basins 1 to zoneCount. The loops below start at 1, so the
  // initial outflow at index 0 stays 0.
  const auto n = static_cast<std::size_t>(zoneCount) + 1;
  for (auto* v : {&Qice_els, &Qfirn_els, &Qsnow_els, &glacierInflowIce, &glacierInflowFirn, &glacierInflowSnow})
    v->assign(n, 0.0f);
  // readSnowSection has closed the control file and cleared the member, so it is opened afresh
  // here. SeekSection takes no file argument, hence the member has to be set before that call.
  controlFile = std::fopen(controlFilePath.c_str(), "r");
  if (controlFile == nullptr) {
    console() << "error opening " << controlFilePath << "\n";
    throwCode(kErrOpen);
  }
  SeekSection("[ice_firn]", true);
  std::FILE* f = controlFile;
  ReadOption(f, optionOf(options(), "glacier method"), &glacierMethod,
             std::string(declared(kGlacier, "Glacier-Method for ").key));
  ReadValue(f, "%f", &DDFice, declared(kGlacier, "DDFice  for "));
  ReadValue(f, "%f", &DDFfirn, declared(kGlacier, "DDFfirn for "));
  ReadValue(f, "%f", &DDFsnow, declared(kGlacier, "DDFsnow for "));
  ReadValue(f, "%f", &MF, declared(kGlacier, "MF  for "));
  ReadValue(f, "%f", &Aice_min, declared(kGlacier, "Aice_min for "));
  ReadValue(f, "%f", &Aice_max, declared(kGlacier, "Aice_max for "));
  ReadValue(f, "%f", &Asnow_min, declared(kGlacier, "Asnow_min for "));
  ReadValue(f, "%f", &Asnow_max, declared(kGlacier, "Asnow_max for "));
  ReadValue(f, "%f", &kice_els, declared(kGlacier, "kice_els for "));
  ReadValue(f, "%f", &kfirn_els, declared(kGlacier, "kfirn_els "));
  ReadValue(f, "%f", &ksnow_els, declared(kGlacier, "ksnow_els for "));
  float start = 0.0f;
  ReadValue(f, "%f", &start, declared(kGlacier, "initial Qice_els for "));
  // The value is read even if there is no sub-basin, so that the following reads stay on their
  // lines; only the storing is skipped, because element 1 would not exist.
  if (n > 1) Qice_els[1] = start;
  ReadValue(f, "%f", &start, declared(kGlacier, "initial Qfirn_els "));
  if (n > 1) Qfirn_els[1] = start;
  ReadValue(f, "%f", &start, declared(kGlacier, "initial Qsnow_els for "));
  if (n > 1) Qsnow_els[1] = start;
  // The section gives one initial outflow per storage, and all sub-basins start with it. With
  // three sub-basins and 0.1 for the ice, Qice_els becomes 0, 0.1, 0.1, 0.1. Values per sub-basin
  // can come later from ReadStateBlock.
  for (std::size_t k = 2; k < n; ++k) {
    Qice_els[k] = Qice_els[1];
    Qfirn_els[k] = Qfirn_els[1];
    Qsnow_els[k] = Qsnow_els[1];
  }
  auto statisticsLine = [&](ModuleStatistic& s, const char* description) {
    ReadWordAndCode(f, s.fileName, s.statcode, description);
  };
  ReadWordValue(f, meltFirn.fileName, "name of the firn grid for ");
  ReadValue(f, "%d", &meltFirn.writeCode, declared(kGlacier, "write code for firn grid for "));
  // data() serves as a C string here only because the keys in kValues are string literals and so
  // end in a null character. A key cut out of a longer string would break this.
  statisticsLine(firnStatistic, declared(kGlacier, "name of the qfirn-statistic-file for ").key.data());
  ReadWordValue(f, meltIce.fileName, "name of the ice grid for ");
  ReadValue(f, "%d", &meltIce.writeCode, declared(kGlacier, "write code for ice grid for "));
  statisticsLine(iceStatistic, declared(kGlacier, "name of the qice-statistic-file for ").key.data());
  statisticsLine(glacierTotalStatistic, declared(kGlacier, "name of the qglac-statistic-file for ").key.data());
  controlFile = nullptr;
  if (std::fclose(f) != 0) {
    console() << "Fehler beim schliessen " << controlFilePath << "\n";
    throwCode(kErrClose);
  }
  // Created only now, after their file names and codes have been read, and only in a run with
  // glaciers. FlushBuffers therefore tests hasGlaciers before it writes them.
  makeStatistic(firnStatistic, "glacier_melt_from_firn_areas__", 4);
  makeStatistic(iceStatistic, "glacier_melt_from_ice_areas__", 4);
  makeStatistic(glacierTotalStatistic, "glacier_melt_total(firn+ice)__", 4);
  // Only method 2 corrects the melt by radiation, so a run with method 1 needs no radiation grid.
  if (glacierMethod == 2) globalRadiationGrid = RequiredPoolGrid("global_radiation", surface_inputs::globalRadiation());
  glacierSubbasin.assign(n, 0);
  // Marks the sub-basins that hold at least one glacier cell. The result is a flag, not a count: a
  // second glacier cell in the same sub-basin sets the same 1 again.
  for (int r = 1; r <= nrows; ++r) {
    const ColumnRange range = validColumnRange[r];
    // A row whose range starts at 0 is skipped entirely by the test c >= 1, so an empty row needs
    // no separate treatment.
    for (int c = range.first; c >= 1 && c <= range.last; ++c) {
      const float zone = (*zoneGrid)[r][c];
      // Written as a negated comparison, so a zone that is not a number is skipped along with
      // no-data. Without this test such a value would reach the cast to int below.
      if (!(zone > nodata) || !isGlacierCode((*glacierGrid)[r][c])) continue;
      const int code = static_cast<int>(zone);
      // The code is checked against 0 and maxZoneCode before it indexes zoneCodeIndex, which turns
      // the code in the grid into the sub-basin's index. If code 12 has index 3,
      // glacierSubbasin[3] is set.
      if (code >= 0 && code <= maxZoneCode) glacierSubbasin[static_cast<std::size_t>(zoneCodeIndex[code])] = 1;
    }
  }
}

// The cells whose melt feeds the glacier storages: glacier codes 1 and 2 in the model area.
void schneemodellklasse::prepareGlacierZones() {
  glacierZones_ = FloatMatrix::allocate(console(), nrows, ncols, "row too long for the glacier cells\n");
  // Walks the full rectangle, not just the valid columns, so that every element of the new matrix
  // gets a defined value.
  for (int r = 1; r <= nrows; ++r)
    for (int c = 1; c <= ncols; ++c) {
      const float g = (*glacierGrid)[r][c];
      // A glacier cell keeps its zone code and any other cell becomes no-data, which leaves it out
      // of the sums. In zone 5, a cell with glacier code 2 gives 5 and one with code 0 gives
      // no-data.
      glacierZones_[r][c] = isGlacierCode(g) ? (*zoneGrid)[r][c] : nodata;
    }
  // Uses the same code index as rowSums_, so both sets of sums number the sub-basins alike.
  glacierRowSums_.prepare(glacierZones_, nodata, validColumnRange, nrows, zoneCodeIndex, maxZoneCode);
}

void schneemodellklasse::findInputGrids() {
  namespace in = surface_inputs;
  // The tests are thresholds, not equalities: method 1 needs neither grid, 2 and 3 need the wind,
  // and 4 or more need wind and vapour pressure. A grid that is not needed keeps its null pointer.
  if (meltMethod > 3) vapourPressureGrid = RequiredPoolGrid("vapor_pressure", in::vapourPressure());
  if (meltMethod > 1) windSpeedGrid = RequiredPoolGrid("wind_speed", in::windSpeed());
  // The corrected temperature is preferred. The function takes three names and there are only two
  // candidates, so the second is given twice.
  temperatureGrid =
      (*gridPool)[RequireAnyOfThreeGrids("corr_temperature", "temperature", "temperature", in::airTemperature())].grid;
  precipitationGrid = RequiredPoolGrid("precipitation", in::precipitation());
  // Strictly longer than 720 minutes: a daily step of 1440 requires the night grid, while a step
  // of exactly 720 does not. Short steps point to the day's grid, so the night pointer can be used
  // without a null test; temperatureGrid must therefore be set first.
  nightTemperatureGrid = timeInterval > kSnowDayNightStep ? RequiredPoolGrid("temperature_night", in::airTemperature())
                                                          : temperatureGrid;
}

// ---- grids and statistics ----

void schneemodellklasse::initialiseOwnGrid(SnowGrid& g, const char* name, bool fromFile) {
  // A grid read from file already holds its values, so the allocation and the zeroing below are
  // skipped; running them would wipe the stored state.
  if (fromFile) {
    // Stores, rates, days and ages of a run before: a value in every model cell, none below 0.
    ReadDeclaredGrid(g.fileName, g.grid, 0, true, true, name, Holds::values().atLeast(0.0), "from the state");
    return;
  }
  g.grid = FloatMatrix::allocate(console(), nrows, ncols, "row too long for the snow model\n");
  for (int r = 1; r <= nrows; ++r) {
    const ColumnRange range = validColumnRange[r];
    // Within the valid columns a cell without a zone is marked no-data and every other one starts
    // at 0, an empty store.
    for (int c = range.first; c >= 1 && c <= range.last; ++c)
      g.grid[r][c] = (*zoneGrid)[r][c] == nodata ? nodata : 0.0f;
  }
}

void schneemodellklasse::registerGrids() {
  struct Entry {
    SnowGrid* grid;
    const char* name;
    // Whether the grid may continue from an earlier run. Where this is false, as for the outflow
    // and the melt grids, the grid starts at 0 even when the section asks for stores from files.
    bool stateGrid;
  };
  const Entry entries[] = {{&solid, "snowstorage_solid", true},     {&liquid, "snowstorage_liquid", true},
                           {&total, "snow_storage_total", true},    {&daysSnow, "days_snow", true},
                           {&snowAge, "snow_age", true},            {&snowRate, "snow_rate", true},
                           {&rainRate, "rain_rate", true},          {&outflow, "snowcover_outflow", false},
                           {&meltOnly, "melt_from_snowcover", false}, {&meltFirn, "melt_from_firn", false},
                           {&meltIce, "melt_from_ice", false}};
  // Checked before the first own grid is allocated, so a full pool stops the set-up with a message
  // that tells the user which setting to raise.
  if (gridPool->firstFreeEntry() == 0) {
    console() << "kein freies Grid mehr, gridmaxanzahl hoeher als " << kGridPoolFullIndex << " setzen!\n";
    throwCode(kErrPoolFull);
  }
  for (const Entry& e : entries) {
    // Without glaciers the firn and ice melt grids are neither allocated nor registered, leaving
    // nine of the eleven. hasGlaciers must be final by now.
    if (!hasGlaciers && (e.grid == &meltFirn || e.grid == &meltIce)) continue;
    // The grid is filled before it is registered. Registration receives the address of the member
    // itself, so the module has to stay at its place in memory while the entry exists.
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
    // Set as soon as the warning is due, so repeated calls with a null table print it once. A
    // table handed over later is still taken.
    noRunoffTableWarned_ = true;
    console() << "WARNING --> " << objectName
              << ": the grid ice_firn asks for glacier runoff, but there is no runoff table to take it (the "
                 "unsaturated zone is switched off); the glacier storages run without reaching the rivers.\n";
  }
}

void schneemodellklasse::ReadLakeParameters(const std::string& sectionName) {
  const LakeSettings s = readLakeSection(*this, sectionName, LakeSectionRequest{});
  lakeModelActive = s.active;
  // Without lakes the two lake grids stay null, so lakeModelActive has to be tested before either
  // is used. This method does not look at active, so the lake setting is read even when the snow
  // model is off.
  if (s.active == 0) return;
  lakeCodesGrid = (*gridPool)[FindGrid("lake_codes", surface_inputs::lakeCodes())].grid;
  pondingGrid = requirePondingGrid(*this);
}

void schneemodellklasse::InitTracers(int& err, int count, const TracerInfo* table, StatisticsRegistry* registry,
                                     int capacity) {
  if (!active) return;
  teilmodellklasse::InitTracers(err, count, table, registry, capacity);
  // Turns an error reported by the base class into a throw, so that no grids are looked up for
  // tracers whose set-up failed.
  if (err != 0) throwCode(err);
  for (int k = 1; k <= tracerCount; ++k) {
    char irrigation[64], input[64];
    // For tracer 2 this gives "concflux_tracer_2_irrigation", which is tried first, and then
    // "concflux_tracer_2_input". The input name fills the third place as well, since the search
    // wants three names.
    std::snprintf(irrigation, sizeof irrigation, "concflux_tracer_%1d_%s", k, "irrigation");
    std::snprintf(input, sizeof input, "concflux_tracer_%1d_%s", k, "input");
    tracerBlocks[static_cast<std::size_t>(k)].inputConcFluxGrid =
        (*gridPool)[RequireAnyOfThreeGrids(irrigation, input, input, surface_inputs::concentration())].grid;
  }
  // What follows serves the glacier storages alone. Without glaciers the matrix and the vectors
  // stay empty and must not be indexed.
  if (!hasGlaciers || tracerCount < 1) return;
  firnFromCover_ = FloatMatrix::allocate(console(), nrows, ncols, "row too long for the glacier tracers\n");
  // Templates for one tracer, with a zero for each of the sub-basins 0 to N. Two tracers and three
  // sub-basins give three vectors of four elements; the vector at index 0 is spare, as tracers
  // count from 1.
  const std::vector<float> noTracer(static_cast<std::size_t>(zoneCount) + 1, 0.0f);
  const std::vector<double> noMass(noTracer.size(), 0.0);
  for (auto* v : {&iceTracer, &firnTracer, &snowTracer}) v->assign(static_cast<std::size_t>(tracerCount) + 1, noTracer);
  for (auto* v : {&firnMassIn_, &snowMassIn_, &glacierDecayed}) v->assign(static_cast<std::size_t>(tracerCount) + 1, noMass);
}

void schneemodellklasse::ReleaseTracers() {
  if (!active) return;
  // The base class releases its tracer data first, then the module drops its own. The cleared
  // vectors are sized anew by assign if InitTracers runs again.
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
  // The second condition keeps the index inside tracerBlocks if it holds fewer blocks than
  // tracerCount suggests, for instance none. A block without concentration statistics is passed
  // over.
  for (int k = 1; k <= tracerCount && static_cast<std::size_t>(k) < tracerBlocks.size(); ++k)
    if (tracerBlocks[static_cast<std::size_t>(k)].concentrationStatistics)
      tracerBlocks[static_cast<std::size_t>(k)].concentrationStatistics->WriteBufferedRows();
}

void schneemodellklasse::releaseGrid(SnowGrid& g) {
  // Only a grid with a pool entry is released. Setting the entry to 0 afterwards makes a second
  // call do nothing, so the matrix is not freed twice.
  if (g.entry > 0) {
    FreeMatrix(g.grid);
    ReleaseGrid(g.entry);
    g.entry = 0;
  }
}

void schneemodellklasse::ReleaseMemory() {
  // Statistics and grids exist only if the module was active, but the base class release below
  // runs in either case. The glacier grids can be listed without a test of hasGlaciers, because
  // releaseGrid passes over a grid that has no entry.
  if (active > 0) {
    for (ModuleStatistic* s : {&outflowStatistic, &meltOnlyStatistic, &storageStatistic, &daysStatistic,
                             &ageStatistic, &snowStatistic, &rainStatistic, &albedoStatistic, &firnStatistic,
                             &iceStatistic, &glacierTotalStatistic})
      s->release();
    for (SnowGrid* g : {&solid, &daysSnow, &snowAge, &snowRate, &rainRate, &liquid, &total, &outflow, &meltOnly,
                        &meltFirn, &meltIce})
      releaseGrid(*g);
    // Drops only the pointers. The land-use grids belong to the pool and are not freed here.
    landuseGrids.clear();
  }
  modelobject::ReleaseMemory();
}

}  // namespace tarnu
