// Reading of "[lake_model]", shared by every module that models lakes.
#include "framework/lake_section.h"

#include <cstdio>
#include <ostream>

#include "framework/errors.h"
#include "framework/gridpool.h"
#include "framework/modelobject.h"
#include "framework/value_declarations.h"

namespace tarnu {

// Declares the options and values of the lake section, reads them into a LakeSettings and supplies
// the errors for lakes that cannot be modelled. readLakeSection first looks for the lake grid in
// the pool, then reads the control file line by line, taking the key texts and bounds from the
// value table and noting the chosen options. The lines are read in sequence, so a later one is
// reached only by reading or skipping those before it. Modules check the settings themselves and
// call the refuse functions or requirePondingGrid as needed.
const OptionTable& lakeOptions() {
  static const OptionTable table = {
      {"lake_model", "[lake_model]", "active", {{"0", "no lakes"}, {"1", "lakes"}}, OptionDeclaration::Refusal::Own},
      {"lake_model", "[lake_model]", "initialization method",
       {{"1", "grids unchanged"}, {"2", "elevation, slope and drainage adjusted"}}, OptionDeclaration::Refusal::Own},
  };
  return table;
}

namespace {

constexpr std::string_view kSection = "[lake_model]";
constexpr std::string_view kNoLakes = "the full example has no lake grid: no module reads the section";
using P = ValuePlace;

// Read only as far as a module asks, and not at all without a pool grid "lake_codes".
constexpr ValueDeclaration kValues[] = {
    {kSection, "flow control parameter for ", "whether lakes are modelled", "-", Bounds::any(), false, P::at(1), {},
     kOptionOfTheTable, true, kNoLakes},
    {kSection, "initialization method for ", "how the lakes' grids are prepared", "-", Bounds::any(), false, P::at(2),
     {}, kOptionOfTheTable, true, kNoLakes},
    {kSection, "Albedo_OpenWater for ", "the albedo of open water", "-", Bounds::share(), true, P::at(3), {}, {}, true,
     kNoLakes},
    // A roughness length [m] divides in the logarithm of the wind profile.
    {kSection, "z0_OpenWater for ", "the roughness length of open water", "m", Bounds::positive(), true, P::at(4), {},
     {}, true, kNoLakes},
    {kSection, "readgrids for ", "whether the lakes' state is read from grids", "-", Bounds::any(), false, P::at(5),
     "0: no", "read as it stands", true, kNoLakes},
};

// The key must match the table's text exactly, including the trailing "for ".
const ValueDeclaration& declared(std::string_view key) { return valueOf(kValues, kSection, key); }

}  // namespace

// The table is built on the first call and shared afterwards, so the returned reference stays
// valid.
const DeclarationTable& lakeDeclarations() {
  static const DeclarationTable table{"lake_model", kValues, false};
  return table;
}

LakeSettings readLakeSection(modelobject& module, const std::string& sectionName, const LakeSectionRequest& request) {
  LakeSettings s;
  // The pool look-up matches an entry only once its grid is attached (entry 1 excepted), so the
  // lake grid must be in the pool before a module reads this section.
  if (module.gridPool == nullptr || module.gridPool->indexOf("lake_codes") == 0) {
    module.console() << "WARNING --> no LAKE-grid was found in " << module.objectName << "\n"
                     << "Lake modelling is switched off for " << module.objectName << ".\n";
    // Lakes count as switched off here, so the option is noted as "0" although the section was not
    // read; the returned settings are all defaults.
    module.NoteOption(optionOf(lakeOptions(), "active"), "0");
    return s;
  }
  s.lakeGridFound = true;
  // An active module keeps the copy open from its own section; reuse it then.
  const bool openedHere = module.controlFile == nullptr;
  if (openedHere) module.OpenControlFile();
  // In a file the module already had open, this moves the read position, and it is not put back
  // afterwards.
  module.SeekSection(sectionName, true);
  std::FILE* f = module.controlFile;
  module.ReadValue(f, "%d", &s.active, std::string(declared("flow control parameter for ").key), &sectionName);
  // Any non-zero number is noted as "1", while s.active keeps the number as read.
  module.NoteOption(optionOf(lakeOptions(), "active"), s.active != 0 ? "1" : "0");
  // Each further line needs the one before it: with lastLine 3 the method and the albedo are read
  // and z0OpenWater stays 0.
  if (s.active != 0 && request.lastLine >= 2 && !request.skipSettings) {
    // At this point only lakeGridFound and active are set, so the callback must not rely on the
    // other settings.
    if (request.beforeInitMethod) request.beforeInitMethod(s);
    module.ReadValue(f, "%d", &s.initMethod, std::string(declared("initialization method for ").key), &sectionName);
    // The method is noted as read, without a range check; the caller rejects values other than 1
    // and 2, for which refuseLakeInitMethod has the message.
    module.NoteOption(optionOf(lakeOptions(), "initialization method"), std::to_string(s.initMethod));
    const ValueDeclaration& albedo = declared("Albedo_OpenWater for ");
    const ValueDeclaration& z0 = declared("z0_OpenWater for ");
    if (request.lastLine >= 3)
      module.ReadValue(f, "%f", &s.albedoOpenWater, std::string(albedo.key), albedo.bounds, &sectionName);
    if (request.lastLine >= 4) module.ReadValue(f, "%f", &s.z0OpenWater, std::string(z0.key), z0.bounds, &sectionName);
  }
  if (request.lastLine >= 5 && (request.skipSettings || s.active != 0)) {
    if (request.skipSettings) {
      std::string skipped;
      for (int line = 2; line <= 4; ++line) readLinePiece(f, skipped);
    }
    module.ReadValue(f, "%d", &s.readGrids, std::string(declared("readgrids for ").key), &sectionName);
  }
  if (openedHere) {
    // Cleared before closing, so the module does not keep a pointer to a closed file even when the
    // close fails and throws. A file the module had opened itself stays open.
    module.controlFile = nullptr;
    if (std::fclose(f) != 0) {
      module.console() << "error closing " << module.controlFilePath
                       << "after reading initialization method for " << sectionName << "\n";
      throwCode(kErrClose);
    }
  }
  return s;
}

// The caller chooses the error code, so each module can report its own.
void refuseLakesWithoutPond(modelobject& module, const std::string& sectionName, int code) {
  module.console() << "\n\n=======================================\n"
                   << "!!!! ERROR !!!! \n\n"
                   << "Error in initialization method for " << sectionName << "." << "\n"
                   << "pond_use must be set in " << module.objectName << "\n"
                   << "for using the " << sectionName << "\n\n=======================================\n"
                   << "\n";
  throwCode(code);
}

void refuseLakeInitMethod(modelobject& module, const std::string& sectionName) {
  module.console() << "\n\n=======================================\n"
                   << "!!!! ERROR !!!! \n\n "
                   << "Error in initialization method for " << sectionName << "." << "\n"
                   << "Allowed values are 1 (no change of grids) or 2 (adjust DEM, SLOPE, DRAIN)." << "\n"
                   << "In either case, theta_soil will be set to saturation,\n"
                   << "if the cell is marked as lake and POND is > 0. Also, the groudwater level\n"
                   << "will be set to 0."
                   << "\n\n=======================================\n"
                   << "\n";
  throwCode(kErrLakeInitMethod);
}

// Call this only when lakes are switched on, since a missing ponding grid ends in an error.
const FloatMatrix* requirePondingGrid(modelobject& module) {
  // The lakes take their water level from the ponds: a depth [mm] in every model cell.
  const Holds depth = Holds::values().atLeast(0.0);
  // Passing the Holds also declares the grid: if it has already been read, its cells are checked
  // for depths below 0 now, otherwise when it is read.
  int pond = module.FindGrid("ponding_storage", depth);
  // Tried only when the first name is not found, so "ponding_storage" wins if both are present.
  if (pond == 0) pond = module.FindGrid("ponding_storage_top", depth);
  if (pond == 0) {
    module.console() << "\n\n=======================================\n" << "!!!! ERROR !!!! \n\n"
                     << "\nLAKE-grid was found, but no POND-Grid. For using lakes,"
                     << "\nboth grids as well as the MAXPOND grid must be present."
                     << "\n\n=======================================\n" << "\n";
    throwCode(kErrOpen);
  }
  // A non-zero index implies that the pool exists, so it is not tested again.
  return (*module.gridPool)[pond].grid;
}

}  // namespace tarnu
