// defaultini: the settings object of one simulation ("defaults").
//
// Writes the preprocessed copy of the control file and reads the model
// description in fixed stages; the application takes the settings over with
// GetSettings and drives the per-step operations (land-use parameters,
// periodic and variable grids, external coupling) from the time loop.
#pragma once

#include <cstdint>
#include <string>

#include "control/settings.h"
#include "framework/modelobject.h"

namespace tarnu {

class StatisticsRegistry;

class defaultini : public modelobject {
public:
  // Reads nothing; err is 0 on success, else the code.
  defaultini(int& err, std::ostream& out, const std::string& controlFilePath, int modelVariant,
             GridPool* pool);

  // Runs the stage that ReadStage names and advances it; done when the last has run.
  virtual int ReadControlFileStep(bool& done);
  virtual int GetSettings(ModelSettings& settings);
  void ReleaseMemory() override;

  // Writes the preprocessed copy; copyPath receives its path.
  virtual void CompileSymbols(const std::string& controlFilePath, std::string& copyPath);

  virtual float GetMaxElevation() const { return maxElevation; }

  // Per step.
  virtual void UpdateLanduseParameters(std::int64_t hour, std::int64_t day, std::int64_t month,
                                       std::int64_t year, int stepMinutes);
  virtual void UpdatePeriodicGrids(std::int64_t hour, std::int64_t day, std::int64_t month,
                                   std::int64_t year);
  virtual void WriteVariableGrids(std::int64_t hour, std::int64_t day, std::int64_t month,
                                  std::int64_t year);

  // External coupling.
  virtual bool IsCoupled() const { return coupled; }
  virtual char GetExchangeMode() const { return exchangeMode; }
  virtual std::string GetWaitSemaphoreName() const { return waitSemaphoreName; }
  virtual unsigned GetWaitInterval() const { return waitInterval; }
  virtual void ReadExternalGrids(std::int64_t year, std::int64_t month, std::int64_t day,
                                 std::int64_t hour);
  virtual bool HasExternalGWTable() const { return false; }
  virtual int GetExternalTimeStep() const { return externalTimeStep; }
  virtual void WriteExternalData(std::int64_t day, std::int64_t month, std::int64_t year,
                                 bool dayEnded, bool monthEnded, bool yearEnded);
  virtual void AccumulateExternalData() {}
  virtual std::string GetInformSemaphoreName() const { return informSemaphoreName; }
  virtual std::string GetSemaphoreContent() const { return semaphoreContent; }
  virtual void LinkExternalData(StatisticsRegistry* registry, int capacity);

  int modelVariant = 2;
  int ReadStage = 0;
  ModelSettings settings;
  float maxElevation = 0.0f;  // [m]

protected:
  bool coupled = false;
  char exchangeMode = 'I';
  unsigned waitInterval = 100;
  int externalTimeStep = 0;
  std::string waitSemaphoreName;
  std::string informSemaphoreName;
  std::string semaphoreContent;
};

}  // namespace tarnu
