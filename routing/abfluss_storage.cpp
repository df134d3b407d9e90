// The routing module's part of the state file: the file is started anew at the
// end of a run with the routing block, which a later run reads back.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <sstream>
#include <vector>

#include "framework/errors.h"
#include "framework/state_block.h"
#include "framework/state_file.h"
#include "framework/table_lines.h"
#include "routing/abfluss.h"

namespace tarnu {

namespace {

// The name written when the unsaturated zone gives none.
constexpr const char* kDefaultStateFile = "storage.ftz";

// The block of the water offered irrigation and owed by the rivers, behind
// the routing elements. Its first line's label began it in states written
// before the block had its own header; a routing block written before they
// were kept has neither.
constexpr const char* kSupplyBlock = "irrigation_supply";
constexpr const char* kSupplyLabel = "sub-basins and tracers of the water offered irrigation and owed by the rivers";

// The next line that is not blank, when it contains marker (the file then
// stands behind it); otherwise the file stays where it was and the result is empty.
std::string nextLineWith(std::FILE* f, const char* marker) {
  const long at = std::ftell(f);
  int ch = std::fgetc(f);
  while (ch != EOF && std::isspace(ch) != 0) ch = std::fgetc(f);
  std::string line;
  for (; ch != EOF && ch != '\n'; ch = std::fgetc(f)) line.push_back(static_cast<char>(ch));
  if (line.find(marker) != std::string::npos) return line;
  std::fseek(f, at, SEEK_SET);
  return {};
}

// The label of sub-basin i's row of `what`.
std::string supplyLabel(const char* what, int i) {
  char text[160];
  std::snprintf(text, sizeof text, what, i);
  return text;
}

// The rows of every sub-basin, in this order.
constexpr const char* kOfferedByRiver = "maxirrig[%d]: river water offered irrigation [mm per step], its concentrations";
constexpr const char* kOfferedByReservoirs =
    "maxirrigFromReservoirs[%d]: reservoir water offered irrigation [mm per step], its concentrations";
constexpr const char* kOwedByRiver = "riverOwed[%d]: what the river owes its takers [m3], its substance";

}  // namespace

void abflussmodellklasse::ReadStorage(const std::string& name, int mode) {
  if (!active) return;
  storageFileName = name.substr(0, kStateFileLineLength);
  if (storageFileName.empty() || mode == 0 || mode == 2 || mode == 4) return;
  std::ostream& os = console();
  StateFile f = openStateFileForReading(os, storageFileName);
  if (!seekStateSection(f.get(), "routing_model")) {
    os << "error locking for the section " << "routing_model" << " in " << storageFileName << "\n";
    throwCode(kErrStateFileContent);
  }
  for (std::size_t e = 1; e < elements.size(); ++e) elements[e]->ReadRoutingState(f.get(), storageFileName);
  readIrrigationSupply(f.get());
}

void abflussmodellklasse::writeIrrigationSupply(std::FILE* f) const {
  beginStateBlock(f, kSupplyBlock);
  const int T = tracerCount;
  std::fprintf(f, "%d %d (%s)\n", zoneCount, T, kSupplyLabel);
  std::vector<double> river(static_cast<std::size_t>(T) + 1), reservoirs(river.size()), owed(river.size());
  for (int i = 1; i <= zoneCount; ++i) {
    const auto is = static_cast<std::size_t>(i);
    for (int t = 0; t <= T; ++t) {
      const auto ts = static_cast<std::size_t>(t);
      river[ts] = maxirrig[t][i];
      reservoirs[ts] = maxirrigFromReservoirs[t][i];
      owed[ts] = riverOwed[ts][is];
    }
    writeStateRow(f, river, supplyLabel(kOfferedByRiver, i));
    writeStateRow(f, reservoirs, supplyLabel(kOfferedByReservoirs, i));
    writeStateRow(f, owed, supplyLabel(kOwedByRiver, i));
  }
}

void abflussmodellklasse::readIrrigationSupply(std::FILE* f) {
  std::ostream& os = console();
  const int T = tracerCount;
  const long behindElements = std::ftell(f);
  if (!seekStateBlock(f, kSupplyBlock)) std::fseek(f, behindElements, SEEK_SET);
  const std::string line = nextLineWith(f, kSupplyLabel);
  if (line.empty()) {
    // Written by a release that did not keep them: as it went on, with
    // nothing offered by the rivers and nothing owed; the reservoirs' offer
    // is their volume, which the block kept.
    for (std::size_t e = 1; e < elements.size(); ++e) elements[e]->offerReservoirWater();
    if (irrigationDemand != nullptr)
      os << "the state file " << storageFileName
         << " keeps no river water offered irrigation (written by an earlier release): the rivers offer none in "
            "the first step, the reservoirs their volume\n";
    return;
  }
  std::istringstream counts(line);
  std::string word;
  int subbasins = -1, tracerRows = -1;
  counts >> word;
  if (!parseWholeInt(word, subbasins)) reportNoWholeNumber(os, "sub-basins of the irrigation supply", word);
  counts >> word;
  if (!parseWholeInt(word, tracerRows)) reportNoWholeNumber(os, "tracers of the irrigation supply", word);
  if (subbasins != zoneCount) reportStateMismatch(os, "sub-basins of the irrigation supply", zoneCount, subbasins);
  if (tracerRows != T) reportStateMismatch(os, "tracers of the irrigation supply", T, tracerRows);
  std::vector<double> row(static_cast<std::size_t>(T) + 1);
  // Entry 0 is water (never below 0 in a run), the others concentrations or
  // substance. An offer holds no more than a sub-basin store [mm per step], a
  // debt no more than such a store over the whole basin [m3].
  const double basinArea = abfrel.areaFraction.empty() ? 0.0 : static_cast<double>(abfrel.areaFraction[0]);  // [km2]
  const double mostOwed = basinArea > 0.0 ? kMostSubbasinStoreWater * basinArea * 1000.0 : HUGE_VAL;
  const auto take = [&](const char* what, int i, double most) {
    const std::string label = supplyLabel(what, i);
    readStateRow(os, f, label, row, false, HUGE_VAL);
    checkStateValue(os, label, row[0], true, most);
  };
  for (int i = 1; i <= zoneCount; ++i) {
    const auto is = static_cast<std::size_t>(i);
    take(kOfferedByRiver, i, kMostSubbasinStoreWater);
    for (int t = 0; t <= T; ++t) maxirrig[t][i] = static_cast<float>(row[static_cast<std::size_t>(t)]);
    take(kOfferedByReservoirs, i, kMostSubbasinStoreWater);
    for (int t = 0; t <= T; ++t) maxirrigFromReservoirs[t][i] = static_cast<float>(row[static_cast<std::size_t>(t)]);
    take(kOwedByRiver, i, mostOwed);
    for (int t = 0; t <= T; ++t) riverOwed[static_cast<std::size_t>(t)][is] = row[static_cast<std::size_t>(t)];
  }
}

void abflussmodellklasse::WriteStorage() {
  std::ostream& os = console();
  const bool named = !storageFileName.empty();
  const bool target = !stateFileTarget.empty();
  stateBlockLost = true;
  std::FILE* f = target ? std::fopen(stateFileTarget.c_str(), "a")
                        : std::fopen(named ? storageFileName.c_str() : kDefaultStateFile, "wt");
  if (f == nullptr) {
    if (named)
      os << "couldn\xb4t open file \"" << storageFileName
         << "\" \n(model version doesn\xb4t support this feature or write access error)\n";
    else
      os << "couldn\xb4t open file \"storage.ftz\" \n(no filename was given or model version \ndoesn\xb4t support "
            "this feature or the current user has no write access)\n";
    return;
  }
  std::fputs("[routing_model]\n", f);
  for (std::size_t e = 1; e < elements.size(); ++e) elements[e]->WriteRoutingState(f);
  writeIrrigationSupply(f);
  std::fputs("\n", f);
  const bool failed = std::ferror(f) != 0;
  if (std::fclose(f) != 0 || failed)
    os << "error writing the state file " << (target ? stateFileTarget : named ? storageFileName : kDefaultStateFile)
       << "\n";
  else
    stateBlockLost = false;
}

void abflussmodellklasse::ReportStorageMismatch(const std::string& label, double current, double stored) {
  reportStateMismatch(console(), label, current, stored);
}

}  // namespace tarnu
