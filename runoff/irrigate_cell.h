// Irrigation rules of one cell and one sub-basin: the amount of a step by
// the type's method and origin, the shares of reservoirs and river, the
// supply ratio, the scaling in a shortage and the tracer mixing. Plain
// values in and out; amounts in mm per module step unless stated.
#pragma once

#include <cstdint>

#include "control/irrigation_table.h"
#include "framework/hydro_types.h"
#include "framework/types.h"

namespace tarnu {

// Where a cell's water comes from, and so how the two statistics count it.
enum class IrrigationSource : std::uint8_t {
  None,          // no type of the table, or a method below 1: amount 0, counted with 0 by both
  Groundwater,   // origin 1: capped by the cell's pumping limit
  SurfaceWater,  // origin 2: the sub-basin's demand on river and reservoirs
  Uncounted,     // any other origin: irrigated, but neither statistic counts the cell
};

// The table row a value of "irrigation_codes" names (its integer part);
// -1 for a value that names no row at all (not finite, beyond int).
int irrigationTypeOf(float codeValue);

// Source of table row `type`; rows outside 1..table[0].code, and a missing table, give None.
IrrigationSource irrigationSourceOf(const IrrigationType* table, int type);

// The amount of the first event of `type` on (month, day) [mm/day]; 0 when none falls on it.
double eventAmountOfDay(const IrrigationType& type, std::int64_t month, std::int64_t day);

struct CellIrrigationInput {
  int method = 0;
  IrrigationSource source = IrrigationSource::None;
  double eventAmount = 0.0;  // [mm/day] of the step's day (methods 1 and 2)
  float previous = 0.0f;     // [mm per step] the cell's amount of the step before
  // Water contents [-]: the root zone's, the one below which soil-moisture
  // control starts and its target (the water contents at the type's suctions).
  float rootZoneTheta = 0.0f;
  float sbLow = 0.0f;
  float sbHigh = 0.0f;
  float rootDepth = 0.0f;    // [m] of the first vegetation layer
  float maxPumping = 0.0f;   // [mm per step] most groundwater the cell may take
  double dtMinutes = 60.0;   // [min] module time step
};

// Amount of the step [mm per step]: methods 1 and 2 spread the day's event
// over the steps of the day, 3 fills the root zone's water content from below SBLOW up to SBHIGH
// (held over sub-daily steps until SBHIGH is reached), 4 and above keep the
// amount the cell holds; groundwater is capped by the pumping limit.
float irrigationAmount(const CellIrrigationInput& in);

// Mean surface-water demand of a sub-basin's record [mm per step]; 0 when no
// cell was counted, so a sub-basin without weight asks for nothing.
double meanDemand(const ZoneRecord& record);

// Share of demand D that the reservoirs of the sub-basin give [mm]: min(D, R), 0 without reservoir water R.
double reservoirShare(double demand, double reservoirWater);

// What the river gives the sub-basin beyond the reservoir share [mm]: min(M, D - B), never negative.
double riverWithdrawal(double riverWater, double demand, double share);

// Supply ratio of the river water left, M, to the demand beyond the
// reservoir share [-], at most 1; 1 without demand.
float supplyRatio(double demandSum, double demand, double share, float riverWater);

// Factor on a cell's amount in a shortage [-]: the share of the sub-basin's mean
// demand D [mm] that its reservoir share B [mm] and the supply ratio rho [-] of the
// river give, (B + rho (D - B)) / D, at most 1; 1 without demand. A sub-basin whose
// reservoir and river cover its demand keeps it whole, whatever others lack.
double shortageFactor(double demand, double share, double ratio);

// Concentration of the water leaving the cell with precipitation P and
// irrigation a [mm]: the flow-weighted mix of input cIn and source cSource;
// a source of no known origin keeps `before`; without irrigation the input's, or 0 without input.
double mixedConcentration(double cIn, double precipitation, double cSource, double amount, bool sourceKnown,
                          double before);

// Concentration of a sub-basin's surface-water irrigation: of its mean
// demand D [mm], the reservoir gives `fromReservoir` [mm] at cReservoir and
// the river the rest at cRiver, each source at the concentration it gives
// its water up at; the river's alone without demand.
double surfaceWaterConcentration(double demand, double fromReservoir, double cReservoir, double cRiver);

// Takes `withdrawal` [mm over areaKm2] from the channel of a river record over a step of dtMinutes:
// its discharge [m3/s] and its flow [mm per step over its catchment], both 0 when the flow turns negative.
void withdrawFromRiver(RiverflowRecord& river, double withdrawal, double areaKm2, double dtMinutes);

}  // namespace tarnu
