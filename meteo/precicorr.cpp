// precicorrclass: the section, the inputs it corrects and reads, and the release.
#include "meteo/precicorr.h"

#include <algorithm>
#include <ostream>
#include <tuple>

#include "framework/cfile.h"
#include "framework/errors.h"
#include "meteo/meteoint.h"

namespace tarnu {

namespace {

// Position of the input of that name among names 1..count; 0 when absent.
int inputNamed(const std::vector<std::string>& names, int count, const char* name) {
  // Entry 0 is unused, so a result of 0 can mean absent. The size test stops the scan at the end
  // of the vector even when count is larger, and the first of two equal names wins.
  for (int i = 1; i <= count && static_cast<std::size_t>(i) < names.size(); ++i)
    if (names[static_cast<std::size_t>(i)] == name) return i;
  return 0;
}

// Looks through all files of the input, entry 0 included, and skips empty slots. An absent input
// gives 0, so it adds nothing to the length of scratch.
int largestStationCount(const meteointerpol* m) {
  int n = 0;
  if (m == nullptr) return n;
  for (const auto& f : m->stationFiles)
    if (f) n = std::max(n, f->stationCount);
  return n;
}

}  // namespace

// do_it keeps its default of 0 and no section is read, so CorrectPrecipitation returns at once and
// the empty vectors are not touched.
precicorrclass::precicorrclass(std::ostream& os, const std::string& path) : modelobject(os, path) {
  objectName = "precipitation_correction";
}

precicorrclass::precicorrclass(int& err, std::ostream& os,
                               const std::vector<std::unique_ptr<meteointerpol>>& meteoInputs,
                               const std::vector<std::string>& meteoNames, const std::string& path,
                               int meteoCount, int regions, const LanduseClass* landuse,
                               const MultilayerLanduse* multilayer)
    : modelobject(os, path) {
  // Must be set before construct runs, because readSection builds the section heading from it.
  objectName = "precipitation_correction";
  do_it = 1;
  // At least one region, so that entry 1 of uncorrectedBands exists and the loops over the regions
  // run once even when the caller passes 0.
  regionCount = std::max(1, regions);
  landuseTable = landuse;
  multilayerTable = multilayer;
  guardConstruction(err, os, [&] { construct(meteoInputs, meteoNames, meteoCount); });
}

namespace {

constexpr std::string_view kSection = "[precipitation_correction]";
using P = ValuePlace;

// The factor constant + slope * wind multiplies the measured precipitation:
// a constant above 0 and a slope of 0 or more keep it above 0 at any wind.
constexpr ValueDeclaration kValues[] = {
    {kSection, "do_it fuer ", "whether the station precipitation is corrected", "-", Bounds::any(), false, P::at(1),
     "0: no correction", "read as it stands: 0 switches the correction off"},
    {kSection, "threshold temperature", "the temperature above which precipitation is rain", "degC",
     Bounds::any().atLeast(-100.0).atMost(100.0), true, P::at(2)},
    {kSection, "rain constant", "the correction's constant for rain", "-", Bounds::positive(), true, P::at(3)},
    {kSection, "rain slope", "the correction's rise with the wind for rain", "1/(m/s)", Bounds::nonNegative(), true,
     P::at(4)},
    {kSection, "snow constant", "the correction's constant for snow", "-", Bounds::positive(), true, P::at(5)},
    {kSection, "snow slope", "the correction's rise with the wind for snow", "1/(m/s)", Bounds::nonNegative(), true,
     P::at(6)},
};

const ValueDeclaration& declared(std::string_view key) { return valueOf(kValues, kSection, key); }

}  // namespace

const DeclarationTable& precicorrclass::declarations() {
  static const DeclarationTable table{"precipitation_correction", kValues, false};
  return table;
}

// Reads the six values in the order of their places in kValues; a new value needs its declaration
// and its read at the same position. Failures leave by throwCode.
void precicorrclass::readSection() {
  controlFile = std::fopen(controlFilePath.c_str(), "r");
  if (controlFile == nullptr) {
    console() << "Fehler beim Oeffnen " << controlFilePath << "\n";
    throwCode(kErrOpen);
  }
  // On an error path the base closes the copy.
  SeekSection("[" + objectName + "]", true);
  // Only stores the switch. The five settings after it are read whatever it says, since construct
  // looks at do_it after this method has returned.
  ReadValue(controlFile, "%d", &do_it, declared("do_it fuer "));
  for (auto [target, description, key] :
       {std::tuple{&settings.thresholdTemperature, "Grenztemperatur fuer ", "threshold temperature"},
        {&settings.rainConstant, "Konstante Regen fuer ", "rain constant"},
        {&settings.rainSlope, "Anstieg Regen fuer ", "rain slope"},
        {&settings.snowConstant, "Konstante Schnee fuer ", "snow constant"},
        {&settings.snowSlope, "Anstieg Schnee fuer ", "snow slope"}})
    ReadValue(controlFile, "%lf", target, description, key, declared(key).bounds);
  // The handle is set to null before the result is checked: fclose ends the stream even when it
  // fails, and the base must not close it a second time after the throw.
  const int rc = std::fclose(controlFile);
  controlFile = nullptr;
  if (rc != 0) {
    console() << "Fehler beim schliessen " << controlFilePath << "\n";
    throwCode(kErrClose);
  }
}

void precicorrclass::construct(const std::vector<std::unique_ptr<meteointerpol>>& meteoInputs,
                               const std::vector<std::string>& meteoNames, int meteoCount) {
  readSection();
  // Switched off, the input pointers stay null and the vectors empty; CorrectPrecipitation tests
  // do_it before it uses them.
  if (do_it == 0) return;

  // Turns a position from inputNamed into a pointer that is not owned. Position 0 (name not found)
  // and positions past the end both give null, so the callers need only one test.
  const auto input = [&](int i) { return i > 0 && static_cast<std::size_t>(i) < meteoInputs.size()
                                              ? meteoInputs[static_cast<std::size_t>(i)].get()
                                              : nullptr; };
  precipitationInput = input(inputNamed(meteoNames, meteoCount, "precipitation"));
  // A missing precipitation input is no error: the correction switches itself off and appends a
  // note to the log. Only a log that cannot be opened ends the construction with an error.
  if (precipitationInput == nullptr) {
    do_it = 0;
    FileHandle log("modell.log", "a");
    if (!log) {
      console() << "error opening log-file modell.log\n";
      throwCode(kErrLogFile);
    }
    std::fputs(formatText("Es erfolgt keine Niederschlagskorrektur, da [Niederschlag] in %s nicht gefunden "
                          "wurde!\n\n",
                          controlFilePath.c_str())
                   .c_str(),
               log.get());
    return;
  }
  // Temperature and wind are optional. Without temperature all precipitation counts as rain,
  // without wind the speed is 0; with both absent the factor is simply rainConstant.
  temperatureInput = input(inputNamed(meteoNames, meteoCount, "temperature"));
  windInput = input(inputNamed(meteoNames, meteoCount, "wind_speed"));
  temperatureMissing = temperatureInput == nullptr ? 1 : 0;
  windMissing = windInput == nullptr ? 1 : 0;

  const meteointerpol& p = *precipitationInput;
  precipitationMethod = p.interpolationMethod;
  // Method 2 corrects no stations, but correctRegressions keeps its sample at the grid centre in
  // entry 1 of stationTemperature and stationWind, hence a count of 1. The other methods take the
  // count of the first station file, or 0 without one.
  if (precipitationMethod == 2) correctedStationCount = 1;
  else correctedStationCount = p.stationFiles.empty() || !p.stationFiles[0] ? 0 : p.stationFiles[0]->stationCount;

  // One more than the count because the entries are 1-based: 12 stations need 13 elements.
  const std::size_t n = static_cast<std::size_t>(correctedStationCount) + 1;
  stationTemperature.assign(n, 0.0);
  // The zeros matter: without a wind input correctStations does not fill this array, and the 0.0
  // left here is what makes the wind calm.
  stationWind.assign(n, 0.0);
  // The temperature and wind inputs may have more stations than the precipitation input. With 12,
  // 30 and 20 stations scratch gets 31 elements; sized by the 12 alone, the temperature
  // interpolation would write past its end.
  const int largest = std::max({correctedStationCount, largestStationCount(temperatureInput),
                                largestStationCount(windInput)});
  scratch.assign(static_cast<std::size_t>(largest) + 1, 0.0);
  uncorrectedValues.assign(n, 0.0);
  uncorrectedBands.assign(static_cast<std::size_t>(regionCount) + 1, RegressionParameters{});
}

// Drops only the arrays this class owns; the three inputs belong to the caller. do_it and
// correctedStationCount are not reset here, so no correction may be run afterwards.
void precicorrclass::ReleaseMemory() {
  stationTemperature.clear();
  stationWind.clear();
  scratch.clear();
  uncorrectedValues.clear();
  uncorrectedBands.clear();
  modelobject::ReleaseMemory();
}

}  // namespace tarnu
