// Unsaturated zone: the layered soil-water model of every cell and the
// runoff components per sub-basin. Section "[unsatzon_model]".
// Reads:    throughfall, potential rates per vegetation layer, "zonegrid_soilmodel".
// Provides: Qg, QBb, riverflow_table, "MeanThetaInRootZone", its state-file block.
// This build reads the section head only; an active module is refused.
#pragma once

#include <string>

#include "framework/hydro_types.h"
#include "framework/teilmodellklasse.h"

namespace tarnu {

class unsatzonmodellklasse : public teilmodellklasse {
public:
  unsatzonmodellklasse(const ModuleContext& ctx, const IrrigationType* irrigationTable);

  void ReleaseMemory() override;
  void InitTracers(int& err, int count, const TracerInfo* table, StatisticsRegistry* registry,
                   int capacity) override;
  void ReleaseTracers() override {}
  void RunTimeStep(std::int64_t hour, std::int64_t day, std::int64_t month, std::int64_t year) override;
  void FlushBuffers() override;

  virtual void CalcDrainablePoreVolume();
  virtual DischargeTable* GetQg();
  virtual DischargeTable* GetQBb();
  virtual double* GetKelsqd() { return active ? kelsqd : nullptr; }
  virtual double* GetKelsqi() { return active ? kelsqi : nullptr; }
  virtual void SetSurfaceRoutingCoupling(int flag) { surfaceRoutingCoupling = flag; }
  virtual RiverflowRecord* GetRiverflowTable() { return active ? riverflowTable : nullptr; }
  // Name of the state file; empty when inactive.
  virtual std::string GetStorageFileName() const { return active ? storageFileName : std::string(); }
  virtual void ApplyExternalGroundwaterTable(int externalStepMinutes);

  int groundwaterActive = 0;
  int surfaceRoutingCoupling = 0;

protected:
  const IrrigationType* irrigationTable_ = nullptr;
  DischargeTable* Qg = nullptr;
  DischargeTable* QBb = nullptr;
  double* kelsqd = nullptr;
  double* kelsqi = nullptr;
  RiverflowRecord* riverflowTable = nullptr;
  std::string storageFileName;
};

}  // namespace tarnu
