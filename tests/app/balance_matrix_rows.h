// The rows of the balance matrix: the full example in the layouts a user
// sets up, each in the variants it runs (hourly or daily steps, with or
// without the aquifer), with the four tracer kinds. The matrix runs them with
// the balance; its continued rows run the same layouts split at a day.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "support/balance_harness.h"
#include "support/test_support.h"

namespace tarnu::balance::matrix {

// How a row runs: in hourly or daily steps, with or without the aquifer.
struct Variant {
  bool daily;
  bool aquifer;
  std::string name() const { return std::string(daily ? "daily" : "hourly") + (aquifer ? "" : "_no_aquifer"); }
};
inline const std::vector<Variant> kEveryVariant = {{false, true}, {false, false}, {true, true}, {true, false}};
inline const std::vector<Variant> kWithTheAquifer = {{false, true}, {true, true}};
inline const std::vector<Variant> kDailyOnly = {{true, true}, {true, false}};

// Edits of a layout that write files of the scratch folder (daily tables in daily steps).
using VariantEdit = std::function<void(std::string&, const test::ScratchDir&, const Variant&)>;

struct OptionRow {
  const char* scratch;
  VariantEdit layout;          // first, after the variant's step and period and the four tracers
  std::vector<TextEdit> edits;  // then these
  std::vector<Variant> variants = kEveryVariant;
  int hourlyDays = 4;  // from 6 May; four: the wet spell, or the month with TARNU_BALANCE_WHOLE_MONTH=1
  // What the program does not hold yet in this layout, and why (work under way elsewhere).
  bool waterNotHeld = false;
  bool tracersNotHeld = false;
  const char* notHeldBecause = "";
  // The variants the marks above apply to (none given: every one); the others hold both.
  bool (*notHeldIn)(const Variant&) = nullptr;
  // Each tracer held within 1e-6 of its input and of what its stores held at
  // the start, where those dwarf the input (float grids keep a store to 6e-8).
  bool tracersHeldToTheirStores = false;
  // Water held within 1e-6 of the precipitation and the glaciers' melt, where the melt dwarfs the rain.
  bool waterHeldToTheMelt = false;
};

// The row's edits of the full example's control text in the variant: its
// steps, with `period` its days, the four tracers, the row's layout and
// edits, and the aquifer on or off.
void layOut(const OptionRow& row, const Variant& v, std::string& control, const test::ScratchDir& dir,
            bool period = true);

extern const OptionRow kSoilIrrigationRow, kRoutingRow, kRiversShortRow, kCrossingRow, kLakeRow,
    kNoSurfaceRoutingRow, kMethodsRow, kGlacierRadiationRow, kAquiferTracerStartRow, kVapourRow, kNoSnowRow,
    kHamonRow, kWendlingRow, kHaudeRow, kDynamicSubStepRow, kLayeredCanopyRow, kJoinedTributariesRow;
// Every row above.
extern const std::vector<const OptionRow*> kRows;

// The edits of a row's layout its continued cases make (the matrix's run
// makes them too where it serves as a case's whole run).
const std::vector<TextEdit>& continuedEdits();
// The row's variant continued on the wet day of the continued matrix, with
// `whole` (the matrix's run of the row and its continued edits) as its whole
// run where it is the case's layout from the day before; nothing for a case
// that departs (disabled among the continued matrix's tests).
void expectWetDayContinued(const OptionRow& row, const Variant& v, const WholeRun& whole);

}  // namespace tarnu::balance::matrix
