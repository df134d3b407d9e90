// Fuzz target of "[irrigation_table]": the count, date tables (tabcnt) and irrigation schemes in words.
#include "settings_tables.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Irrigation switched on, so that the table is read.
  tarnu::fuzz::readSettingsTable("[irrigation]\n1 irrigation switch\n[irrigation_table]\n", data, size,
                                 [](tarnu::defaultini& s) { s.ReadIrrigationTable(s.modelVariant); });
  return 0;
}
