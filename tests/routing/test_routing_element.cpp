// A routing element's set-up: construction, its AL and SP entries, lake grids, areas, queues and release.
#include <gtest/gtest.h>

#include <string>

#include "routing_elements.h"
#include "support/test_support.h"

namespace tarnu {
namespace {

using test::RoutingBasin;
using test::ThreeChannelElement;

TEST(RoutingElement, ConstructionKeepsItsSettingsAndSizesItsChannels) {
  // The argument is the number of tracers. Water has row 0 and the tracers rows 1 and 2, hence the
  // three exchange rows and the last inflow row of 2 below.
  ThreeChannelElement e(2);
  ASSERT_EQ(e.basin.err, 0) << e.basin.out.str();
  const routingclass& r = e.element;
  EXPECT_EQ(r.objectName, "routingmodel");
  EXPECT_EQ(r.channelCount(), 3);
  EXPECT_EQ(r.channelCode[0], 10);
  EXPECT_EQ(r.channelCode[1], 24);
  EXPECT_EQ(r.channelCode[2], 3);
  EXPECT_EQ(r.channelCode[3], 2);
  EXPECT_EQ(r.subTributaries[2], (std::vector<int>{4, 5}));
  EXPECT_TRUE(r.subTributaries[1].empty());
  EXPECT_TRUE(r.subTributaries[3].empty()) << "only SUMTRIB channels keep a list";
  // One share each for the element's own sub-basin, OL 24, SUMTRIB 3, its two "&" members and the
  // inflow, 6 in all: a member has its own share although it uses the SUMTRIB channel.
  EXPECT_EQ(r.areaShare.size(), 1u + 1 + 1 + 2 + 1);
  EXPECT_FLOAT_EQ(r.areaShare[0], 1.0f / 30.0f);
  // Columns follow a sub-basin's position, not its code: in this basin 31 - code, so 24 gives 7
  // and 3 gives 28. Inflows come after the 30 sub-basins, so inflow 2 gives 30 + 2 = 32.
  EXPECT_EQ(r.channelColumn(1), 7);
  EXPECT_EQ(r.channelColumn(2), 28);
  EXPECT_EQ(r.channelColumn(3), 32);
  EXPECT_EQ(r.exchangeRow.size(), 3u);
  EXPECT_EQ(r.inflowValue.rowHigh(), 2);
}

TEST(RoutingElement, ConstructionLooksUpTheLakeGridsOnlyWhenReservoirsMeetAnActiveLakeModel) {
  struct Case {
    const char* what;
    int nSP, lakeModelActive;
    bool poolHoldsGrids;
    int err;
  } cases[] = {
      {"a reservoir with lakes and no lake grid", 1, 1, false, 33},
      {"a reservoir with lakes and every grid", 1, 1, true, 0},
      {"a reservoir without the lake model", 1, 0, false, 0},
      {"lakes on but no reservoir here", 0, 1, false, 0},
  };
  for (const Case& c : cases) {
    RoutingBasin basin(30, 300.0f);
    FloatMatrix grid = FloatMatrix::allocate(basin.out, 2, 2, "");
    if (c.poolHoldsGrids) {
      const char* names[] = {"lake_codes", "ponding_storage_top", "max_ponding_storage", "zonegrid_soilmodel",
                             "[elevation_model]", "real_transpiration1", "snowcover_outflow",
                             "concstor_tracer_1_unsatzon_model"};
      // The pool is filled from position 1, which leaves 0 to say that a grid was not found, as
      // for qDown and baseflow below.
      int i = 1;
      for (const char* name : names) {
        basin.pool[i].internalName = name;
        basin.pool[i++].grid = &grid;
      }
    }
    RoutingElementContext ctx = basin.context(10, 60.0f, 1);
    ctx.nSP = c.nSP;
    ctx.lakeModelActive = c.lakeModelActive;
    // The constructor does not throw when a grid is absent: it sets err to 33 and writes a
    // message, so the caller has to look at err before using the element.
    routingclass element(ctx);
    EXPECT_EQ(basin.err, c.err) << c.what;
    if (c.err == 33) {
      EXPECT_NE(basin.out.str().find("lake_codes not found in memory"), std::string::npos) << basin.out.str();
      // The routing module releases an element whose construction failed.
      std::ostringstream released;
      // The output is changed before the release so that released holds that text alone, without
      // the error already in basin.out.
      element.out = &released;
      element.ReleaseMemory();
      EXPECT_EQ(released.str(), " free memory TG 10\n\n --> SPs... 1 \n Rest... ok\n");
    }
    if (c.poolHoldsGrids) {
      EXPECT_EQ(element.lakeGrids.lakeCodes, 1);
      EXPECT_EQ(element.lakeGrids.pondingStorage, 2) << "ponding_storage_top stands in for ponding_storage";
      EXPECT_EQ(element.lakeGrids.waterInput, 7) << "snowcover_outflow, throughfall0 being absent";
      EXPECT_EQ(element.lakeGrids.qDown, 0);
      EXPECT_EQ(element.lakeGrids.baseflow, 0);
      EXPECT_EQ(element.lakeGrids.tracerStorage[1], 8);
    }
  }
}

// An entry runs to the next keyword or the end of the text and keeps the blank before that
// keyword. SPREE.txt or POOL_ALPS.txt must not end it, SP4 begins one without a blank, and an
// absent keyword gives an empty text.
TEST(EntryText, OneEntryUpToTheNextEntryKeyword) {
  struct Case {
    const char* text;
    const char* keyword;
    const char* entry;
  } cases[] = {
      {"AL 3 (x = 1) SP 2 (file = a V0 = 1)", "AL", "AL 3 (x = 1) "},
      {"SP 2 (file = SPREE.txt, V0 = 5) AL 4 (input_file = b)", "SP", "SP 2 (file = SPREE.txt, V0 = 5) "},
      {"OL 3 (kh = 1) SP4 (file = POOL_ALPS.txt V0 = 1)", "SP", "SP4 (file = POOL_ALPS.txt V0 = 1)"},
      {"TG 5 (A = 1) AL 7 (mode = intern) ZL 2 (mode = intern)", "AL", "AL 7 (mode = intern) "},
      {"AL 3 (x)", "SP", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(entryTextFrom(c.text, c.keyword), c.entry) << c.text;
}

// File names that hold a keyword in capitals add no entry and begin no element.
TEST(EntryText, KeywordsCountAsWordsOrBeforeTheirCodeOnly) {
  // Unlike CountOccurrences, which would find the OL in POOL.out, this count leaves out keywords
  // inside names. "SP 2 (file = SP_2.txt) SP (file = out\SP\a)" gives 2, and the second SP counts
  // even without a code.
  struct Case {
    const char* text;
    const char* keyword;
    int count;
  } cases[] = {
      {"TG 3 (A = 1) SP 3 (file = $out//POOL.out V0 = 1)", "OL", 0},
      {"TG 6 (A = 1) AL 2 (mode = extern $out//TGx.out 0 0.1 1 mm)", "TG", 1},
      {"AL 2 (mode = extern out/TG.out 0 0.1 1 mm) AL3 (mode = intern)", "TG", 0},
      {"AL 2 (mode = extern out/TG1.out 0 0.1 1 mm) AL3 (mode = intern)", "AL", 2},
      {"TG 2 (A = 1) OL 1 (kh = 1) OL3 (kh = 2),OL 4(kh = 3)", "OL", 3},
      {"SP 2 (file = SP_2.txt) SP (file = out\\SP\\a)", "SP", 2},
      {"ZL 1 (mode = extern ZLfile.txt 1 5)", "ZL", 1},
      {"SUMTRIB 3 & 4 (kh = 1)", "SUMTRIB", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(countKeyword(c.text, c.keyword), c.count) << c.text << " " << c.keyword;
}

TEST(RoutingElement, AnElementOfOnlyAnAbstractionAndAReservoirGetsItsOutletSeriesAndBuildsBoth) {
  test::ScratchDir dir("alsp");
  test::InFolder here(dir.path());
  // The first row lies before the start date passed below. A reader left on it would give 1.0; the
  // row of hour 0 on 1 January 2001 gives 2.5.
  test::writeFile("q_in.txt", "YY MM DD HH q\n2000 12 31 23 1.0\n2001 1 1 0 2.5\n2001 1 1 1 3.0\n");
  RoutingBasin basin(30, 300.0f);
  RoutingElementContext ctx = basin.context(10, 60.0f, 1);
  ctx.nAL = 1;
  ctx.nSP = 1;
  std::vector<TracerInfo> tracers(2);
  // Tracers are numbered from 1, so entry 0 stays without a name. The context takes a bare pointer
  // into the vector, which therefore must not grow afterwards.
  tracers[1].name = "cl_";
  ctx.tracers = tracers.data();
  routingclass element(ctx);
  ASSERT_EQ(basin.err, 0);
  // Without channels, construction leaves the outlet series empty, and the first AL or SP entry to
  // be set creates it. It then has row 0 for water, row 1 for the tracer and columns up to the
  // number of sub-intervals, here 4.
  EXPECT_TRUE(element.outletSeries.empty());
  element.SetAblaufModus(nullptr, 1,
                         "AL 3 (mode = from_file output_file = al3.txt column = 0 input_file = q_in.txt) "
                         "SP 2 (file = SPREE_res.txt V0 = 1e6 C0 = 4)",
                         4, 2001, 1, 1, 0);
  EXPECT_EQ(element.alCode[1], 3);
  EXPECT_EQ(element.outletSeries.rowHigh(), 1);
  EXPECT_EQ(element.outletSeries.colHigh(), 4);
  const AL_class& al = *element.abstractions[1];
  EXPECT_EQ(al.mode, kAbstractionFromFile);
  EXPECT_EQ(al.inputFile, "q_in.txt");
  EXPECT_EQ(al.outputFile, "al3.txt");
  EXPECT_EQ(al.readerDate, (ModelDate{0, 1, 1, 2001}));
  EXPECT_FLOAT_EQ(al.reader.GetValue(al.valueColumn), 2.5f);
  // Abstractions and reservoirs are numbered in one sequence, abstractions first. With nAL = 1 the
  // number 2 means reservoir 2 - 1 = 1, so its data stand at index 1.
  element.SetSpeicherParams(nullptr, 2, "SP 2 (file = SPREE_res.txt V0 = 1e6 C0 = 4)", 4);
  EXPECT_EQ(element.spCode[1], 2);
  EXPECT_EQ(element.reservoirs[1]->balanceFile, "SPREE_res.txt");
  EXPECT_EQ(element.reservoirs[1]->reservoirState, (std::vector<double>{1e6, 4.0}));
  EXPECT_EQ(basin.out.str(), "");

  // Without an abstraction the first reservoir has the number 1, and its own call has to create
  // the outlet series and set the sub-intervals to 3.
  RoutingBasin basin2(30, 300.0f);
  RoutingElementContext onlySP = basin2.context(10, 60.0f, 0);
  onlySP.nSP = 1;
  routingclass reservoirOnly(onlySP);
  reservoirOnly.SetSpeicherParams(nullptr, 1, "SP 5 (file = r.txt V0 = 10 C0 = 0)", 3);
  EXPECT_EQ(reservoirOnly.spCode[1], 5);
  EXPECT_EQ(reservoirOnly.subIntervals, 3);
  EXPECT_EQ(reservoirOnly.outletSeries.colHigh(), 3);
}

// Area fractions of the three-channel element: own 0.1, OL 0.2, SUMTRIB 0.05 + 0.05 + 0.1 (S = 0.5).
void setThreeChannelFractions(ThreeChannelElement& e) {
  auto& f = e.basin.abfrel.areaFraction;
  f[static_cast<std::size_t>(e.basin.index(10))] = 0.1f;
  f[static_cast<std::size_t>(e.basin.index(24))] = 0.2f;
  f[static_cast<std::size_t>(e.basin.index(3))] = 0.05f;
  f[static_cast<std::size_t>(e.basin.index(4))] = 0.05f;
  f[static_cast<std::size_t>(e.basin.index(5))] = 0.1f;
}

TEST(CheckAreas, SharesOfTheChannelsAndTheAreaKeptOrReplacedOnce) {
  // Total 300 km2, S = 0.5: the zone grid gives the element 150 km2.
  struct Case {
    // Up to 0.0009 km2 off the grid's 150 the given area is kept, on either side; at 0.01 it is
    // replaced. The limit lies between the two.
    float tgArea;
    float after;
    bool reported;
  } cases[] = {
      {150.0f, 150.0f, false}, {150.0009f, 150.0009f, false}, {149.9991f, 149.9991f, false},
      {150.01f, 150.0f, true}, {12.0f, 150.0f, true},
  };
  for (const Case& c : cases) {
    // CheckAreas replaces the outlet's area fraction of 0.1 by the sum 0.5, so each case needs a
    // new element and basin: a second call would start from another sum.
    ThreeChannelElement e;
    setThreeChannelFractions(e);
    e.element.tgArea = c.tgArea;
    e.element.tgFactor = 0.8f;
    e.element.CheckAreas();
    const routingclass& r = e.element;
    // A share is the channel's part of S times tgFactor: 0.1 / 0.5 * 0.8 = 0.16 for the own area
    // and 0.2 / 0.5 * 0.8 = 0.32 for each of the two tributary channels, together 0.8.
    EXPECT_NEAR(r.areaShare[0], 0.1 / 0.5 * 0.8, 1e-6);
    EXPECT_NEAR(r.areaShare[1], 0.2 / 0.5 * 0.8, 1e-6);
    EXPECT_NEAR(r.areaShare[2], 0.2 / 0.5 * 0.8, 1e-6) << "the SUMTRIB channel and its '&' sub-basins";
    EXPECT_NEAR(e.basin.abfrel.areaFraction[static_cast<std::size_t>(e.basin.index(10))], 0.5, 1e-6);
    EXPECT_FLOAT_EQ(e.basin.abfrel.outletFactor[static_cast<std::size_t>(e.basin.index(10))], 0.8f);
    EXPECT_NEAR(r.tgArea, c.after, 1e-4) << c.tgArea;
    const std::string out = e.basin.out.str();
    if (c.reported) {
      char expected[160];
      std::snprintf(expected, sizeof expected,
                    "Basin 10: area in contr.file: %g <-> zone-grid 150 (adjusted to the latter)\n",
                    static_cast<double>(c.tgArea));
      EXPECT_EQ(out, expected);
    } else {
      EXPECT_EQ(out, "") << c.tgArea;
    }
  }
}

// The module's tables for the three-channel element with one tracer: basin of
// 30 sub-basins and 2 inflows; routed value of row k, column col = k * 100 + col.
struct ModuleTables {
  DischargeTable routed;
  SubIntervalTable subIntervals;
  FlowArrays flowArrays;
  std::vector<float> observedFeed;  // [sub-basin 0..30] observed input [mm per step], below 0 none
  std::ostringstream out;
  ModuleTables() {
    routed = FloatMatrix::allocate(out, 1, 32, "");
    // Row and column can be read back from a value: 107 is row 1, column 7.
    for (int k = 0; k <= 1; ++k)
      for (int col = 1; col <= 32; ++col) routed[k][col] = static_cast<float>(k * 100 + col);
    flowArrays.assign(2, std::vector<std::vector<float>>(33));
    observedFeed.assign(31, -9999.0f);
  }
  const std::vector<float>& queue(int k, int col) const {
    return flowArrays[static_cast<std::size_t>(k)][static_cast<std::size_t>(col)];
  }
};

// Every position 1.. of the queue holds `value`, position 0 nothing.
void expectQueue(const std::vector<float>& q, std::size_t length, float value, const std::string& what) {
  // A failed ASSERT leaves only this helper, and the calling test goes on with its next queue. The
  // size is checked first because q[0] may not be read from an empty queue.
  ASSERT_EQ(q.size(), length + 1) << what;
  EXPECT_EQ(q[0], 0.0f) << what;
  for (std::size_t p = 1; p < q.size(); ++p) ASSERT_EQ(q[p], value) << what << " position " << p;
}

TEST(SetFlowArrays, QueuesOfEveryMemberFromTheRunoffOrFromObservedValues) {
  for (int observedInitFlag : {0, 1}) {
    ThreeChannelElement e(1, observedInitFlag);
    ModuleTables m;
    // The observed values lie far above the table's largest, 132, so a queue shows which source
    // filled it. Columns 7 and 27 are 31 - 24 and 31 - 4.
    m.observedFeed[7] = 10001.0f;   // the OL sub-basin, code 24
    m.observedFeed[27] = 10002.0f;  // an '&' member, code 4
    e.element.SetFlowArrays(&m.routed, &m.subIntervals, &m.flowArrays, &m.observedFeed);
    const std::string flag = " flag " + std::to_string(observedInitFlag);
    // A queue has 4 positions more than its channel has storage elements, besides position 0. The
    // SUMTRIB sub-basin and its "&" members all take the length of channel 2.
    const std::size_t ol = 4u + static_cast<std::size_t>(e.element.wqtab[1].storageElements);
    const std::size_t sum = 4u + static_cast<std::size_t>(e.element.wqtab[2].storageElements);
    const std::size_t zl = 4u + static_cast<std::size_t>(e.element.wqtab[3].storageElements);
    for (int k = 0; k <= 1; ++k) {
      const std::string row = flag + " row " + std::to_string(k);
      // The observed values of the start step stand in the water row; the
      // tracer rows keep the routed water's concentrations.
      const bool fed = observedInitFlag != 0 && k == 0;
      expectQueue(m.queue(k, 7), ol, fed ? 10001.0f : static_cast<float>(k * 100 + 7), "OL" + row);
      expectQueue(m.queue(k, 27), sum, fed ? 10002.0f : static_cast<float>(k * 100 + 27), "& 4" + row);
      // Codes 3 and 5 have no observed value, their entries being below 0, so they start from the
      // runoff with either flag.
      expectQueue(m.queue(k, 28), sum, static_cast<float>(k * 100 + 28), "SUMTRIB 3" + row);
      expectQueue(m.queue(k, 26), sum, static_cast<float>(k * 100 + 26), "& 5" + row);
    }
    // The constant inflow of 1.5 m3/s over 25 km2 for 60 min is 0.216 mm; its queue starts from it.
    EXPECT_NEAR(m.routed[0][32], 0.216, 1e-6);
    // 1.5 m3/s * 3600 s = 5400 m3, which over 25e6 m2 is 0.000216 m. SetFlowArrays writes this
    // over the 32 that stood in the water row, while the tracer row keeps its 132.
    expectQueue(m.queue(0, 32), zl, m.routed[0][32], "ZL" + flag);
    expectQueue(m.queue(1, 32), zl, 132.0f, "ZL tracer" + flag);
    EXPECT_TRUE(m.queue(0, 31).empty()) << "another element's inflow";
    EXPECT_TRUE(m.queue(0, 10).empty()) << "the element's own sub-basin has no queue";
  }
}

TEST(RoutingElement, ReleaseNamesItsChannelsAndInflowsAndFreesItsQueues) {
  ThreeChannelElement e(1);
  ModuleTables m;
  e.element.SetFlowArrays(&m.routed, &m.subIntervals, &m.flowArrays, &m.observedFeed);
  // The queues lie in the module's table and not in the element, so the release has to empty them
  // there, those of the "&" members included.
  e.element.ReleaseMemory();
  EXPECT_EQ(e.basin.out.str(),
            " free memory TG 10\n, OL 1 (Subb. 24), OL 2 (Subb. 3, 4, 5),(only ZL's) \n --> ZLs... 2, Rest... ok\n");
  for (int col : {7, 26, 27, 28, 32})
    for (int k = 0; k <= 1; ++k) EXPECT_TRUE(m.queue(k, col).empty()) << col;
  EXPECT_TRUE(e.element.outletSeries.empty());
  EXPECT_TRUE(e.element.wqtab.empty());
}

TEST(RoutingElement, ReleaseOfAnElementWithoutChannelsNamesItsAbstractionsAndReservoirs) {
  RoutingBasin basin(30, 300.0f);
  RoutingElementContext ctx = basin.context(12);
  ctx.nAL = 2;
  ctx.nSP = 1;
  test::ScratchDir dir("release");
  test::InFolder here(dir.path());
  routingclass element(ctx);
  // The calls number the entries 1 to 3 across both kinds; with nAL = 2 the reservoir's 3 is the
  // first of its kind. The release text names the codes 4, 6 and 1 instead of these numbers.
  element.SetAblaufModus(nullptr, 1, "AL 4 (mode = intern 0 0.5 1 mm)", 1, 2001, 1, 1, 0);
  element.SetAblaufModus(nullptr, 2, "AL 6 (mode = intern_with_rule)", 1, 2001, 1, 1, 0);
  element.SetSpeicherParams(nullptr, 3, "SP 1 (file = s.txt V0 = 1 C0 = 0)", 1);
  element.ReleaseMemory();
  EXPECT_EQ(basin.out.str(), " free memory TG 12\n\n --> ALs... 4, 6,\n --> SPs... 1 \n Rest... ok\n");
  EXPECT_TRUE(element.outletSeries.empty());
}

}  // namespace
}  // namespace tarnu
