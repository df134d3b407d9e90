// Irrigation from groundwater or surface water, section "[irrigation]".
//
// Every step each irrigated cell gets an amount by its irrigation type's
// method (calendar events, soil-moisture control, or the amount the grid
// holds), taken from groundwater (capped per cell) or from the river and the
// reservoirs of its sub-basin (limited by what routing offers), and the
// amount is added to the cell's precipitation, so that the modules after it
// see irrigation like rain.
//
// Works on the sub-basins of the unsaturated zone's zone ranking.
// Reads:    "irrigation_codes" [row of the irrigation table], "Max_Pumping" [mm per step],
//           "theta_root_zone", "SBLOW_grid", "SBHIGH_grid" [water content],
//           "root_depth1" [m];
//           routing's `maxirrig` and `maxirrigFromReservoirs` [mm per step], its
//           `RoutingTargets`, and the unsaturated zone's `riverflow_table`;
//           per tracer "concflux_tracer_<t>_input", and the concentration of the
//           wells' water: "concflux_tracer_<t>_wells" of the aquifer, which takes
//           the same mass back at its solve, or without it the soil's
//           "concstor_tracer_<t>_unsatzon_model".
// Rewrites: "precipitation" [mm per step] (the irrigation added),
//           "irrigation_amounts" [mm per step] (the step's amount; carried to the next step),
//           row 0 of `maxirrig` (the supply ratio [-]) and of `maxirrigFromReservoirs`
//           (the reservoir share [mm]), the discharge of the river records below a withdrawal.
// Provides: the demand record (GetIrrigationDemand): per sub-basin the counted
//           cells, their weight and their surface-water amounts times weight of
//           this step, filled whatever the statistics do; routing reads and rewrites it.
//           "concflux_tracer_<t>_irrigation" per tracer.
// Statistics: groundwater and surface-water irrigation [mm].
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/hydro_types.h"
#include "framework/teilmodellklasse.h"
#include "framework/zonal_row_sums.h"
#include "runoff/irrigate_cell.h"

namespace tarnu {

class irrigationclass : public teilmodellklasse {
public:
  // The options of the module's section, with their values.
  static const OptionTable& options();
  // The values it reads from its section, each with its place there.
  static const DeclarationTable& declarations();
  explicit irrigationclass(const ModuleContext& ctx, const IrrigationType* irrigationTable);

  void ReleaseMemory() override;
  void InitTracers(int& err, int count, const TracerInfo* table, StatisticsRegistry* registry,
                   int capacity) override;
  void ReleaseTracers() override;
  void RunTimeStep(std::int64_t hour, std::int64_t day, std::int64_t month, std::int64_t year) override;
  void FlushBuffers() override;

  ZoneRecord* GetIrrigationDemand() { return active ? demand.data() : nullptr; }
  void SetRiverflowTable(RiverflowRecord* table) { if (active) riverflowTable = table; }
  void SetQg(DischargeTable* table) { if (active) Qg = table; }
  void LinkTracerStorage();
  void SetMaxirrig(DischargeTable* maxirrig, DischargeTable* maxirrigFromReservoirs);
  void SetRoutingTargets(RoutingTargets* targets);
  void SetAbfrel(AbfrelTable* table);

  ModuleStatistic groundwaterStatistic, surfaceWaterStatistic;
  // Sub-basins 0..zoneCount; row 0 holds the total area [km2] in areaFraction.
  std::vector<ZoneRecord> demand;

protected:
  const IrrigationType* irrigationTable_ = nullptr;
  int typeCount_ = 0;
  RiverflowRecord* riverflowTable = nullptr;
  DischargeTable* Qg = nullptr;
  DischargeTable* maxirrig = nullptr;
  DischargeTable* maxirrigFromReservoirs = nullptr;
  RoutingTargets* routingTargets = nullptr;
  AbfrelTable* abfrel = nullptr;

  FloatMatrix* precipitation = nullptr;
  FloatMatrix* amounts = nullptr;
  const FloatMatrix* codes = nullptr;
  const FloatMatrix* maxPumping = nullptr;
  // The root zone's relative saturation, and its water content, which soil-moisture
  // control compares with the water contents of SBLOW and SBHIGH.
  const FloatMatrix* rootZoneTheta = nullptr;
  const FloatMatrix* sbLow = nullptr;
  const FloatMatrix* sbHigh = nullptr;
  const FloatMatrix* rootDepth = nullptr;
  std::vector<const FloatMatrix*> soilConcentration;  // tracers 1..T (element 0 none)
  std::vector<const FloatMatrix*> wellConcentration;  // of the wells' water, tracers 1..T

private:
  void readSection();
  void amountsOfStep();
  void sumDemand();
  void sumAmounts(IrrigationSource source, const ZonalRowSums::PartialSink& add, bool toPrecipitation);
  void shareAndWithdraw();
  bool supplyRatios();
  void scaleShortage();
  void addToPrecipitation();
  void feedStatistics(std::int64_t year, std::int64_t month, std::int64_t day, std::int64_t hour);
  void mixTracer(int t);
  IrrigationSource sourceOfCell(int r, int c) const;
  double cellWeight(int r, int c) const;
  // Sub-basins from the farthest upstream down, so a withdrawal sees what the ones above it left.
  void orderUpstreamFirst();

  StatisticsRegistry* statisticsRegistry_ = nullptr;
  int statisticsCapacity_ = 0;
  ZonalRowSums rowSums_;
  bool team_ = false;
  // Per step, look-ups of the irrigation table: the day's event amount and the source of every type.
  std::vector<double> eventAmountToday_;
  std::vector<IrrigationSource> sourceOfType_;
  // Per step and sub-basin: mean demand D [mm], reservoir water R [mm] and reservoir share B [mm].
  std::vector<double> meanDemand_;
  std::vector<double> reservoirWater_;
  std::vector<float> reservoirShare_;
  // Per tracer pass: the concentration of every sub-basin's surface-water irrigation.
  std::vector<double> surfacePrice_;
  std::vector<int> chargeOrder_;
};

}  // namespace tarnu
