// Irrigation rules of one cell and one sub-basin.
#include "runoff/irrigate_cell.h"

#include <algorithm>
#include <cmath>

namespace tarnu {

namespace {

// Turns a cell's irrigation type and state into the amount of a step, and a sub-basin's demand,
// reservoir water and river water into shares, a shortage factor, concentrations and a lowered
// discharge. The functions keep no state, and only withdrawFromRiver changes an argument. The
// share that reservoirShare returns is the one riverWithdrawal, supplyRatio and shortageFactor
// expect, together with the same demand.
constexpr double kMinutesPerDay = 1440.0;
constexpr double kMillimetresPerMetre = 1000.0;
// mm over km2 per minute to m3/s: 1000 m3 / 60 s.
constexpr double kMillimetreSquareKilometresPerMinute = 0.06;
// Below this the demand beyond the reservoirs counts as none [mm].
constexpr double kNoDemand = 1e-8;

}  // namespace

int irrigationTypeOf(float codeValue) {
  // As a float the limit is 2^31, so whatever passes fits an int and the cast is defined. It cuts
  // towards zero: 3.7 names row 3, and 0.5 names row 0, which irrigationSourceOf maps to None.
  if (!std::isfinite(codeValue) || std::fabs(codeValue) >= 2147483647.0f) return -1;
  return static_cast<int>(codeValue);
}

IrrigationSource irrigationSourceOf(const IrrigationType* table, int type) {
  if (table == nullptr || type < 1 || type > table[0].code) return IrrigationSource::None;
  const IrrigationType& t = table[type];
  if (t.method <= 0) return IrrigationSource::None;
  if (t.origin == 1) return IrrigationSource::Groundwater;
  if (t.origin == 2) return IrrigationSource::SurfaceWater;
  return IrrigationSource::Uncounted;
}

double eventAmountOfDay(const IrrigationType& type, std::int64_t month, std::int64_t day) {
  // Events count from 1, so the last usable index is one below the array's size, even if
  // eventCount is larger.
  const int n = std::min<int>(type.eventCount, static_cast<int>(type.eventMonth.size()) - 1);
  for (int e = 1; e <= n; ++e) {
    const auto i = static_cast<std::size_t>(e);
    if (type.eventMonth[i] == month && type.eventDay[i] == day) return type.eventAmount[i];
  }
  return 0.0;
}

float irrigationAmount(const CellIrrigationInput& in) {
  if (in.source == IrrigationSource::None) return 0.0f;
  const double stepShare = in.dtMinutes / kMinutesPerDay;
  float amount = 0.0f;
  if (in.method == 1 || in.method == 2) {
    amount = static_cast<float>(in.eventAmount * stepShare);
  } else if (in.method == 3) {
    if (in.rootZoneTheta < in.sbLow) {
      // A nonzero amount is held, so the deficit is worked out only when irrigation starts. From
      // 0.2 up to 0.3 over a depth of 0.5 m it is 50 mm, of which an hourly step gives 50 / 24,
      // about 2.1 mm.
      amount = in.previous == 0.0f ? static_cast<float>((in.sbHigh - in.rootZoneTheta) * in.rootDepth *
                                                        kMillimetresPerMetre * stepShare)
                                   : in.previous;
    } else {
      // A daily step irrigates only while the soil is dry; shorter steps go on up to the target.
      amount = in.dtMinutes < kMinutesPerDay && in.rootZoneTheta < in.sbHigh ? in.previous : 0.0f;
    }
  } else {
    amount = in.previous;
  }
  if (in.source == IrrigationSource::Groundwater) amount = std::min(amount, in.maxPumping);
  return amount;
}

double meanDemand(const ZoneRecord& record) { return record.weight > 0.0 ? record.sum / record.weight : 0.0; }

double reservoirShare(double demand, double reservoirWater) {
  return reservoirWater > 0.0 ? std::min(demand, reservoirWater) : 0.0;
}

double riverWithdrawal(double riverWater, double demand, double share) {
  return std::max(0.0, std::min(riverWater, demand - share));
}

float supplyRatio(double demandSum, double demand, double share, float riverWater) {
  const auto beyond = static_cast<float>(demand - share);
  // The threshold keeps a rounding remainder out of the divisor. With demand 5, share 2 and 1.5 mm
  // in the river the ratio is 1.5 / 3 = 0.5, and shortageFactor then gives (2 + 0.5 * 3) / 5 =
  // 0.7.
  if (demandSum > 0.0 && beyond > kNoDemand) return std::min(1.0f, riverWater / beyond);
  return 1.0f;
}

double shortageFactor(double demand, double share, double ratio) {
  if (!(demand > 0.0)) return 1.0;
  const double given = share + ratio * std::max(demand - share, 0.0);
  return std::min(given / demand, 1.0);
}

double mixedConcentration(double cIn, double precipitation, double cSource, double amount, bool sourceKnown,
                          double before) {
  if (amount <= 0.0) return precipitation > 0.0 ? cIn : 0.0;
  // Tested after the amount, so an unknown source matters only in cells that are irrigated in this
  // step.
  if (!sourceKnown) return before;
  const double water = precipitation + amount;
  return water == 0.0 ? 0.0 : (cIn * precipitation + cSource * amount) / water;
}

double surfaceWaterConcentration(double demand, double fromReservoir, double cReservoir, double cRiver) {
  if (!(demand > 0.0)) return cRiver;
  const double reservoir = std::min(fromReservoir, demand);
  if (!(reservoir > 0.0)) return cRiver;
  return (reservoir * cReservoir + (demand - reservoir) * cRiver) / demand;
}

void withdrawFromRiver(RiverflowRecord& river, double withdrawal, double areaKm2, double dtMinutes) {
  // The negative constant makes this a subtraction: 3.6 mm over 1 km2 in 60 minutes is 3600 m3 in
  // 3600 s and lowers the discharge by 1 m3/s. Neither dtMinutes nor catchmentArea may be 0.
  river.flowm3s += withdrawal * areaKm2 / (dtMinutes * -kMillimetreSquareKilometresPerMinute);
  river.flow_mm[0] = river.flowm3s / river.catchmentArea * dtMinutes * kMillimetreSquareKilometresPerMinute;
  // Depth and discharge are reset together so that the two stay consistent for whoever reads the
  // record next.
  if (river.flow_mm[0] < 0.0) {
    river.flow_mm[0] = 0.0;
    river.flowm3s = 0.0;
  }
}

}  // namespace tarnu
