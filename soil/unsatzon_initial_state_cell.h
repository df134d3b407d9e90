// Kernels of the initial soil-column state: layer elevations, the hydrostatic
// profile above the groundwater layer and the table found in a profile.
//
// Layers 1..L of one cell; index 0 is the soil surface. Elevations and
// depths in m, water contents as volume fractions. No grid, no allocation.
#pragma once

#include "control/soil_type.h"

namespace tarnu {

// Number of layers above the groundwater layer placed by the divisor
// iniGwLevel (> 0): floor((L - 1) / iniGwLevel) + 1. Not limited to the column.
int layersAboveTableFromDivisor(int layers, double iniGwLevel);

// Number of layers above the groundwater layer for a table at `depth` below
// the surface [m]: the layers from the top whose bottom lies above it (0 when
// the table lies in layer 1; L when it lies below the column).
int layersAboveTableFromDepth(const float* hgeo, int layers, double depth);

// hgeo[0] = surface [m], hgeo[l] = hgeo[l-1] - thickness[l].
void layerBottoms(const SoilType& soil, int layers, float surface, float* hgeo);

// Hydrostatic start profile with the groundwater layer g (1..L): theta[0]
// theta_sat of layer 1, layers above g at the water content of their height
// above the centre of layer g, g..L saturated; hh[l] = mid-layer elevation -
// suction of theta[l], hh[0] = surface.
void hydrostaticProfile(const SoilType& soil, int layers, int g, const float* hgeo, float* theta, float* hh);

// The groundwater table a profile shows: the saturated layers that continue
// from above the bottom layer upward.
struct TableFromProfile {
  float level = 0.0f;       // groundwater layer; 0 when none of the layers L-1..1 is saturated
  float distance = 0.0f;    // [m], negative: the top of that layer, else the profile depth
  float thetaAbove = 0.0f;  // water content of the layer above it (theta[1] without one)
};
TableFromProfile tableFromProfile(const SoilType& soil, int layers, const float* hgeo, const float* theta);

// Mean relative saturation (mode 0), water stored [m] (mode 1) or mean water
// content [-] (mode 2) between the depths a and b [m]; b = 9999 means the column bottom, b is limited to the
// column. nodata when b <= 0 or a < -0.0001; 0 when the interval is empty.
double moistureBetweenDepths(const SoilType& soil, int layers, const float* theta, int mode, double a, double b,
                             float nodata);

// Smallest layer l >= 1 whose bottom lies at least `depth` below the surface
// (L when none); 0 for a depth of 0 or less.
int layerReachingDepth(const float* hgeo, int layers, double depth);

// Water stored in the column [m]: the sum of theta[l] * thickness[l], l = 1..L.
double columnWater(const SoilType& soil, int layers, const float* theta);

}  // namespace tarnu
