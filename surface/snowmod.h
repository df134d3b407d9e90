// Snow and glacier module, sections "[snow_model]" and "[ice_firn]".
//
// Every step it splits the precipitation of every cell into snow and rain,
// keeps a solid and a liquid store, melts and refreezes (four melt methods),
// releases what the cover cannot hold, keeps snow age, snow-covered time and
// the albedo, and carries solutes. With a glacier grid "ice_firn" (1 ice,
// 2 firn; every other cell is an ordinary one) it melts snow, firn and ice on
// glacier cells and routes the melt of each glacier sub-basin through three
// linear storages into row 0 of Qg.
//
// Reads:    "precipitation" [mm], temperature [degC] ("corr_temperature"
//           before "temperature"), "temperature_night" (steps over 720 min),
//           "wind_speed" [m/s] (melt methods 2-4), "vapor_pressure" [hPa]
//           (method 4), "global_radiation" [Wh/m2] (glacier method 2),
//           "albedo", "landuse"k, the exposure-correction grid handed over.
// Provides: "snowstorage_solid", "snowstorage_liquid", "snow_storage_total",
//           "snowcover_outflow", "melt_from_snowcover", "snow_rate",
//           "rain_rate" [mm per step], "days_snow" [d], "snow_age" [d];
//           with glaciers "melt_from_firn", "melt_from_ice" [mm per step];
//           overwrites "albedo" every step; rows 0..T of Qg of glacier sub-basins
//           (the tracers of the rain and snow the glacier cells took, carried
//           through the glacier storages; melt of bare ice and firn carries none).
//
// Files: snowmod_setup.cpp (sections, grids, statistics, lakes, tracers,
// release), snowmod_step.cpp (the step), snow_kernels.h (per-cell kernels).
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "framework/hydro_types.h"
#include "framework/subbasin_runs.h"
#include "framework/teilmodellklasse.h"
#include "framework/zonal_row_sums.h"
#include "surface/snow_kernels.h"

namespace tarnu {

// Steps longer than this [min] melt by night and by day.
inline constexpr float kSnowDayNightStep = 720.0f;

// A glacier method other than 1 and 2, or a melt method below 1.
inline constexpr int kErrSnowMethod = 70;

// A glacier-grid value that makes a glacier cell: 1 ice, 2 firn (and between).
inline bool isGlacierCode(float g) { return g >= 1.0f && g <= 2.0f; }

// A grid the module owns and registers, with its file and write code.
using SnowGrid = ModuleGrid;

class schneemodellklasse : public teilmodellklasse {
public:
  // The options of the module's section, with their values.
  static const OptionTable& options();
  // The values it reads from its sections, each with its place there.
  static const DeclarationTable& declarations();
  explicit schneemodellklasse(const ModuleContext& ctx);

  void ReleaseMemory() override;
  void InitTracers(int& err, int count, const TracerInfo* table, StatisticsRegistry* registry,
                   int capacity) override;
  void ReleaseTracers() override;
  void RunTimeStep(std::int64_t hour, std::int64_t day, std::int64_t month, std::int64_t year) override;
  void FlushBuffers() override;

  virtual void SetExposureCorrectionGrid(FloatMatrix* grid) {
    if (active) exposureCorrection = grid;
  }
  virtual FloatMatrix* GetSolidSnowStorageGrid() { return active ? &solid.grid : nullptr; }
  virtual void SetQg(DischargeTable* table);
  // Writes "snow_storage_total" and "snowstorage_solid" once the step's snow
  // evaporation has been taken from the solid store (the time loop calls it
  // right after the snow evaporation), so that grids read back by readgrid
  // continue a run where it stopped.
  virtual void OutputStoreGrids();
  virtual float SeasonalMeltFactor(std::int64_t day, std::int64_t month) const;
  virtual float SeasonalSnowFactor(std::int64_t day, std::int64_t month) const;
  virtual float SeasonalIceFactor(std::int64_t day, std::int64_t month) const;
  virtual void ReadLakeParameters(const std::string& sectionName);
  // The outflows of the glacier storages as the block "[snow_model]" of the
  // state file (only with glaciers); a state file without the block leaves
  // the initial outflows of "[ice_firn]".
  virtual void WriteStateBlock(std::FILE* f) const;
  virtual void ReadStateBlock(std::FILE* f);

  // ---- "[snow_model]" ----
  int meltMethod = 1;
  float transzone = 0.0f, T0R = 0.0f, T0 = 0.0f, CWH = 0.0f, CRFR = 0.0f;
  float C0 = 0.0f, C1 = 0.0f, C2 = 0.0f, z0 = 0.0f;
  float RMFMIN = 0.0f, RMFMAX = 0.0f, ALBsnow_min = 0.0f, ALBsnow_max = 0.0f;

  // ---- "[ice_firn]" ----
  bool hasGlaciers = false;
  int glacierMethod = 1;
  float DDFice = 0.0f, DDFfirn = 0.0f, DDFsnow = 0.0f, MF = 0.0f;
  float Aice_min = 0.0f, Aice_max = 0.0f, Asnow_min = 0.0f, Asnow_max = 0.0f;
  float kice_els = 1.0f, kfirn_els = 1.0f, ksnow_els = 1.0f;
  // Per sub-basin 0..N [mm per step].
  std::vector<float> Qice_els, Qfirn_els, Qsnow_els;
  std::vector<float> glacierInflowIce, glacierInflowFirn, glacierInflowSnow;
  std::vector<int> glacierSubbasin;
  // Per tracer 1..T and sub-basin 0..N: the tracer of each storage's water, as
  // a concentration of it (each storage mixes what it holds) [tracer per mm].
  std::vector<std::vector<float>> iceTracer, firnTracer, snowTracer;
  // Per tracer 1..T and sub-basin 0..N: what decayed in the step in the three
  // storages together [tracer per mm over the sub-basin] (0 for a tracer that does not decay).
  std::vector<std::vector<double>> glacierDecayed;

  // ---- values of the day ----
  float RMF = 0.0f, Asnow = 0.0f, Aice = 0.0f;

  // ---- grids of the pool ----
  FloatMatrix* albedoGrid = nullptr;  // overwritten every step
  std::vector<const FloatMatrix*> landuseGrids;  // layers 1..L (element 0 unused)
  const FloatMatrix* elevationGrid = nullptr;
  const FloatMatrix* temperatureGrid = nullptr;
  const FloatMatrix* nightTemperatureGrid = nullptr;
  const FloatMatrix* precipitationGrid = nullptr;
  const FloatMatrix* windSpeedGrid = nullptr;
  const FloatMatrix* vapourPressureGrid = nullptr;
  const FloatMatrix* globalRadiationGrid = nullptr;
  const FloatMatrix* glacierGrid = nullptr;
  const FloatMatrix* lakeCodesGrid = nullptr;
  const FloatMatrix* pondingGrid = nullptr;
  int lakeModelActive = 0;

  // ---- hand-overs ----
  FloatMatrix* exposureCorrection = nullptr;
  DischargeTable* Qg = nullptr;

  // ---- own grids ----
  SnowGrid solid, liquid, total, daysSnow, snowAge, snowRate, rainRate, outflow, meltOnly, meltFirn, meltIce;

  // ---- statistics, in the order of their flushing ----
  ModuleStatistic outflowStatistic, meltOnlyStatistic, storageStatistic, daysStatistic, ageStatistic,
      snowStatistic, rainStatistic, albedoStatistic, firnStatistic, iceStatistic, glacierTotalStatistic;

  int landuseLayerCount = 1;
  StatisticsRegistry* statisticsRegistry = nullptr;
  int statisticsCapacity = 0;

private:
  // Set-up (snowmod_setup.cpp).
  void readSnowSection();
  void readGlacierSection();
  void findInputGrids();
  void registerGrids();
  void makeStatistic(ModuleStatistic& s, const char* title, int precision) {
    MakeStatistic(s, statisticsRegistry, statisticsCapacity, precision, title, objectName);
  }
  void prepareGlacierZones();
  void initialiseOwnGrid(SnowGrid& g, const char* name, bool fromFile);
  void releaseGrid(SnowGrid& g);

  // The step (snowmod_step.cpp).
  void computeCell(int r, int c, int julianDay);
  void glacierCell(int r, int c, float g);
  void ordinaryCell(int r, int c);
  void bookkeeping(int r, int c, int julianDay);
  void statisticsPass();
  void glacierStorages();
  // The tracers of a cover that takes precipitation p [mm] onto the water held [mm] (decay first).
  void tracersIn(int r, int c, float p, float held);
  // The tracers that leave with the cover's outflow leavingWater [mm], s and w its stores after it [mm].
  void tracersOut(int r, int c, float s, float w, float leavingWater);
  void decayCover(TracerBlock& b, int r, int c, float& stored, float water);
  // Mass of tracer t the glacier storages of each sub-basin take in the step [tracer per mm
  // over the sub-basin]: the snow storage with the outflow of the covers, the firn storage
  // with the part of the firn's melt that is the outflow of its snow.
  void glacierTracerInflows(int t);
  void glacierTracerStorages(std::size_t k, float iceBefore, float firnBefore, float snowBefore);

  ZonalRowSums rowSums_;         // every cell of the model area
  ZonalRowSums glacierRowSums_;  // the glacier cells (codes 1 and 2)
  SubbasinRuns tracerCells_;     // the ordinary cells, whose tracers the statistics gather
  FloatMatrix glacierZones_;     // zone of a glacier cell, no-data elsewhere
  std::vector<double> inflowWeight_, inflowSum_;  // per sub-basin, scratch of the glacier inflows
  // Of "melt_from_firn", the outflow of the cell's snow cover [mm per step] (with tracers only).
  FloatMatrix firnFromCover_;
  // Per tracer 1..T and sub-basin 0..N, the step's results of glacierTracerInflows.
  std::vector<std::vector<double>> firnMassIn_, snowMassIn_;
  bool noRunoffTableWarned_ = false;
};

}  // namespace tarnu
