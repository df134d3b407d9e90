// Per-cell kernels that tie the soil column to the groundwater table and to rivers.
//
// A column has the layers 1..L; z[l] is the elevation of the bottom of layer
// l [m] and z[0] the soil surface, d[l] the thickness [m], thetaSat[l] the
// saturated water content [-]. Rates are in m/s, amounts in mm (per cell).
// The kernels take plain arrays, touch no grid and allocate nothing.
#pragma once

#include "control/soil_type.h"

namespace tarnu {

// Suction at which a layer counts as drained [m].
inline constexpr double kDrainedSuction = 3.45;
// A layer this close to saturation counts as saturated [-].
inline constexpr double kSaturatedShare = 0.9995;

// The geometry of one soil column.
struct SoilColumn {
  int layers = 0;                    // L
  const float* z = nullptr;          // [m], 0..L
  const double* thickness = nullptr;  // [m], 0..L
  const double* thetaSat = nullptr;   // [-], 0..L
};

// Water stored or released by the movement of the groundwater table within
// one sub-step [mm], positive when the table takes water from the layers.
// i, e: groundwater layer at the start and the end; o, a: table elevation
// then [m]; theta0, theta: water contents at the start and now [-];
// filled: rates pushed into each layer from below [m/s]; dt [s].
double tableMovementStorage(const SoilColumn& col, const double* theta0, const double* theta,
                            const double* filled, int i, int e, double o, double a, double dt);

// Fluxes that cross the table besides its movement [m/s] (see groundwaterRecharge).
struct RechargeFluxes {
  double surfaceFill = 0.0;     // filled[0]: water pushed out at the surface
  double baseflow = 0.0;        // the cell's baseflow rate
  double exfiltration = 0.0;    // into the river (only with a groundwater model)
  double reinfiltration = 0.0;  // from the river (only with a groundwater model)
};

// Recharge of a sub-step [mm]: the storage change plus the fluxes times
// subStepScale [mm per m/s]. With an external table the recharge is the
// flux through the top of the groundwater layer e instead (qDownAbove =
// q_down[e-1], downward negative; 0 when e < 2).
double groundwaterRecharge(double storageChange, const RechargeFluxes& f, bool groundwaterActive,
                           double subStepScale);
double externalTableRecharge(int e, double qDownAbove, double subStepScale);

// Water that can be pumped below the table [mm]: the drainable pore volume
// of the layers from g to soilLayers - 1 (the lowest layer of the soil type
// is left out). A column without a groundwater layer (g < 1) counts from layer 1.
double drainablePoreVolume(const SoilType& soil, int g, int soilLayers);

// Without an aquifer the wells of a sub-basin draw on its baseflow. netBaseflow
// [mm per step over the sub-basin]: the mean of its cells' baseflow less their
// wells' pumping; owed [mm] what the wells pumped beyond the baseflow in the
// steps before, which is paid first. Returns the baseflow the sub-basin passes
// on (never negative) and leaves in owed what is still unpaid. A sub-basin
// without wells passes on max(netBaseflow, 0) and owes nothing.
double baseflowLeftByWells(double netBaseflow, bool hasWells, double& owed);

// Most a well of the sub-basin may pump in the next step [mm per step]: the
// baseflow its cells gave in this one before their wells (meanBaseflow [mm
// over the sub-basin]) less what is still owed, shared evenly over the wells'
// area; subbasinWeight and wellWeight the cells' and the wells' cells' area
// weights [-]. Never negative; 0 without wells.
double wellCapFromBaseflow(double meanBaseflow, double owed, double subbasinWeight, double wellWeight);

// An external groundwater table applied to one column. theta (0..L) is
// changed in place; te [m] may be moved up to the bottom of the column.
struct ExternalTableResult {
  int layer = 0;         // new groundwater layer
  double table = 0.0;    // table elevation used [m]
  double balance = 0.0;  // water the layers gained [mm]; negative when they lost
};
// tc: current table elevation [m]; g: current groundwater layer;
// thetaDrained[l]: water content at kDrainedSuction [-].
ExternalTableResult applyExternalTable(const SoilColumn& col, const double* thetaDrained, float* theta, int g,
                                       double tc, double te);

// ---- river exchange ----
// The river in a cell and the column's state for the exchange.
struct RiverCell {
  double depth = 0.0;       // river depth below the surface [m]
  double width = 0.0;       // [m]
  double colmation = 0.0;   // leakage coefficient [1/s]
  double tableDistance = 0.0;  // "groundwater_distance" [m], negative below the surface
  int tableLayer = 0;       // G
  double cellSize = 0.0;    // [m]
};

// Whether a cell exchanges water with a river at all. With the lake model on
// (1) a lake cell whose pond holds 1 mm or more does not; a lake-model value
// other than 0 and 1 stops the exchange. pondMm [mm].
bool exchangesWithRiver(int lakeModel, bool lakeCell, double pondMm);

// Layer whose bottom first reaches depth below the surface (at most L) [-].
int layerAtDepth(const SoilColumn& col, double depth);

// Exfiltration into the river where the table lies above the river bottom:
// fills the sink vector x (1..L, cleared first) and returns the rate [m/s];
// 0 (and nothing filled) without a river or with the table at or below the
// bottom. thetaMean: mean of the start and the averaged iterate per layer;
// thetaDrained: water content at kDrainedSuction per layer; dt [s].
double riverExfiltration(const SoilColumn& col, const RiverCell& river, const double* thetaMean,
                         const double* thetaDrained, double dt, double* x);

// Re-infiltration from the river before the channel limit [m3/s]: 0 without a
// river, with the table above the river bottom, or without colmation.
// waterDepth: river water depth [m]; headOfBottomLayer: hydraulic head of the
// river-bottom layer [m], the reference when the table lies in or below it.
double riverReinfiltrationPotential(const SoilColumn& col, const RiverCell& river, double waterDepth,
                                    double headOfBottomLayer);

// Places a re-infiltration rate r [m/s] as source terms s (1..L, cleared
// first): the layers from the river-bottom layer down to G, then upward to
// below the layer of the water surface, each up to its room. Returns what
// was placed [m/s].
double placeReinfiltration(const SoilColumn& col, const RiverCell& river, double waterDepth, double r,
                           const double* thetaMean, double dt, double* s);

// River water depth from the channel's discharge [m3/s], its velocity [m/s] and width [m].
double riverWaterDepth(double flowm3s, double speed, double width);

}  // namespace tarnu
