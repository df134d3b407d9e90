// Fuzz target of "[landuse_table]": the count, one-line classes and the blocks of the five methods.
#include "settings_tables.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tarnu::fuzz::readSettingsTable("[landuse_table]\n", data, size,
                                 [](tarnu::defaultini& s) { s.ReadLanduseTable(s.modelVariant); });
  return 0;
}
