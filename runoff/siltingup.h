// Silting-up (crusting) of tilled soils under rain, section "[SiltingUpModel]".
//
// Per cell and step: the kinetic energy of the rain since the last long rain
// pause, the days since the last tillage and the soil's grain sizes give the
// infiltration capacity of the crust; the water input beyond it leaves the
// soil's input as direct runoff.
//
// Reads:    "landuse"k and "vegetation_coverage_degree"k for k = 1..L (layers 1
//           and L used), "soil_types", "SurfStorSiltingUp" [mm] (surface water;
//           zeroed before use unless "SurfaceRoutingWeights" exists),
//           [elevation_model] [m].
// Rewrites: the soil's water input, the first of "throughfall0",
//           "snowcover_outflow", "precipitation" [mm per step]: what the crust lets in.
// Provides: "SiltingUpDisposition" [1/(J/m2)], "RainPause" [day],
//           "KineticEnergy" [J/m2], "TimeSinceLastSoilTillage" [day],
//           "DirectRunoffSiltingUp" [mm per step].
// Statistics: "Silting_up_disposition_", "Direct_Discharge_Silting_Up".
// State (readgrid 1): the first four grids and each tracer's storage grid, which the
// step writes by the tracer's grid code.
//
// A land use without tillage days, and a soil without sand, form no crust:
// their water passes on whole.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/hydro_types.h"
#include "framework/teilmodellklasse.h"
#include "framework/zonal_row_sums.h"

namespace tarnu {

// Codes of the section's sub-basin code line and its ParA values.
inline constexpr int kErrSiltingUpParameters = 10;

class siltingupclass : public teilmodellklasse {
public:
  // The options of the module's section, with their values.
  static const OptionTable& options();
  // The values it reads from its section, each with its place there.
  static const DeclarationTable& declarations();
  explicit siltingupclass(const ModuleContext& ctx);

  void ReleaseMemory() override;
  void InitTracers(int& err, int count, const TracerInfo* table, StatisticsRegistry* registry,
                   int capacity) override;
  void ReleaseTracers() override;
  void RunTimeStep(std::int64_t hour, std::int64_t day, std::int64_t month, std::int64_t year) override;
  void FlushBuffers() override;

  std::vector<double> ParA;          // minimum rain pause per sub-basin 1..N [day]
  std::vector<int> subbasinCodes;    // 0..N: the code listed for the row, -1 = takes the row above
  int layerCount = 1;
  bool surfaceRoutingActive = false;
  bool firstStep = true;
  // The latest step was the run's last: its tracer store grids were written
  // before the soils and surface routing took from and added to the store.
  bool steppedToRunEnd = false;

  ModuleGrid disposition, rainPause, kineticEnergy, tillageAge, directRunoff;
  ModuleStatistic dispositionStatistic, directRunoffStatistic;

  // Pool grids; layers 1..L (element 0 unused).
  std::vector<const FloatMatrix*> landuseGrids, coverGrids;
  const FloatMatrix* soilTypes = nullptr;
  FloatMatrix* surfaceStorage = nullptr;
  FloatMatrix* waterInput = nullptr;
  const FloatMatrix* elevation = nullptr;
  const FloatMatrix* glacierGrid = nullptr;  // "ice_firn", when the basin has glaciers

  // A cell whose soil the soils leave alone: a glacier cell, as the soils and
  // interception tell one (any value but no-data).
  bool onGlacier(int r, int c) const {
    return glacierGrid != nullptr && static_cast<int>((*glacierGrid)[r][c]) != static_cast<int>(nodata);
  }

private:
  void readSection();
  void readParA();
  [[noreturn]] void parameterError(const std::string& what);
  void createGrids();
  void makeGrid(ModuleGrid& g, const std::string& internalName, bool readFromFile);
  void cellStep(int r, int c, int day, int month, int year);
  void tracersIn(int r, int c, double water, double surface);
  void tracersOut(int r, int c, double runoff, double surface);
  void statisticsPass();

  ZonalRowSums rowSums_;                         // every cell of the model area
  std::vector<ZonalRowSums::Partial> partials_;  // per row entry: the two statistics, then each tracer

  StatisticsRegistry* statisticsRegistry_ = nullptr;
  int statisticsCapacity_ = 0;
};

}  // namespace tarnu
