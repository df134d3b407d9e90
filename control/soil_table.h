// Readers of the entries of "[soil_table]" and the soil-code look-up of the code check.
//
// An entry is either one line of positional values (van Genuchten
// parameters of a uniform profile) or a brace block of keyed values with the
// method "MultipleHorizons" (horizons of several layers each). Keys of the
// block are found by plain substring search; the value is the text between
// the first "=" after the key and the first ";" after that. Keys with one
// value per horizon count at their last occurrence, keys with one value at
// their first, so "ksat_topmodel" written after "ksat" is what "ksat" finds.
//
// Every failure prints its message to the console stream and throws its code.
#pragma once

#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

#include "control/code_index.h"

#include "control/soil_type.h"

namespace tarnu {

// A block entry that cannot be read (or names an unknown method).
inline constexpr int kErrSoilBlockEntry = 29;
// A one-line entry that cannot be read, a count or layer count that cannot
// be used, or soil types with unequal layer counts.
inline constexpr int kErrSoilLineEntry = 30;
// A soil code of the grid "soil_types" that the table does not hold.
inline constexpr int kErrSoilCodeMissing = 32;

// Thickness of the top layer of the one-line form [m]; the uniform layers
// must be at least twice as thick.
inline constexpr double kTopLayerThickness = 0.05;
// Depth below which the conductivity no longer falls with depth [m].
inline constexpr double kRecessionDepthLimit = 2.0;
// Most layers a soil column may have. Neither form lists its layers one by
// one (a count, or a count per horizon), so the text bounds nothing; every
// cell of the soil model carries several layered grids and per-layer look-ups
// at set-up, and 2000 layers took minutes and gigabytes before the first step.
inline constexpr int kMaxSoilLayers = 200;

// True when the first line of an entry begins a block ("MultipleHorizons", "method" or "{").
bool isSoilBlockEntry(const std::string& firstLine);

// One-line entry into `soil`; with modelVariant 1 only the first six values are read.
void ReadSoilTypeLine(SoilType& soil, std::ostream& out, const std::string& line, int modelVariant);
// Block entry (the lines up to and including the one with "}") into `soil`.
void ReadSoilType(SoilType& soil, std::ostream& out, const std::string& text);

// Per-horizon key. For "layers" (target null, horizonCount below 1): counts the
// horizons, fills layersPerHorizon and horizonCount and returns the layer
// count. Otherwise gives every layer of a horizon that horizon's value (the
// last value read for horizons beyond the list) and returns the layers filled.
int ReadHorizonValues(SoilType& soil, const std::string& text, const std::string& key, std::vector<double>* target,
                      int horizonCount);
// The one value of a key into target; false (target unchanged) when the key is absent.
bool ReadKeyValue(SoilType& soil, const std::string& text, const std::string& key, double& target);
// "GrainSizeDist": sand, silt, clay, stones1..4; sand above 0, the others at
// least 0, their sum 1 within 0.0001. The defaults stay when the key is absent.
void ReadGrainSizeDistribution(SoilType& soil, std::ostream& out, const std::string& text);

// The code check of "soil_types" reads cells and codes as every code grid does.
inline bool soilCodeOfCell(float value, int& code) { return codeOfCell(value, code); }
using SoilCodeIndex = CodeIndex;

}  // namespace tarnu
