// MultilayerLanduse: one entry of "[multilayer_landuse]", a stack of land-use
// layers that a cell of the grid "landuse" can carry.
//
// An entry names its code, its name, the land-use codes of its layers
// ("Landuse_Layers", a list split at "," and ";" only) and the canopy values
// `k_extinct` and `LAI_scale` of the process modules. Record 0 of the table
// is the head: its `code` holds the number of entries. Once the settings
// object has checked the codes, `layerCodes` hold land-use table indices
// (a code at or below nodata stays: no land use in that layer), and
// `originalLayerCodes` keep the codes as read.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace tarnu {

// An entry that cannot be read: no "Landuse_Layers", a value that is no number.
inline constexpr int kErrMultilayerEntry = 110;
// Entries with different numbers of layers.
inline constexpr int kErrMultilayerLayerCount = 111;
// A grid value or a layer code that the tables do not hold.
inline constexpr int kErrMultilayerCode = 311;

struct MultilayerLanduse;
// Vegetation layers of a model with this multilayer table (record 0 the head): 1 without a table.
int landuseLayerCountOf(const MultilayerLanduse* table);

struct MultilayerLanduse {
  MultilayerLanduse() = default;
  explicit MultilayerLanduse(int c) : code(c) {}

  std::string name;
  int code = 0;  // code of the grid "landuse"; in record 0 the number of entries
  int layerCount = 1;
  std::vector<int> layerCodes;          // [0..layerCount], 0 holds layerCount
  std::vector<int> originalLayerCodes;  // as read
  int originalCode = 0;
  double k_extinct = 0.3;  // light-extinction coefficient [-]
  double LAI_scale = 10.0;  // leaf-area-index scale [-]

  int GetCode() const noexcept { return code; }
  const std::string& GetName() const noexcept { return name; }
  int GetLayerCount() const noexcept { return layerCount; }
  // The land-use index (or the code before the check) of layer k, 1..layerCount.
  int GetLayerCode(int k) const noexcept {
    return k >= 1 && k <= layerCount && static_cast<std::size_t>(k) < layerCodes.size()
               ? layerCodes[static_cast<std::size_t>(k)]
               : 0;
  }
  double Get_k_extinct() const noexcept { return k_extinct; }
  double GetLAI_scale() const noexcept { return LAI_scale; }
};

// Fills one record from the text of one entry (its lines joined with their
// line ends); a text without "Landuse_Layers", a code that is no whole
// number, an empty layer list or a canopy value that is no number writes its
// message to `out` and throws kErrMultilayerEntry.
void ReadMultilayerEntry(MultilayerLanduse& record, std::ostream& out, const std::string& text);

// The integers of a key's value text split at "," and ";" only: codes
// becomes [count, c1..ccount]. Blanks do not separate, so "5 7" is one word
// and reads as 5; a word that does not start with an integer is skipped.
// A missing key throws kErrTableEntry (the caller reports it).
void SplitCodeList(const std::string& text, const std::string& key, std::vector<int>& codes, int& count);

}  // namespace tarnu
