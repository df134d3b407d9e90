// Fuzz target of "[soil_table]": the count, one-line entries and MultipleHorizons blocks.
#include "settings_tables.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tarnu::fuzz::readSettingsTable("[soil_table]\n", data, size,
                                 [](tarnu::defaultini& s) { s.ReadSoilTable(s.modelVariant); });
  return 0;
}
