// Evapotranspiration module, section "[evapotranspiration]".
//
// Every step it fills the potential rates of every model cell by one of four
// methods: 1 Penman-Monteith per vegetation layer, 2 Hamon, 3 Wendling,
// 4 Haude (2-4 only for daily or longer steps and one vegetation layer).
// The time loop calls its three step operations one by one: potential
// evapotranspiration, evaporation from the snow store, real totals.
//
// Reads:    temperature [degC] ("corr_temperature" before "temperature";
//           "temperature_14" for Haude), "temperature_night" (Penman-Monteith
//           with steps over 720 min), "global_radiation" or "net_radiation"
//           [Wh/m2 per step], "sunshine_duration" [-], "vapor_pressure" [hPa]
//           or "air_humidity" [-], "air_pressure" [hPa], "[elevation_model]" [m],
//           "wind_speed" [m/s], "albedo" [-], "SurfaceEvaporationResistance"
//           [s/m] and per layer k the land-use, leaf-area, root-depth, cover,
//           canopy- and interception-resistance and roughness grids; the
//           exposure-correction factors and "snowstorage_solid" handed over.
// Provides: per layer k = 0..L (0 = cell total) "pot_transpiration"k,
//           "real_transpiration"k, "potential_InterceptionEvap"k; and
//           "potential_evaporation", "real_evaporation", "snow_evaporation"
//           [mm per step], "AspectCorrectedGlobalRadiation" [Wh/m2 per step],
//           "SSDTemp" [-]. Rewrites in place: the radiation grid (exposure-
//           corrected) and, Penman-Monteith with steps over 720 min, the
//           temperature and night-temperature grids (day and night values).
//
// Files: etpetr_setup.cpp (section, inputs, grids, statistics, lakes,
// release), etpetr_step.cpp (the potential step), evaporation_kernels.h and
// evaporation_radiation.h (per-cell kernels).
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/lake_section.h"
#include "framework/teilmodellklasse.h"
#include "framework/zonal_row_sums.h"
#include "surface/evaporation_kernels.h"
#include "surface/evaporation_radiation.h"

namespace tarnu {

// Coefficients of radiation and sunshine, and the day/night split of the amplitude.
inline constexpr int kErrEvaporationSettings = 10;
// Methods 2-4 asked with several layers or sub-daily steps.
inline constexpr int kErrEvaporationMethod = 44;
// Fewer than twelve monthly factors.
inline constexpr int kErrMonthlyFactors = 45;
// No radiation or sunshine input, or no humidity input.
inline constexpr int kErrEvaporationInput = 46;

// Bits of the optional inputs the pool holds.
inline constexpr int kInputAirPressure = 1;
inline constexpr int kInputRadiation = 4;
inline constexpr int kInputSunshine = 8;
inline constexpr int kInputHumidity = 32;
inline constexpr int kInputVapourPressure = 64;

// Output name of layer k: the layer-0 name with "_Layer_" + k before the last
// '.' of its file name, or at its end when the file name has none.
std::string layerOutputName(const std::string& name, int layer);
// Internal name of the grid of layer k: the base followed by k ("pot_transpiration1").
std::string layerGridName(const std::string& base, int layer);

class verdunstungsmodellklasse : public teilmodellklasse {
public:
  // The options of the module's section, with their values.
  static const OptionTable& options();
  // The values it reads from its section, each with its place there.
  static const DeclarationTable& declarations();
  explicit verdunstungsmodellklasse(const ModuleContext& ctx);

  void ReleaseMemory() override;
  void InitTracers(int& err, int count, const TracerInfo* table, StatisticsRegistry* registry,
                   int capacity) override;
  void ReleaseTracers() override {}
  void FlushBuffers() override;

  virtual void SetExposureCorrectionGrid(FloatMatrix* grid);
  virtual void SetSolidSnowStorageGrid(FloatMatrix* grid);
  virtual void ReadLakeParameters(const std::string& sectionName);
  // The day records (the night's cloudiness of every sub-basin) as the
  // block "[evapotranspiration]" of the state file; a state file without
  // the block leaves the records as the set-up made them.
  virtual void WriteStateBlock(std::FILE* f) const;
  virtual void ReadStateBlock(std::FILE* f);
  virtual void ComputePotentialEvapotranspiration(std::int64_t hour, std::int64_t day,
                                                  std::int64_t month, std::int64_t year);
  virtual void ComputeSnowEvaporation(std::int64_t hour, std::int64_t day, std::int64_t month,
                                      std::int64_t year);
  virtual void CollectRealEvapotranspiration(std::int64_t hour, std::int64_t day, std::int64_t month,
                                             std::int64_t year);
  // A simpler soil model's real rates from "soil_storage" (relative) and
  // "available_soil_moisture" [mm]; the time loop calls neither.
  virtual void LinkSoilStorageGrids();
  virtual void ComputeSoilLimitedEvapotranspiration(std::int64_t hour, std::int64_t day, std::int64_t month,
                                                    std::int64_t year);

  // ---- settings of the section ----
  int method = 1;  // 1 Penman-Monteith, 2 Hamon, 3 Wendling, 4 Haude
  MonthlyValues PEC{};  // Hamon factors, 0 = December .. 13 = January [-]
  MonthlyValues fh{};   // Haude factors [mm/hPa]
  float fk = 0.0f;      // Wendling's coast factor [-]
  RadiationCubic radiationCoefficients{};  // RG/RGmax from S; c0 the diffuse share
  RadiationCubic ssdCoefficients{};        // S from RG/RGmax
  float ssdThreshold = 0.0f;               // [-]
  float transmissivityMean = 0.0f;         // [-]
  float transmissivityAmplitude = 0.0f;    // [-]
  float amplitudeHeightScale = 0.0f;       // [m]
  MonthlyValues monthlyTemperatureAmplitude{};  // [K]
  float Amplitude_Anteil_Tag = 0.5f;  // share of the amplitude given to the day [-]
  float nightShare = 0.5f;            // 1 - Amplitude_Anteil_Tag
  float dtj = 0.0f;                   // annual swing of that share [-]

  int layerCount = 1;   // L
  int inputFlags = 0;   // kInput* bits
  int netRadiationGiven = 0;

  // Output names and codes: per layer 0..L for ETP, ETR, EIP.
  std::vector<std::string> etpGridNames, etrGridNames, eipGridNames;
  int etpWriteCode = 0, etrWriteCode = 0, eipWriteCode = 0;
  std::string evapGridName, realEvapGridName, snowEvapGridName;
  int evapWriteCode = 0, realEvapWriteCode = 0, snowEvapWriteCode = 0;

  // ---- lake settings ----
  int lakeModelActive = 0;
  int lakeInitMethod = 0;
  float Albedo_OpenWater = 0.0f;
  float z0_OpenWater = 0.0f;
  const FloatMatrix* lakeCodesGrid = nullptr;
  const FloatMatrix* pondingGrid = nullptr;

  // ---- grids of the pool (rewritten ones not const) ----
  FloatMatrix* temperatureGrid = nullptr;
  FloatMatrix* nightTemperatureGrid = nullptr;
  FloatMatrix* radiationGrid = nullptr;
  const FloatMatrix* sunshineGrid = nullptr;
  const FloatMatrix* vapourPressureGrid = nullptr;
  const FloatMatrix* humidityGrid = nullptr;
  const FloatMatrix* airPressureGrid = nullptr;
  const FloatMatrix* elevationGrid = nullptr;
  const FloatMatrix* windSpeedGrid = nullptr;
  const FloatMatrix* albedoGrid = nullptr;
  const FloatMatrix* soilEvaporationResistanceGrid = nullptr;
  const FloatMatrix* multilayerLanduseGrid = nullptr;  // "landuse" as layer 0, only with L > 1
  // Per layer 1..L (element 0 unused).
  std::vector<const FloatMatrix*> landuseGrids, leafAreaGrids, rootDepthGrids, coverGrids,
      canopyResistanceGrids, interceptionResistanceGrids, roughnessGrids;

  // ---- hand-overs ----
  FloatMatrix* exposureCorrection = nullptr;
  FloatMatrix* solidSnowStorage = nullptr;
  const FloatMatrix* interceptionEvaporationGrid = nullptr;  // "interception_evaporation0", once found
  bool interceptionEvaporationFound = false;
  FloatMatrix* soilStorageGrid = nullptr;                    // "soil_storage" [-]
  const FloatMatrix* availableSoilMoistureGrid = nullptr;    // "available_soil_moisture" [mm]

  // ---- own grids and their pool entries, per layer 0..L ----
  std::vector<FloatMatrix> potTranspiration, realTranspiration, potInterception;
  std::vector<int> potTranspirationEntry, realTranspirationEntry, potInterceptionEntry;
  FloatMatrix potEvaporation, realEvaporation, snowEvaporation, correctedRadiation, ssdTemp;
  int potEvaporationEntry = 0, realEvaporationEntry = 0, snowEvaporationEntry = 0;
  int correctedRadiationEntry = 0, ssdTempEntry = 0;

  // ---- statistics ----
  std::vector<ModuleStatistic> etpStatistics, etrStatistics, eipStatistics;  // 0..L
  ModuleStatistic evapStatistic, realEvapStatistic, snowEvapStatistic, rgexStatistic;

  // ---- carried from step to step ----
  std::vector<DayRadiationRecord> dayRecords;  // zones 0..N

  // ---- values of the current step ----
  float dayOfYear = 0.0f;
  float dayAmplitude = 0.0f;   // [K]
  float seasonalShare = 0.0f;  // v [-]
  float transmissivity = 0.0f; // [-]
  SunPath sunPath;
  std::vector<float> zenithCosines;  // 1..capacity used
  float rgMax = 0.0f;          // [Wh/m2]

  // The first cell whose potential rate came out non-finite is reported once.
  bool nonFiniteReported = false;

  StatisticsRegistry* statisticsRegistry = nullptr;
  int statisticsCapacity = 0;

private:
  // Set-up (etpetr_setup.cpp).
  void readSection();
  void readMonthlyFactors(MonthlyValues& values, std::string_view key, const char* methodName);
  void checkSettings();
  void findInputGrids();
  void registerGridsAndStatistics();
  void initialiseOwnGrid(FloatMatrix& grid, float inside) const;

  // The step (etpetr_step.cpp).
  void computeSunPath();
  void computeCellRows();
  void computeCell(int r, int c, const RadiationStep& radiation, const PenmanMonteithSettings& pm,
                   bool& nonFinite);
  void penmanMonteithCell(int r, int c, const CellRadiation& rad, const PenmanMonteithSettings& pm);
  void dailyMethodCell(int r, int c, const CellRadiation& rad);
  void statisticsPass();
  void reportNonFinite();
  // Real rates (etpetr_real.cpp).
  bool hasLanduse(int layer, int r, int c) const;
  void findInterceptionGrid();
  void finishRealStep(std::int64_t year, std::int64_t month, std::int64_t day, std::int64_t hour);
  bool isOpenWater(int r, int c) const;

  ZonalRowSums rowSums_;
  std::vector<int> firstNonFiniteColumn_;  // per row, 0 = none
};

}  // namespace tarnu
