// The section "[routing_model]" read in its two passes: the description
// grammar, the network it builds, and the refusals of faulty sections.
#include <gtest/gtest.h>

#include "routing_module_fixture.h"

namespace tarnu {
namespace {

using test::kRiverValues;
using test::RoutingModuleBasin;
using test::RoutingSection;

// The length of this list sets the number of sub-basins, so codes 1 to 3 exist here and codes such
// as 6, 7, 8 and 9 can serve as unknown ones below.
const std::vector<double> kThreeFractions = {0.5, 0.3, 0.2};

TEST(RoutingSection, ContinuationLinesJoinAndTheFirstLineWithoutKeywordEndsTheSection) {
  RoutingModuleBasin basin(kThreeFractions, 100.0);
  RoutingSection s;
  // The OL line has no TG of its own, so it must join the TG 2 line above it; the next TG then
  // opens the second element. The leading blanks check that indentation does not matter.
  s.descriptions = "TG 2 (AE = 80, AErel = 1)\n"
                   "   OL 1 " + kRiverValues + "\n"
                   "TG 3 (AE = 100, AErel = 1) SUMTRIB 2 " + kRiverValues + "\n";
  // A TG line after the end of the descriptions is not read.
  s.after = "no more descriptions\nTG 1 (AE = 1, AErel = 1)\n";
  auto m = basin.build(s);
  ASSERT_EQ(basin.err, 0) << basin.out.str();
  ASSERT_EQ(m->elementCount, 2);
  EXPECT_EQ(m->element(1).tgCode, 2);
  EXPECT_EQ(m->element(1).nOL, 1);
  EXPECT_EQ(m->element(1).channelCode[1], 1);
  EXPECT_EQ(m->element(2).nSUMTRIB, 1);
  // These tables are indexed by sub-basin code, with entry 0 unused. Sub-basin 1 has no
  // description and gets element 0, while 2 and 3 get elements 1 and 2.
  EXPECT_EQ(m->routingTargets.routingElement, (std::vector<int>{0, 0, 1, 2}));
  // Sub-basin 1 drains into 2 through the OL entry and 2 into 3 through SUMTRIB; 3 is the outlet,
  // whose target is 0.
  EXPECT_EQ(m->routingTargets.targetSubbasin, (std::vector<int>{0, 2, 3, 0}));
  // The tributaries follow in the order of the elements: code 1 for TG 2, then code 2 for TG 3.
  // The unused rest stays 0.
  EXPECT_EQ(m->routingTargets.tributaryList, (std::vector<int>{0, 1, 2, 0, 0, 0, 0}));
  const std::string& o = basin.out.str();
  EXPECT_NE(o.find("number inbetween areas (routings)    : 2\n"), std::string::npos) << o;
  EXPECT_NE(o.find("so the total of routingchannels is   : 2\n"), std::string::npos);
  EXPECT_NE(o.find("routing description 2\n"), std::string::npos);
  // Had the TG 1 line after the closing text been read, it would have become a third description.
  EXPECT_EQ(o.find("routing description 3\n"), std::string::npos);
}

TEST(RoutingSection, TGOnAContinuationLineStartsAnElementEvenBesideOL) {
  RoutingModuleBasin basin(kThreeFractions, 100.0);
  RoutingSection s;
  // The second line holds both a TG and an OL. If the OL made it a continuation, its entry would
  // go to TG 2 and there would be one element; so the test wants two, with the OL counted only in
  // the second.
  s.descriptions = "TG 2 (AE = 30, AErel = 1)\nTG 3 (AE = 100, AErel = 1) OL 2 " + kRiverValues + "\n";
  auto m = basin.build(s);
  ASSERT_EQ(basin.err, 0) << basin.out.str();
  ASSERT_EQ(m->elementCount, 2);
  EXPECT_EQ(m->element(1).nOL, 0);
  EXPECT_EQ(m->element(2).nOL, 1);
}

// A keyword inside a word of the free text ("TOTAL") is no entry: the element has no abstraction.
TEST(RoutingSection, AKeywordInsideAWordIsNoEntry) {
  RoutingModuleBasin basin(kThreeFractions, 100.0);
  RoutingSection s;
  // "TOTAL" ends in the keyword AL, so a plain substring search would count one abstraction here.
  s.descriptions = "TG 3 (AE = 100, AErel = 1) TOTAL area\n";
  auto m = basin.build(s);
  ASSERT_EQ(basin.err, 0) << basin.out.str();
  EXPECT_EQ(m->element(1).nAL, 0);
  EXPECT_NE(basin.out.str().find("number of abstractions         (AL)  : 0\n"), std::string::npos) << basin.out.str();
}

TEST(RoutingSection, ColumnPairsMapObservedColumnsAndNoPairsReadAsBefore) {
  // The same section is read with no pair, with "3 2" alone and with both pairs; the offset and
  // the description behind it must come out the same in the three runs.
  for (int pairs : {0, 1, 2}) {
    RoutingModuleBasin basin(kThreeFractions, 100.0);
    RoutingSection s;
    // A pair is a sub-basin code followed by its observed column. The code 3 comes before 1, so
    // the pairs need not be in the order of the sub-basins.
    const char* lines[] = {"3 2", "1 1"};
    for (int k = 0; k < pairs; ++k) s.columnPairs.push_back(lines[k]);
    s.offset = 4;
    s.descriptions = "TG 3 (AE = 100, AErel = 1)\n";
    auto m = basin.build(s);
    ASSERT_EQ(basin.err, 0) << pairs << basin.out.str();
    EXPECT_EQ(m->rSquareOffset, 4) << pairs;
    EXPECT_EQ(m->elementCount, 1) << pairs;
    // A sub-basin without a pair keeps column 0. With one pair, sub-basin 3 has column 2 and
    // sub-basin 1 still has 0; the second pair gives sub-basin 1 its column 1.
    EXPECT_EQ(m->observedColumn[3], pairs >= 1 ? 2 : 0) << pairs;
    EXPECT_EQ(m->observedColumn[1], pairs >= 2 ? 1 : 0) << pairs;
    EXPECT_EQ(m->columnDescriptorCount, pairs);
  }
}

TEST(RoutingSection, AZLNumberUpToTheInflowCountIsAcceptedOneAboveIsRefused) {
  // The text has no opening parenthesis, because the entry opens it before "mode" and the channel
  // values follow in the same pair of parentheses.
  const std::string channel = "kh = 2, kv = 4, bm = 8, bf = 30, tm = 1.2, mm = 30, mf = 20, I = 0.002, L = 5000, AE = 50)";
  for (int number : {1, 2}) {
    RoutingModuleBasin basin(kThreeFractions, 100.0);
    RoutingSection s;
    s.descriptions = "TG 3 (AE = 100, AErel = 1) ZL " + std::to_string(number) + " (mode = constant 1.5, " + channel + "\n";
    // The description has a single ZL entry in both runs, so it is the number of the entry, not
    // how many entries there are, that is held against the inflow count of 1.
    basin.build(s);
    if (number == 1) {
      EXPECT_EQ(basin.err, 0) << basin.out.str();
    } else {
      EXPECT_EQ(basin.err, 42);
      EXPECT_NE(basin.out.str().find("there is/are only 1 inflow(s) for the entire basin,\n but the codes ranges from "
                                     "1..2! in routing_model\n"),
                std::string::npos)
          << basin.out.str();
    }
  }
}

TEST(RoutingSection, FaultySectionsStopWithTheirCodeAndMessage) {
  const std::string tg3 = "TG 3 (AE = 100, AErel = 1)\n";
  // The TG text of 27 characters, 1300 blanks and the x make 1328 characters, above the limit of
  // 1200. The x keeps the blanks from being mere trailing space.
  const std::string longLine = "TG 3 (AE = 100, AErel = 1) " + std::string(1300, ' ') + "x\n";
  struct Case {
    const char* what;
    RoutingSection section;
    int code;
    std::string message;
  };
  // Starts from a section with one plain description and applies a single change, so that a case
  // differs from it only in the fault it names. The case with the long line captures by reference
  // because longLine is local, unlike kRiverValues.
  const auto with = [](auto change) {
    RoutingSection s;
    s.descriptions = "TG 3 (AE = 100, AErel = 1)\n";
    change(s);
    return s;
  };
  // Several faults share a code, so code and message are needed together to tell them apart. The
  // two end-of-file cases are the reverse: their message is the same, and only the code separates
  // a file that ends before the first description (35) from one that ends after one was read (38).
  const Case cases[] = {
      {"three values where four belong", with([](RoutingSection& s) { s.tables = "1 2000 20"; }), 17,
       "values for min/max specific discharge and/or discharge and time interval splitting   \nnot found in control file\n"},
      {"a column pair without its column", with([](RoutingSection& s) { s.columnPairs = {"3 x"}; }),
       17, "error reading a column number for column indexing in routing model\n"},
      {"a column pair of no sub-basin", with([](RoutingSection& s) { s.columnPairs = {"7 1"}; }), 41,
       "there is no subbasin with code 7\n"},
      {"the file ends after the offset", with([](RoutingSection& s) { s.descriptions = ""; s.after = ""; s.routingLast = true; }), 35,
       "error reading a routing description from control file! (eof reached).\n"},
      {"the file ends inside the descriptions",
       with([](RoutingSection& s) { s.after = ""; s.routingLast = true; }), 38,
       "error reading a routing description from control file! (eof reached).\n"},
      {"a line longer than 1200 characters", with([&](RoutingSection& s) { s.descriptions = longLine; }), 40,
       "string is too long (max. 1200 chars):\n"},
      {"a TG code of no sub-basin", with([](RoutingSection& s) { s.descriptions = "TG 9 (AE = 1, AErel = 1)\n"; }), 41,
       "there is no subbasin with code 9\n"},
      {"a tributary of no sub-basin",
       with([](RoutingSection& s) { s.descriptions = "TG 3 (AE = 1, AErel = 1) OL 8 " + kRiverValues + "\n"; }), 41,
       "there cant be a tributary with code 8 for no subbasin (according to zones)\n"},
      {"a SUMTRIB code of no sub-basin",
       with([](RoutingSection& s) { s.descriptions = "TG 3 (AE = 1, AErel = 1) SUMTRIB 1 & 6 " + kRiverValues + "\n"; }),
       41, "there cant be a tributary with code 6"},
      {"a SUMTRIB entry without \"(\"",
       with([](RoutingSection& s) { s.descriptions = "TG 3 (AE = 1, AErel = 1) SUMTRIB 1 & 2\n"; }), 41,
       "has no \"(\" after its codes"},
      {"a tributary routed into itself",
       with([](RoutingSection& s) { s.descriptions = "TG 3 (AE = 1, AErel = 1) OL 3 " + kRiverValues + "\n"; }), 41,
       "It is not allowed to rout the outflow of a subbasin back into \n"},
      {"an outlet factor of 0", with([](RoutingSection& s) { s.descriptions = "TG 3 (AE = 1, AErel = 0)\n"; }), 17,
       "routing description of TG 3: AErel = 0: it must be a number above 0\n"},
      {"a reservoir without its file",
       with([](RoutingSection& s) { s.descriptions = "TG 3 (AE = 1, AErel = 1) SP 1 (V0 = 5 C0 = 0)\n"; }), 35,
       "for reservoir 1: no \"file =\" found!\n"},
      {"a reservoir without V0",
       with([](RoutingSection& s) { s.descriptions = "TG 3 (AE = 1, AErel = 1) SP 1 (file = r.txt C0 = 0)\n"; }),
       35, "for reservoir 1: no \"V0 =\" found!\n"},
      {"a reservoir whose C0 is not written exactly \"C0 =\"",
       with([](RoutingSection& s) { s.descriptions = "TG 3 (AE = 1, AErel = 1) SP 1 (file = r.txt V0 = 5 C0=1)\n"; }),
       35, "for reservoir 1: no \"C0 =\" found!\n"},
      {"a reservoir without its rule section",
       with([](RoutingSection& s) { s.descriptions = "TG 3 (AE = 1, AErel = 1) SP 1 (file = r.txt V0 = 5 C0 = 0)\n"; }),
       34, "section [abstraction_rule_reservoir_1] not found in control file\n"},
      {"an abstraction of an unknown mode",
       with([](RoutingSection& s) { s.descriptions = "TG 3 (AE = 1, AErel = 1) AL 2 (mode = pumping 1 1 1 mm)\n"; }),
       44, "the modus \"pumping\" is not supported for abstraction 2\n"},
      {"an inflow mode of no kind",
       with([](RoutingSection& s) {
         // substr(1) drops the opening parenthesis of the river values, since the one before
         // "mode" already opens the entry.
         s.descriptions = "TG 3 (AE = 1, AErel = 1) ZL 1 (mode = pumped 2, " + kRiverValues.substr(1) + "\n";
       }),
       42, "the modus \"pumped\" is not supported for inflow 1\n"},
  };
  // A new basin for every case keeps the error code and the output of one section out of the next.
  // The checks are EXPECT, so a failing case does not hide those after it.
  for (const Case& c : cases) {
    RoutingModuleBasin basin(kThreeFractions, 100.0);
    basin.build(c.section);
    EXPECT_EQ(basin.err, c.code) << c.what << "\n" << basin.out.str();
    EXPECT_NE(basin.out.str().find(c.message), std::string::npos) << c.what << "\n" << basin.out.str();
  }
}

TEST(RoutingSection, AnElementListedBeforeAnUpstreamOneOrACycleStopsWith41NamingBothDescriptions) {
  struct Case {
    const char* what;
    std::string descriptions;
    std::string message;
  };
  // Elements are expected in flow order, so an edge to an earlier description is the fault. In the
  // last case 1 drains into 2, 2 into 3 and 3 into 1: the first two edges run forward and only the
  // third goes back, from description 3 to 1. Since TG 1 also reaches TG 3, by way of TG 2, the
  // report adds that this is a cycle; reordering could not cure it.
  const Case cases[] = {
      {"an upstream element listed after its downstream one",
       "TG 3 (AE = 100, AErel = 1) SUMTRIB 1 & 2 " + kRiverValues + "\nTG 2 (AE = 30, AErel = 1)\n",
       "routing description 2 (TG 2) drains into routing description 1 (TG 3), which is listed before it:\n"
       "TG 3 would receive the unrouted runoff of TG 2; list upstream descriptions first.\n"},
      {"the outlet of a headwater listed last",
       "TG 2 (AE = 80, AErel = 1) OL 1 " + kRiverValues + "\nTG 3 (AE = 100, AErel = 1) OL 2 " + kRiverValues +
           "\nTG 1 (AE = 50, AErel = 1)\n",
       "routing description 3 (TG 1) drains into routing description 1 (TG 2), which is listed before it:\n"},
      {"two elements draining into each other",
       "TG 1 (AE = 50, AErel = 1) OL 2 " + kRiverValues + "\nTG 2 (AE = 30, AErel = 1) OL 1 " + kRiverValues + "\n",
       "routing description 2 (TG 2) drains into routing description 1 (TG 1), which is listed before it:\n"
       "TG 1 also drains into TG 2: the network has a cycle, which cannot be routed.\n"},
      {"a cycle through three elements",
       "TG 1 (AE = 50, AErel = 1) OL 3 " + kRiverValues + "\nTG 2 (AE = 30, AErel = 1) OL 1 " + kRiverValues +
           "\nTG 3 (AE = 20, AErel = 1) OL 2 " + kRiverValues + "\n",
       "routing description 3 (TG 3) drains into routing description 1 (TG 1), which is listed before it:\n"
       "TG 1 also drains into TG 3: the network has a cycle, which cannot be routed.\n"},
  };
  for (const Case& c : cases) {
    RoutingModuleBasin basin(kThreeFractions, 100.0);
    RoutingSection s;
    s.descriptions = c.descriptions;
    basin.build(s);
    // Code 41 also stands for unknown sub-basin codes, so the message check below is what ties the
    // stop to the order of the descriptions.
    EXPECT_EQ(basin.err, 41) << c.what << "\n" << basin.out.str();
    EXPECT_NE(basin.out.str().find(c.message), std::string::npos) << c.what << "\n" << basin.out.str();
  }
}

// Every element takes its tributaries' whole routed discharge: a sub-basin
// listed twice would reach the outlet twice.
TEST(RoutingSection, ASubbasinListedTwiceAsATributaryStopsWith41NamingItAndItsElements) {
  struct Case {
    const char* what;
    std::string descriptions;
    std::string message;
  };
  const std::string tg2 = "TG 2 (AE = 80, AErel = 1) ";
  const std::string tg4 = "TG 4 (AE = 100, AErel = 1) ";
  // The first three cases repeat a code across two elements and expect both to be named; the last
  // three repeat it within one element. Together they cover OL codes, the first SUMTRIB code and
  // codes after '&'. In the first case the water of 1 would reach TG 4 directly and again through
  // 2. TG 2 stands before TG 4 where both occur, so the rule on listing order is kept and cannot
  // be the cause of the stop.
  const Case cases[] = {
      {"an OL code under two elements", tg2 + "OL 1 " + kRiverValues + "\n" + tg4 + "OL 1 " + kRiverValues +
                                            " OL 2 " + kRiverValues + "\n",
       "subbasin 1 is listed as a tributary of routing description 1 (TG 2) and of routing description 2 (TG 4): "
       "its water would reach the outlet twice; list it once.\n"},
      {"an OL code and a SUMTRIB first code", tg2 + "OL 1 " + kRiverValues + "\n" + tg4 + "SUMTRIB 1 & 2 & 3 " +
                                                  kRiverValues + "\n",
       "subbasin 1 is listed as a tributary of routing description 1 (TG 2) and of routing description 2 (TG 4)"},
      {"an OL code and an '&' code", tg2 + "OL 3 " + kRiverValues + "\n" + tg4 + "SUMTRIB 2 & 3 " + kRiverValues +
                                         "\n",
       "subbasin 3 is listed as a tributary of routing description 1 (TG 2) and of routing description 2 (TG 4)"},
      {"an OL code twice in one element", tg4 + "OL 1 " + kRiverValues + " OL 1 " + kRiverValues + "\n",
       "subbasin 1 is listed twice as a tributary of routing description 1 (TG 4): its water would reach the "
       "outlet twice; list it once.\n"},
      {"an OL code again after '&'", tg4 + "OL 2 " + kRiverValues + " SUMTRIB 1 & 2 " + kRiverValues + "\n",
       "subbasin 2 is listed twice as a tributary of routing description 1 (TG 4)"},
      {"an '&' code twice in one entry", tg4 + "SUMTRIB 1 & 3 & 3 " + kRiverValues + "\n",
       "subbasin 3 is listed twice as a tributary of routing description 1 (TG 4)"},
  };
  for (const Case& c : cases) {
    // Four sub-basins are needed here, as TG 4 is the outlet and codes 1 to 3 are its possible
    // tributaries.
    RoutingModuleBasin basin({0.2, 0.3, 0.1, 0.4}, 100.0);
    RoutingSection s;
    s.descriptions = c.descriptions;
    basin.build(s);
    EXPECT_EQ(basin.err, 41) << c.what << "\n" << basin.out.str();
    EXPECT_NE(basin.out.str().find(c.message), std::string::npos) << c.what << "\n" << basin.out.str();
  }
}

TEST(RoutingSection, AChainListedFromItsSourceToItsOutletIsAccepted) {
  RoutingModuleBasin basin(kThreeFractions, 100.0);
  RoutingSection s;
  // The accepted counterpart of the order faults: 1 drains into 2 and 2 into 3, so a tributary's
  // own description comes before the element that takes it. TG 1 has no channel but still counts
  // as an element.
  s.descriptions = "TG 1 (AE = 50, AErel = 1)\nTG 2 (AE = 80, AErel = 1) OL 1 " + kRiverValues +
                   "\nTG 3 (AE = 100, AErel = 1) OL 2 " + kRiverValues + "\n";
  auto m = basin.build(s);
  ASSERT_EQ(basin.err, 0) << basin.out.str();
  EXPECT_EQ(m->elementCount, 3);
  EXPECT_EQ(basin.out.str().find("listed before it"), std::string::npos) << basin.out.str();
}

TEST(RoutingSection, AnInactiveModuleOffersNoTables) {
  RoutingModuleBasin basin(kThreeFractions, 100.0);
  RoutingSection s;
  s.active = 0;
  auto m = basin.build(s);
  ASSERT_EQ(basin.err, 0) << basin.out.str();
  // Switching the module off is no error: the build succeeds and InitRouting returns 0, but the
  // getters give null. Code that uses these tables has to test the pointers first.
  EXPECT_EQ(m->GetMaxirrig(), nullptr);
  EXPECT_EQ(m->GetRoutingTargets(), nullptr);
  EXPECT_EQ(m->GetAbfrel(), nullptr);
  EXPECT_EQ(m->InitRouting(), 0);
}

}  // namespace
}  // namespace tarnu
