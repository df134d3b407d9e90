// How the built application shows an option of the control file on: the
// predicates the balance rows check before they run, and the table of the
// options that move water or tracer.
#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "routing/abstraction.h"
#include "support/balance_harness.h"

namespace tarnu::balance {

// Whether the cells of irrigation type `method`, `origin` lie in a sub-basin
// whose routing element holds a reservoir or lake (`reservoir`) or in one
// that holds none.
bool irrigates(const App& a, int method, int origin, bool reservoir) {
  // With irrigation off the answer is false for either value of `reservoir`, so a false result for
  // one value does not imply a true one for the other.
  if (!on(a.irrigation)) return false;
  const std::vector<IrrigationType>& table = a.defaults->irrigationTable;
  // One flag per sub-basin, indexed from 1; the extra slot 0 stays unused by the numbering. An
  // element whose index is 3 sets slot 3, and a cell whose zone maps to 3 reads that same slot
  // below.
  std::vector<bool> withReservoir(static_cast<std::size_t>(a.unsatZone->zoneCount) + 1, false);
  for (std::size_t e = 1; e < a.routing->elements.size(); ++e) {
    const routingclass& el = *a.routing->elements[e];
    // Entry 0 of the list is not a reservoir, so a size of 1 still means none and the test asks
    // for more than one.
    if (el.reservoirs.size() > 1) withReservoir[static_cast<std::size_t>(el.subbasinIndex(el.tgCode))] = true;
  }
  const FloatMatrix& codes = poolGrid(a, "irrigation_codes");
  bool found = false;
  // The return inside the lambda only moves on to the next cell. The scan itself cannot be stopped
  // early, which is why the result is gathered in `found`.
  forEachCell(a, [&](int r, int c) {
    const int type = static_cast<int>(codes[r][c]);
    // The first table entry carries the highest type number in its `code`. This check must precede
    // the lookup: cells with 0, a negative code or one above that bound have no irrigation type to
    // index.
    if (type < 1 || type > table[0].code) return;
    const IrrigationType& t = table[static_cast<std::size_t>(type)];
    // The zone grid holds sub-basin codes, not positions; they are translated to the index under
    // which the flags were set.
    const int j = a.unsatZone->zoneCodeIndex[static_cast<int>((*a.unsatZone->zoneGrid)[r][c])];
    // All three conditions must hold in one and the same cell; a type that is in the table but on
    // no cell does not count.
    if (t.method == method && t.origin == origin && withReservoir[static_cast<std::size_t>(j)] == reservoir) found = true;
  });
  return found;
}

// A river type whose calendar gives more in a day than any river of the example carries.
bool demandsAboveTheFlow(const App& a) {
  if (!on(a.irrigation)) return false;
  const std::vector<IrrigationType>& table = a.defaults->irrigationTable;
  // Types and their events count from 1. Only the table is read, not the grid, so a matching type
  // counts even if no cell uses it. One event of exactly 1000 on a type of origin 2 is enough.
  for (std::size_t i = 1; i < table.size(); ++i)
    for (int k = 1; k <= table[i].eventCount; ++k)
      if (table[i].origin == 2 && table[i].eventAmount[static_cast<std::size_t>(k)] >= 1000.0) return true;
  return false;
}

// True as soon as one abstraction of any routing element has this mode; entry 0 of both lists is
// passed over.
bool hasAbstraction(const App& a, int mode) {
  for (std::size_t e = 1; e < a.routing->elements.size(); ++e)
    for (std::size_t k = 1; k < a.routing->elements[e]->abstractions.size(); ++k)
      if (a.routing->elements[e]->abstractions[k]->mode == mode) return true;
  return false;
}

// An abstraction at a head sub-basin (no channel brings it water).
bool abstractsFromASmallRiver(const App& a) {
  for (std::size_t e = 1; e < a.routing->elements.size(); ++e) {
    const routingclass& el = *a.routing->elements[e];
    // The sum is zero only when both counts are, so a single channel of either kind rules the
    // element out: nAL 2, nOL 0 and nSUMTRIB 1 do not match.
    if (el.nAL > 0 && el.nOL + el.nSUMTRIB == 0) return true;
  }
  return false;
}

// The modes are read from 1 up to the element's own count nZL, not to the size of the list.
bool hasInflow(const App& a, int mode) {
  for (std::size_t e = 1; e < a.routing->elements.size(); ++e)
    for (int k = 1; k <= a.routing->elements[e]->nZL; ++k)
      if (a.routing->elements[e]->zlMode[static_cast<std::size_t>(k)] == mode) return true;
  return false;
}

// A lake (or a reservoir) whose rule table has one row (rows) or one column (!rows).
bool hasRuleTable(const App& a, bool lake, bool rows) {
  bool found = false;
  forEachReservoir(a, [&](const SP_class& sp) {
    // Skips the kind not asked for: without lake cells when a lake is wanted, with them when a
    // reservoir is wanted.
    if (sp.lakeCells.empty() == lake) return;
    // A table of one row and one column counts as one-row only, since the one-column case also
    // asks for more than one row. A 1 by 1 table thus never satisfies both options.
    if (rows ? sp.rules.rows == 1 : sp.rules.columns == 1 && sp.rules.rows > 1) found = true;
  });
  return found;
}

// A fixed head of a lower layer below that layer's top: its free neighbours fall across the top.
bool lowerHeadsCrossTheirTop(const App& a) {
  // The switch is tested before the groundwater object is read, so the order matters. With a
  // single layer there is no lower one to look at.
  if (!on(a.groundwater) || a.groundwater->layerCount < 2) return false;
  const gwflowclass& gw = *a.groundwater;
  bool found = false;
  for (int l = 2; l <= gw.layerCount; ++l) {
    const GwLayer& g = gw.layers[static_cast<std::size_t>(l)];
    forEachCell(a, [&](int r, int c) {
      // The head is read only where the cell is a fixed head. A head exactly at the layer's top
      // does not count.
      if (isFixedHead(g, gw.nodata, r, c) && (*g.fixH)[r][c] < g.top.grid[r][c]) found = true;
    });
  }
  return found;
}

bool fixedAquiferInflow(const App& a) {
  if (!on(a.groundwater)) return false;
  const gwflowclass& gw = *a.groundwater;
  bool found = false;
  forEachAquiferCell(a, [&](int l, int r, int c, std::size_t) {
    // Zero and negative values do not count, so a layout with fixed outflows alone gives false.
    if ((*gw.layers[static_cast<std::size_t>(l)].fixQ)[r][c] > 0.0f) found = true;
  });
  return found;
}

bool hasTracer(const App& a, bool evaporating, bool radioactive) {
  // Both properties must match in the same tracer. An evaporating tracer beside a separate
  // radioactive one does not make a radioactive concentration tracer.
  for (int t = 1; t <= a.tracerCount; ++t)
    if ((a.tracers[t].evaporating != 0) == evaporating && (a.tracers[t].radioactive != 0) == radioactive) return true;
  return false;
}

// The river cells' colmation far above the example's (1e-6): the soils ask more than a river holds.
bool seepsAboveTheFlow(const App& a) {
  if (!on(a.groundwater) || a.unsatZone->surfaceWaterInteraction < 2) return false;
  double most = 0.0;
  // Starting from 0 keeps negative grid values out of the maximum.
  forEachCell(a, [&](int r, int c) { most = std::max(most, static_cast<double>(poolGrid(a, "kolmation")[r][c])); });
  // The bound is a hundred times the example's value: a grid at 1e-6 gives false, one with a cell
  // at 1e-3 gives true.
  return most > 1e-4;
}

namespace {

// The names are keys: matrix rows quote them and matrixOption compares them exactly, so renaming
// one means changing the rows too. In the irrigates calls, method 1 is calendar, 2 scheme and 3
// soil moisture; origin 1 is wells, asked for with and without a reservoir, and origin 2 is the
// river or the reservoir, told apart by the last argument.
const MatrixOption kMatrixOptionTable[] = {
    {"ponds", [](const App& a) { return a.unsatZone->pond_use == 1; }},
    {"drainage", [](const App& a) { return a.unsatZone->drainageFlag == 1; }},
    {"clay layer", [](const App& a) { return a.unsatZone->clayFlag == 1; }},
    {"macropores",
     [](const App& a) {
       // One soil type with a positive capacity is enough, whether or not a cell carries it.
       for (const SoilType& s : a.defaults->soilTable)
         if (s.MacroCapacity > 0.0) return true;
       return false;
     }},
    {"calendar irrigation from wells", [](const App& a) { return irrigates(a, 1, 1, false) || irrigates(a, 1, 1, true); }},
    {"scheme irrigation from wells", [](const App& a) { return irrigates(a, 2, 1, false) || irrigates(a, 2, 1, true); }},
    {"soil-moisture irrigation from wells", [](const App& a) { return irrigates(a, 3, 1, false) || irrigates(a, 3, 1, true); }},
    {"wells on the baseflow, without the aquifer",
     [](const App& a) { return !on(a.groundwater) && (irrigates(a, 3, 1, false) || irrigates(a, 3, 1, true)); }},
    {"calendar irrigation from a river", [](const App& a) { return irrigates(a, 1, 2, false); }},
    {"scheme irrigation from a river", [](const App& a) { return irrigates(a, 2, 2, false); }},
    {"soil-moisture irrigation from a river", [](const App& a) { return irrigates(a, 3, 2, false); }},
    {"calendar irrigation from a reservoir", [](const App& a) { return irrigates(a, 1, 2, true); }},
    {"scheme irrigation from a reservoir", [](const App& a) { return irrigates(a, 2, 2, true); }},
    {"soil-moisture irrigation from a reservoir", [](const App& a) { return irrigates(a, 3, 2, true); }},
    {"a river irrigation demand above the river's flow", demandsAboveTheFlow},
    {"river seepage into the soils",
     [](const App& a) { return on(a.groundwater) && a.unsatZone->surfaceWaterInteraction >= 2; }},
    {"river seepage above the river's flow", seepsAboveTheFlow},
    {"exfiltration into the rivers only",
     [](const App& a) { return on(a.groundwater) && a.unsatZone->surfaceWaterInteraction == 1; }},
    {"a channel fed from observations", [](const App& a) { return a.routing->observedInitFlag != 0; }},
    {"intern abstraction", [](const App& a) { return hasAbstraction(a, kAbstractionIntern); }},
    {"extern abstraction", [](const App& a) { return hasAbstraction(a, kAbstractionExtern); }},
    {"abstraction from a table", [](const App& a) { return hasAbstraction(a, kAbstractionFromFile); }},
    {"intern abstraction by a rule table", [](const App& a) { return hasAbstraction(a, kAbstractionInternWithRule); }},
    {"extern abstraction by a rule table", [](const App& a) { return hasAbstraction(a, kAbstractionExternWithRule); }},
    {"an abstraction on a small river", abstractsFromASmallRiver},
    {"constant inflow", [](const App& a) { return hasInflow(a, kInflowConstant); }},
    {"inflow from a table", [](const App& a) { return hasInflow(a, kInflowExtern); }},
    {"a lake with a one-row rule table", [](const App& a) { return hasRuleTable(a, true, true); }},
    {"a lake with a one-column rule table", [](const App& a) { return hasRuleTable(a, true, false); }},
    {"a reservoir with a one-row rule table", [](const App& a) { return hasRuleTable(a, false, true); }},
    {"a reservoir with a one-column rule table", [](const App& a) { return hasRuleTable(a, false, false); }},
    {"two aquifer layers whose heads cross the lower top", lowerHeadsCrossTheirTop},
    {"fixed aquifer inflows", fixedAquiferInflow},
    {"a load tracer", [](const App& a) { return hasTracer(a, false, false); }},
    {"a concentration (evaporating) tracer", [](const App& a) { return hasTracer(a, true, false); }},
    {"a radioactive load tracer", [](const App& a) { return hasTracer(a, false, true); }},
    {"a radioactive concentration tracer", [](const App& a) { return hasTracer(a, true, true); }},
    {"daily steps", [](const App& a) { return a.unsatZone->timeInterval == 1440.0f; }},
    {"no interception", [](const App& a) { return !on(a.interception); }},
    {"silting-up without surface routing", [](const App& a) { return on(a.siltingUp) && !on(a.surfaceRouting); }},
};

}  // namespace

// A view of the table, not a copy; it lets code elsewhere walk the options while the array stays
// local to the unnamed namespace.
const std::span<const MatrixOption> kMatrixOptions{kMatrixOptionTable};

const MatrixOption& matrixOption(const std::string& name) {
  // Taken by reference so that the returned entry is the table's own and outlives the call. With
  // two equal names the first would win.
  for (const MatrixOption& o : kMatrixOptions)
    if (name == o.name) return o;
  // Throwing makes a misspelt option stop the row instead of letting it run with the option
  // unchecked.
  throw std::runtime_error("no option " + name);
}

}  // namespace tarnu::balance
