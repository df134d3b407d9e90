// Radiation and temperature correction for exposure: per cell the clear-sky
// direct radiation on its slope, with the terrain's cast shadows, relative to
// a horizontal unshaded surface; optionally the temperature corrected for it.
// Section "[radiation_correction]": active flag, time step [min], method,
//   corrected-temperature file and write code, spread factor [K], factor file
//   and write code, shadow file and write code, steps per correction, splittings.
// Reads:    "[elevation_model]" [m], "slope_aspect" [deg], "slope_angle" [deg];
//           optional "sunshine_duration" [-] and "temperature" [degC].
// Provides: "radiation_correction" [-] (1 on flat ground, 0 at night),
//           "Shadow" [-] (1 shaded), "corr_temperature" [degC] (methods 2 and 4),
//           "temperature_night" [degC] (steps longer than 720 min).
//
// Files: expokorr_setup.cpp (section, grids, release), expokorr_step.cpp (the
// time step), expokorr_state.cpp (its block of the state file), expokorr_cell.h
// (per-cell kernels), expokorr_shadow.h (rays).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "framework/teilmodellklasse.h"
#include "meteo/expokorr_cell.h"
#include "meteo/expokorr_shadow.h"

namespace tarnu {

class expokorrklasse : public teilmodellklasse {
public:
  // The options of the module's section, with their values.
  static const OptionTable& options();
  // The values it reads from its section, each with its place there.
  static const DeclarationTable& declarations();
  explicit expokorrklasse(const ModuleContext& ctx);

  void ReleaseMemory() override;
  void RunTimeStep(std::int64_t hour, std::int64_t day, std::int64_t month, std::int64_t year) override;

  // Block "[radiation_correction]" of the state file: with a factor worked
  // out every few steps, the steps it has served and, while it holds, the
  // factor, the shadows and the horizontal sum it was worked out with, so
  // that a run going on from the state holds it as the whole run does. A
  // state file without it, or of other steps per correction, works it out
  // anew at the first step, as before, and says so.
  void WriteStateBlock(std::FILE* f);
  void ReadStateBlock(std::FILE* f);

  // The correction-factor grid; none unless active.
  virtual FloatMatrix* GetExposureCorrectionGrid() { return active == 1 ? &radiationCorrectionGrid : nullptr; }

  // Settings of the section.
  int correctionMethod = 2;  // 1, 2 with shadows; 3, 4 without; 2 and 4 correct the temperature
  int correctedTemperatureWriteCode = 0;
  float spreadFactor = 0.0f;  // [K]
  int correctionWriteCode = 0;
  int shadowWriteCode = 0;
  int stepsPerCorrection = 1;
  int splittings = 1;

  // Grids of the pool.
  const FloatMatrix* elevationGrid = nullptr;
  const FloatMatrix* slopeAspectGrid = nullptr;
  const FloatMatrix* slopeAngleGrid = nullptr;
  const FloatMatrix* sunshineGrid = nullptr;
  const FloatMatrix* temperatureGrid = nullptr;
  int temperatureEntry = 0;

  // Own grids and their pool entries (0: not registered).
  FloatMatrix radiationCorrectionGrid;
  FloatMatrix shadowGrid;
  FloatMatrix correctedTemperatureGrid;
  FloatMatrix ownNightTemperatureGrid;
  const FloatMatrix* nightTemperatureGrid = nullptr;  // own, or the temperature itself
  int radiationCorrectionEntry = 0;
  int shadowEntry = 0;
  int correctedTemperatureEntry = 0;
  int nightTemperatureEntry = 0;

  float maxElevation = -1e10f;  // [m] over the model area
  int stepCounter = 0;
  float horizontalRadiationSum = 0.0f;  // [Wh/m2] of the last computed step
  float directRadiation = 0.0f;         // [Wh/m2] of the current sub-interval

private:
  void readSection();
  void findInputGrids();
  void registerOwnGrids();
  int registerInFreeEntry(FloatMatrix& grid, const std::string& fileName, const std::string& internalName,
                          int writeCode, const char* fullMessage);
  void initialiseOwnGrid(FloatMatrix& grid) const;
  void precomputeSlopeTrig();
  bool correctsTemperature() const { return correctedTemperatureEntry > 0; }

  // Step parts (expokorr_step.cpp).
  void copyNightTemperature();
  void startFactorAndTemperature();
  void accumulateSubInterval(const SunDirection& sun);
  // The factor divided by the horizontal sum and, in the same pass, the temperature corrected from it.
  void finishFactorAndTemperature();
  void correctTemperatureFromFactor();
  bool correctsGivenTemperature() const { return correctsTemperature() && temperatureGrid != nullptr; }
  void correctTemperatureRow(int i);
  void outputGrids();

  // The three file names live only during construction.
  std::string correctedTemperatureFile_, correctionFile_, shadowFile_;
  // Per cell, what does not change between steps (rows 1..nrows, 1..ncols).
  std::vector<SlopeTrig> slopeTrig;
  ShadowScratch shadowScratch;
};

}  // namespace tarnu
