// Unsaturated zone: the operations on one soil column in one sub-step, as
// members of the module over the caller's per-thread vectors. They hand the
// module's settings and the cell's grid values to the column kernels.
#include "soil/unsatzon.h"

#include <algorithm>

namespace tarnu {

// Each member here feeds one soil column to a free function of the same name, or gathers what that
// function needs. ColumnSettings comes first: it copies the module's options and the cell's grid
// values into one record, and the head, flux and water content steps all take that record beside
// the caller's vectors. The members are const, so results go back through the vectors, the
// reference arguments and the return value. The record is a snapshot: a new groundwater layer
// needs a new one.
SoilColumnSettings unsatzonmodellklasse::ColumnSettings(int row, int column, int j, int groundwaterLayer,
                                                        int clayLayer) const {
  SoilColumnSettings s;
  s.maxLayers = maxLayers;
  s.groundwaterActive = groundwaterActive != 0;
  s.surfaceWaterInteraction = surfaceWaterInteraction;
  s.kClay = kSatClay;
  s.cellSize = cellSize;
  s.groundwaterLayer = groundwaterLayer;
  s.groundwaterDistance = groundwaterDistance[row][column];
  // A sub-basin index below 1 or past the table leaves the density at the record's own default.
  // The test for 1 comes before the cast, which would turn a negative index into a huge one.
  if (j >= 1 && static_cast<std::size_t>(j) < subbasins.drainageDensity.size())
    s.drainageDensity = subbasins.drainageDensity[static_cast<std::size_t>(j)];
  s.tangensBeta = tangensBeta[row][column];
  s.drainage = drainageDepth_ != nullptr;
  if (s.drainage) {
    // The layer index is kept in a float grid, hence the cast. createOtherGrids allocates that
    // grid only with drainageFlag 1.
    s.drainageLayer = static_cast<int>(drainageLevel[row][column]);
    s.drainageDistance = drainageDistance_ != nullptr ? (*drainageDistance_)[row][column] : 0.0;
  }
  s.clayLayer = clayLayer;
  // The pointer tests must stay ahead of the cell reads, as either river grid may be absent.
  s.riverCell = surfaceWaterInteraction >= 1 && riverDepth_ != nullptr && riverWidth_ != nullptr &&
                (*riverDepth_)[row][column] > 0.0f && (*riverWidth_)[row][column] > 0.0f;
  return s;
}

// The tarnu:: prefix is essential: without it the name finds this member again, and the call
// recurses without end.
double unsatzonmodellklasse::CalcLayerHeads(SoilColumnView& v, const SoilColumnSettings& s, int round) const {
  return tarnu::CalcLayerHeads(v, s, round);
}

LayerFluxTotals unsatzonmodellklasse::CalcLayerFluxes(int row, int column, SoilColumnView& v,
                                                      const SoilColumnSettings& s, double dt, double inputRate) {
  RiverExchangeTotals river;
  // riverCell does not cover the groundwater option, so both are tested; otherwise the totals go
  // on as constructed.
  if (groundwaterActive != 0 && s.riverCell)
    CalcRiverExchange(dt, row, column, s.groundwaterLayer, v.source, v.sink, v.theta0, v.thetaBar, v.h,
                      river.reinfiltration, river.exfiltration);
  return tarnu::CalcLayerFluxes(v, s, dt, inputRate, river);
}

void unsatzonmodellklasse::CorrectFluxes(SoilColumnView& v, const SoilColumnSettings& s, double dt, int passes,
                                         RiverExchangeTotals& river) const {
  tarnu::CorrectFluxes(v, s, dt, passes, river);
}

double unsatzonmodellklasse::UpdateWaterContent(SoilColumnView& v, const SoilColumnSettings& s, double dt,
                                                int round) const {
  return tarnu::UpdateWaterContent(v, s, dt, round);
}

double unsatzonmodellklasse::CalcMoistureBetweenDepths(int soil, const double* columnTheta, int mode, double upper,
                                                       double lower) const {
  return tarnu::CalcMoistureBetweenDepths(soilTable[soil], maxLayers, columnTheta, mode, upper, lower, nodata);
}

double unsatzonmodellklasse::CalcMacroporeInfiltration(double subStepScale, double& inputRate, int soil,
                                                       double* capacity, double* columnTheta) const {
  return tarnu::CalcMacroporeInfiltration(soilTable[soil], maxLayers, subStepScale, inputRate, capacity, columnTheta);
}

int unsatzonmodellklasse::CalcRootWaterUptake(int landuse, int soil, double dt, double* uptake, double* evaporation,
                                              double& rootDepth, double coverage, double transpiration,
                                              double soilEvaporation, const double* columnTheta, const float* z,
                                              double* uptakeSums, double* weights, int groundwaterLayer) const {
  const LanduseClass& c = landuseTable[landuse];
  // The wilting value depends on the pair of land use and soil, the other three on the land use
  // alone.
  const RootUptakeClass cls{c.GetRootDist(), c.GetTReduWet(), c.GetLimitReduWet(), columnTables.wilting(landuse, soil)};
  return tarnu::CalcRootWaterUptake(cls, soilTable[soil], maxLayers, dt, uptake, evaporation, rootDepth, coverage,
                                    transpiration, soilEvaporation, columnTheta, z, uptakeSums, weights, groundwaterLayer);
}

}  // namespace tarnu
