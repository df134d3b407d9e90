// Routing's table of the values it reads, each with its place in the section.
#include "routing/routing_declarations.h"

#include "routing/rule_table.h"
#include "routing/wq_table.h"

namespace tarnu {

namespace {

using P = ValuePlace;
constexpr std::string_view kPairs = "number column descriptors for";

constexpr ValuePlace line(int l, int w = 1) { return P::at(l, w); }
constexpr ValuePlace keyed(std::string_view entry) { return P::keyed(entry); }

constexpr ValueDeclaration kValues[] = {
    // The line of the w-q tables (lines 1 and 2 are every section's head).
    // Rows spaced in ln q need a lowest discharge above 0 (and below the top).
    {kRoutingSection, "min. spec. discharge [l/s/km2]", "the lowest specific discharge of the w-q tables", "l/s/km2",
     Bounds::positive().atMost(kMostSpecificDischarge), true, line(3, 1)},
    // The table's top: far above the floods of the smallest basins, some 1e5 l/s/km2 (360 mm/h).
    {kRoutingSection, "max. spec. discharge [l/s/km2]", "the highest specific discharge of the w-q tables", "l/s/km2",
     Bounds::positive().atMost(kMostSpecificDischarge), true, line(3, 2)},
    // A table has its intervals + 1 rows (the number may have a fraction: the
    // rows are then spaced by it, and as many as its whole part).
    {kRoutingSection, "intervals of the w-q tables", "the intervals of the w-q tables", "-",
     Bounds::any().atLeast(1.0).atMost(kMaxWqIntervals), true, line(3, 3)},
    {kRoutingSection, "time sub-intervals", "the sub-steps of a routing step", "-",
     Bounds::any().atLeast(1.0).atMost(kMostTimeSubIntervals).wholeNumbers(), true, line(3, 4)},
    {kRoutingSection, "name of the Qstatfiles for ", "the statistics code of the routed discharge", "-",
     Bounds::any().wholeNumbers(), false, line(4, 2), "below 1001: no file", kTakenStatisticsCode},
    {kRoutingSection, kPairs, "the pairs of sub-basin and column of the observed discharges", "-",
     Bounds::any().wholeNumbers(), false, line(6), "0 or less: no pair", "a count: the pairs that follow"},
    {kRoutingSection, "sub-basin of a column pair", "the sub-basin of an observed column", "-",
     Bounds::any().wholeNumbers(), false, P::at(7, 1).each(kPairs, 1), {},
     "a sub-basin code, checked against the zone grid's codes (41)"},
    {kRoutingSection, "column of a column pair", "the observed table's column of the sub-basin", "-",
     Bounds::any().wholeNumbers(), false, P::at(7, 2).each(kPairs, 1), "0: no column",
     "a column of the observed table: one it lacks gives no comparison"},
    {kRoutingSection, "Zeitoffset fuer Beginn der R-square-Berechnung fuer ", "the steps before the efficiency sums",
     "-", Bounds::any().wholeNumbers(), false, P::at(7).below(kPairs, 1), {}, "read as it stands"},
    // The codes of the entries, each checked against the zone grid's codes or
    // the counts of its kind with its own message.
    {kOutletValues, "TG code", "the sub-basin of the outlet", "-", Bounds::any(), false,
     P::keyed("TG", P::kEntryCode), {}, "a sub-basin code, checked against the zone grid's codes (41)"},
    {kChannelValues, "OL code", "the tributary sub-basin of a channel", "-", Bounds::any(), false,
     P::keyed("OL", P::kEntryCode), {}, "a sub-basin code, checked against the zone grid's codes (41)"},
    {kReservoirValues, "SP code", "the number of the reservoir", "-", Bounds::any(), false,
     P::keyed("SP", P::kEntryCode), {}, "the reservoir's number: it names its rule table"},
    {kAbstractionValues, "AL code", "the number of the abstraction", "-", Bounds::any(), false,
     P::keyed("AL", P::kEntryCode), {}, "the abstraction's number: it names its rule table"},
    // A TG's values: the whole area at its outlet, and the outlet factor the outlet divides by.
    {kOutletValues, "AE", "the whole area at the outlet", "km2", Bounds::positive(), true, keyed("TG")},
    {kOutletValues, "AErel", "the outlet factor", "-", Bounds::positive(), true, keyed("TG")},
    // A channel's ten values (OL, SUMTRIB and ZL alike), in the order of
    // ChannelValues; 0 where it means "none" takes the table's small default.
    {kChannelValues, "kh", "the storage constant of the channel", "h", Bounds::nonNegative(), true, keyed("OL"),
     "0: the smallest storage constant, 0.01 h"},
    {kChannelValues, "kv", "the storage constant of the flood plains", "h", Bounds::nonNegative(), true,
     keyed("OL"), "0: the smallest storage constant, 0.01 h"},
    {kChannelValues, "bm", "the width of the channel", "m", Bounds::positive(), true, keyed("OL")},
    {kChannelValues, "bf", "the width of the flood plains", "m", Bounds::nonNegative(), true, keyed("OL"),
     "0: a flood plain of 0.1 m"},
    {kChannelValues, "tm", "the depth of the channel", "m", Bounds::positive(), true, keyed("OL")},
    {kChannelValues, "mm", "the Manning coefficient of the channel", "m^(1/3)/s", Bounds::positive(), true,
     keyed("OL")},
    {kChannelValues, "mf", "the Manning coefficient of the flood plains", "m^(1/3)/s", Bounds::positive(), true,
     keyed("OL")},
    {kChannelValues, "I", "the slope of the channel", "-", Bounds::positive(), true, keyed("OL")},
    {kChannelValues, "L", "the length of the channel", "m", Bounds::positive(), true, keyed("OL")},
    {kChannelValues, "AE", "the area draining into the channel", "km2", Bounds::positive(), true, keyed("OL")},
    // A state file with such a volume is refused too: the run would start from an empty reservoir.
    {kReservoirValues, "V0", "the reservoir's volume at the start", "m3",
     Bounds::nonNegative().atMost(kMostReservoirVolume), true, keyed("SP")},
    {kReservoirValues, "C0", "the reservoir's concentrations at the start", "-", Bounds::any(), true, keyed("SP")},
    // The limits of an abstraction "intern" or "extern", after its mode (and an
    // extern one's file): words 5 to 7 of "(mode = extern file min share max unit)".
    {kAbstractionValues, "minimum", "the discharge left in the river", "mm or m3/s", Bounds::nonNegative(), true,
     P::keyed("AL", 5)},
    {kAbstractionValues, "share", "the share taken of the discharge above the minimum", "-", Bounds::share(), true,
     P::keyed("AL", 6)},
    {kAbstractionValues, "maximum", "the most taken in a step", "mm or m3/s", Bounds::nonNegative(), true,
     P::keyed("AL", 7)},
    // The rule tables: a reservoir's rows keyed by its volume, an abstraction's
    // by the discharge at its outlet; the values are outflows or abstractions.
    // Their first line (rows and days) is checked by the head's own rules.
    {kReservoirRules, "volume", "the volume of a row", "m3", Bounds::nonNegative().atMost(kMostReservoirVolume), true,
     P::rows(2, 1, 1)},
    {kReservoirRules, "outflow", "the outflow of a row and column", "m3/s",
     Bounds::nonNegative().atMost(kMostRuleDischarge), true, P::rows(2, 2, P::kToLineEnd)},
    {kReservoirRules, "the number of rows", "the rows of the table", "-", Bounds::any().atLeast(1).wholeNumbers(),
     false, line(1, 1), {}, "checked by the head's own rules: a whole number of 1 or more"},
    {kReservoirRules, "days", "the days of the year of the columns", "d", Bounds::any().atLeast(1).atMost(366),
     false, P::at(1, 2, P::kToLineEnd), {}, "checked by the head's own rules: ascending days of 1 to 366"},
    {kAbstractionRules, "discharge", "the discharge of a row", "m3/s", Bounds::nonNegative().atMost(kMostRuleDischarge),
     true, P::rows(2, 1, 1), {}, "the full example has no abstraction with a rule", false},
    {kAbstractionRules, "abstraction", "the abstraction of a row and column", "m3/s",
     Bounds::nonNegative().atMost(kMostRuleDischarge), true, P::rows(2, 2, P::kToLineEnd), {},
     "the full example has no abstraction with a rule", false},
};

}  // namespace

const DeclarationTable& routingDeclarations() {
  static const DeclarationTable table{"routing_model", kValues};
  return table;
}

const ValueDeclaration& routingValue(std::string_view section, std::string_view key) {
  return valueOf(kValues, section, key);
}

}  // namespace tarnu
