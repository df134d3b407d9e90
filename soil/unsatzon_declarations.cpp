// The unsaturated zone's table of the values of its section, each with its place there.
#include "soil/unsatzon_declarations.h"

#include "soil/unsatzon.h"

namespace tarnu {

namespace {

using P = ValuePlace;
constexpr std::string_view kSection = kUnsatzonSection;

// The lines of the section: its head (1, 2), five options, two values, the
// statistics lines, the result grids (a file line and a code line each), the
// control point and its six files, the per-sub-basin block (a line of codes,
// six lines of values), the read flag and the state file; with method 3 the
// lines of the sub-steps follow.
constexpr int kStatisticsLines = static_cast<int>(UnsatStatistic::SUBSTEPS);
constexpr int kGridLines = static_cast<int>(UnsatGridLine::SUBSTEPS);
constexpr int kFirstStatisticsLine = 10;
constexpr int kFirstGridLine = kFirstStatisticsLine + kStatisticsLines;
constexpr int kControlPointLine = kFirstGridLine + 2 * kGridLines;
constexpr int kCodesLine = kControlPointLine + 1 + 6;
constexpr int kReadFlagLine = kCodesLine + 7;
constexpr int kSubstepsLine = kReadFlagLine + 2;
constexpr std::string_view kMethod3 = "method 3 only: the full example runs method 2";
// A line of values, one a sub-basin of the codes' line, up to its label.
constexpr ValuePlace valuesLine(int n) { return P::at(kCodesLine + n, 1, P::kToLineEnd); }

// Storage constants [h] below 0.001 h are taken as 0.001 h; a negative
// recession depth switches the baseflow's recession off (0 is refused
// apart), and one beyond 10 km of depth [m] is none a soil or an aquifer
// has. A density of 0 leaves the interflow to the drains.
constexpr double kDeepestRecession = 1.0e4;

constexpr ValueDeclaration kValues[] = {
    {kSection, " methode of ", "the method", "-", Bounds::any(), false, P::at(3), {}, kOptionOfTheTable},
    {kSection, " surface water interaction parameter of ", "the exchange with the rivers", "-", Bounds::any(), false,
     P::at(4), {}, kOptionOfTheTable},
    {kSection, " pond parameter of ", "whether ponds are on", "-", Bounds::any(), false, P::at(5), {}, kOptionOfTheTable},
    {kSection, " drainage parameter of ", "whether drains are on", "-", Bounds::any(), false, P::at(6), {}, kOptionOfTheTable},
    {kSection, " clay parameter ", "whether the clay layer is on", "-", Bounds::any(), false, P::at(7), {}, kOptionOfTheTable},
    {kSection, " k_sat. for clay  ", "the saturated conductivity of the clay layer", "m/s",
     Bounds::nonNegative().atMost(1.0), true, P::at(8)},
    // A divisor above 0 (checked where it places the table); only a number here, as with
    // readgrid 2 it is not used.
    {kSection, " ini_gw_level  ", "the divisor of the layers above the table at the start", "-", Bounds::any(), true,
     P::at(9)},
    {kSection, "statistics codes", "the statistics codes of the section's statistics files", "-",
     Bounds::any().wholeNumbers(), false, P::at(kFirstStatisticsLine, 2).repeated(kStatisticsLines, 1),
     "below 1001: no file", kTakenStatisticsCode},
    {kSection, "write codes", "the write codes of the result grids", "-", Bounds::any().wholeNumbers(), false,
     P::at(kFirstGridLine + 1).repeated(kGridLines, 2), "0: not written", kTakenWriteCode},
    {kSection, "control_raw/column for control point in ", "the control point's row and column", "-", Bounds::any(),
     false, P::at(kControlPointLine, 1, 2), "a row of 0 or below: no control point",
     "checked against the grid and its model cells, with their own messages"},
    {kSection, "sub-basin codes", "the codes of the sub-basins of the block's columns", "-",
     Bounds::any().wholeNumbers(), false, P::at(kCodesLine, 1, P::kToLineEnd), {},
     "checked against the zone grid's codes with the block's own messages"},
    {kSection, "kelsqd", "the storage constant of direct flow", "h", Bounds::nonNegative().atMost(1.0e5), true,
     valuesLine(1), "below 0.001 h: 0.001 h"},
    {kSection, "kelsqi", "the storage constant of interflow", "h", Bounds::nonNegative().atMost(1.0e5), true,
     valuesLine(2), "below 0.001 h: 0.001 h"},
    {kSection, "channel network density", "the factor of every layer's interflow", "1/m",
     Bounds::nonNegative().atMost(1.0e4), true, valuesLine(3), "0: the interflow is left to the drains"},
    {kSection, "kelsqlat", "the recession depth of the baseflow", "m",
     Bounds::any().atLeast(-kDeepestRecession).atMost(kDeepestRecession), true, valuesLine(4),
     "below 0: no recession (0 is refused)"},
    {kSection, "QB-Red.Faktor", "the baseflow at a full table", "mm/step", Bounds::nonNegative().atMost(1.0e4), true,
     valuesLine(5)},
    {kSection, "SnowRunoff_fraction", "the share of water on deep snow that runs off directly", "-", Bounds::share(),
     true, valuesLine(6)},
    // 1: the state grids and the state file; 2: the groundwater distance (and
    // ponds); 3: the state grids alone; 4: computed, routing's block unread too;
    // below 0: computed, without lakes. Above 4 the soils would start anew
    // under a routing that goes on from the state file.
    {kSection, "read control parameter for storage grids for ", "whether the state is read", "-",
     Bounds::any().atMost(4).wholeNumbers(), true, P::at(kReadFlagLine), "0: the initial state is computed"},
    {kSection, "minimum dynamic time step in secounds ", "the shortest dynamic sub-step", "s", Bounds::positive(),
     true, P::at(kSubstepsLine), {}, kMethod3, false},
    {kSection, "name of the SUBSTEPSstatfiles in ", "the statistics code of the sub-steps", "-",
     Bounds::any().wholeNumbers(), false, P::at(kSubstepsLine + 1, 2), {}, kMethod3, false},
    {kSection, "Writegrid SUBSTEPS-Grid in   ", "the write code of the sub-steps' grid", "-",
     Bounds::any().wholeNumbers(), false, P::at(kSubstepsLine + 3), {}, kMethod3, false},
};

}  // namespace

const ValueDeclaration& unsatzonValue(std::string_view key) { return valueOf(kValues, kSection, key); }

const DeclarationTable& unsatzonmodellklasse::declarations() {
  static const DeclarationTable table{"unsatzon_model", kValues};
  return table;
}

}  // namespace tarnu
