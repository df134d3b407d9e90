// LanduseParameterGrids: the per-cell land-use parameter grids that the
// process modules read from the pool by name ("root_depth1",
// "leaf_area_index2", "albedo", ...), with the vegetation-period grids of the
// balance and, when a class uses dynamic phenology, the temperature means and
// the phenology state.
//
// The settings object makes them once (reading stage 14) and brings them up
// to date at the end of every day of the time loop. Per-layer tables are
// indexed by the land-use layer 1..L (element 0 unused). A grid found in the
// pool (read from the grid list) is borrowed and keeps its values; a grid
// made here is owned by this set and released with it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "control/landuse_grids.h"
#include "control/phenology.h"
#include "framework/memory_handling.h"

namespace tarnu {

// Values per cell of the 7-day temperature window: 0 the cool-day counter of
// the leaf fall, 1..7 the daily means, newest first.
inline constexpr int kWeeklyWindowValues = 8;
// A layered grid found in the pool without the values per cell it needs.
inline constexpr int kErrLayersMissing = 33;

// Which phenology state grids of a layer were made here rather than read:
// a made one holds no history of the cells.
struct PhenologyStateMade {
  bool forcingSum = false, phenologyStart = false, chillingSum = false, forcingThreshold = false;
};

// The parameters of a land-use layer that the daily update evaluates, as bits.
enum LanduseParameter : unsigned {
  kLanduseAlbedo = 1u << 0,                   // "albedo", layer 1 only
  kLanduseSoilEvaporationResistance = 1u << 1,  // "SurfaceEvaporationResistance", layer 1 only
  kLanduseRootDepth = 1u << 2,
  kLanduseLeafAreaIndex = 1u << 3,
  kLanduseVegetationCover = 1u << 4,
  kLanduseCanopyResistance = 1u << 5,
  kLanduseInterceptionResistance = 1u << 6,
  kLanduseRoughnessLength = 1u << 7,
};
inline constexpr unsigned kEveryLanduseParameter = (1u << 8) - 1;

struct LanduseParameterGrids {
  int layerCount = 0;  // 0: no land-use layers, nothing made
  std::vector<FloatMatrix*> rootDepth, vegetationCover, leafAreaIndex, canopyResistance, interceptionResistance,
      roughnessLength, vegetationStart, vegetationStop, vegetationDuration;
  LanduseGridSet forcingSum, phenologyStart, chillingSum, forcingThreshold, startTimes;
  std::vector<PhenologyStateMade> phenologyStateMade;  // per layer, with dynamic phenology
  FloatMatrix* albedo = nullptr;
  FloatMatrix* soilEvaporationResistance = nullptr;
  FloatMatrix* dailyMeanTemperature = nullptr;  // "TemperatureAVG"
  FloatMatrix* leafFallStart = nullptr;          // "StartDayOfLeaveFall"
  FloatMatrix* weeklyMeanTemperature = nullptr;  // "TemperatureMOVAVG7"
  FloatMatrix3D* weeklyTemperatureWindow = nullptr;
  int weeklyMeanEntry = 0;
  const FloatMatrix* temperature = nullptr;   // linked at the first update
  const FloatMatrix* rootZoneTheta = nullptr;  // "MeanThetaInRootZone", optional
  bool hasDynamicPhenology = false;
  bool hasStartTimes = false;
  int maxFixPointCount = 0;
  int weeklyWindowDays = 0;
  int startTimesEntry = 0;  // pool entry of "MultipleStartTimes1", 0 without start times

  // The date of the last end of day and the day of the last step, for the
  // warning about data whose hours never end a day.
  std::int64_t lastUpdateHour = 0;
  std::int64_t stepDay = -1, stepMonth = -1, stepYear = -1;
  bool updatedOnStepDay = false;
  bool warnedNoUpdate = false;

  PhenologyGrids phenology;  // the daily step's view of the grids above

  // Per layer 1..L, the parameters the daily update evaluates: every one
  // until KeepOnlyLanduseParametersRead() has found which anyone else reads,
  // judged by the pool's look-ups since the grids were made.
  std::vector<unsigned> evaluated;
  std::vector<std::int64_t> lookupsWhenMade;  // per pool entry

  std::vector<int> madeEntries;  // pool entries registered here
  std::vector<std::unique_ptr<FloatMatrix>> owned;
  std::vector<std::unique_ptr<FloatMatrix3D>> ownedLayered;
};

}  // namespace tarnu
