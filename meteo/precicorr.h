// precicorrclass: correction of measured precipitation for wind and
// temperature, applied to the current record of the input "precipitation"
// before it is interpolated: per station (every method but 2), or to the
// elevation regression (methods 2 and 3) by refitting its bands.
// Section "[precipitation_correction]": do_it, threshold temperature [degC],
//   rain constant [-] and slope [1/(m/s)], snow constant [-] and slope [1/(m/s)].
// Reads the inputs "precipitation", "temperature" [degC] and "wind_speed" [m/s].
//
// Every call starts from the uncorrected values of the record, so calling it
// twice on the same record does not correct twice.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "framework/modelobject.h"
#include "meteo/interpolation_kernels.h"
#include "meteo/precicorr_cell.h"

namespace tarnu {

class meteointerpol;

// modell.log cannot be opened.
inline constexpr int kErrLogFile = 61;

class precicorrclass : public modelobject {
public:
  // meteoInputs and meteoNames are 1-based (entries 1..meteoCount). Errors are
  // returned in err only (103 for anything that is no error code).
  precicorrclass(int& err, std::ostream& out, const std::vector<std::unique_ptr<meteointerpol>>& meteoInputs,
                 const std::vector<std::string>& meteoNames, const std::string& controlFileCopyPath,
                 int meteoCount, int regionCount, const LanduseClass* landuse,
                 const MultilayerLanduse* multilayer);

  // The values it reads from its section, each with its place there.
  static const DeclarationTable& declarations();

  // A correction that is switched off, for callers that drive the time loop with inputs of their own.
  precicorrclass(std::ostream& out, const std::string& controlFileCopyPath);

  void ReleaseMemory() override;
  virtual void CorrectPrecipitation();
  virtual void SetMaxElevation(float elevation) { maxElevation = elevation; }

  int do_it = 0;
  PrecipitationCorrectionSettings settings;
  meteointerpol* precipitationInput = nullptr;
  meteointerpol* temperatureInput = nullptr;
  meteointerpol* windInput = nullptr;
  int temperatureMissing = 0;
  int windMissing = 0;
  int precipitationMethod = 0;
  int correctedStationCount = 0;
  int regionCount = 1;
  float maxElevation = 0.0f;  // [m]
  std::vector<double> stationTemperature;  // 1..correctedStationCount [degC]
  std::vector<double> stationWind;         // [m/s]

private:
  void construct(const std::vector<std::unique_ptr<meteointerpol>>& meteoInputs,
                 const std::vector<std::string>& meteoNames, int meteoCount);
  void readSection();
  void startFromUncorrectedRecord();
  void correctStations();
  void correctRegressions();
  double temperatureAt(float x, float y, float z);
  double windAt(float x, float y, float z);

  // Scratch of the point interpolations: as long as the largest station
  // file of the three inputs, since each writes one entry per station of its own.
  std::vector<double> scratch;
  // The uncorrected values of the record last corrected, and its date.
  std::vector<double> uncorrectedValues;
  std::vector<RegressionParameters> uncorrectedBands;
  ModelDate correctedDate{-1, -1, -1, -1};
  bool haveCorrected = false;
};

}  // namespace tarnu
