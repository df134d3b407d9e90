// Routing elements built from the text of one routing description, and the faults of such texts.
#include <gtest/gtest.h>

#include <string>

#include "routing/routing_description.h"
#include "routing_elements.h"
#include "support/test_support.h"

namespace tarnu {
namespace {

using test::RoutingBasin;

// A whole channel entry with both of its parentheses, as OL and SUMTRIB take it. kInflowChannel
// lacks the opening one, because in a ZL entry the mode comes first inside the same parentheses.
const std::string kRiver =
    "(kh = 2, kv = 4, bm = 8, bf = 30, tm = 1.2, mm = 30, mf = 20, I = 0.002, L = 5000, AE = 40)";
// The inflow channel of the direct element: a slope of 0 there takes the
// default whose root is 0.0316, the root of the slope given here.
const std::string kInflowChannel =
    "kh = 0, kv = 4, bm = 8, bf = 30, tm = 1.2, mm = 30, mf = 20, I = 0.00099856, L = 5000, AE = 25)";

TEST(RoutingDescription, BuildsTheElementItsEntriesDescribe) {
  // Channels are numbered from 1 across their kinds: OL 24 is channel 1, SUMTRIB 3 is channel 2
  // and ZL 2 is channel 3. Inflows, abstractions and reservoirs are each numbered again from 1 in
  // their own arrays, whatever code follows the keyword.
  const std::string description = "TG 10 (AE = 150, AErel = 0.8) OL 24 " + kRiver + " SUMTRIB 3 & 4 & 5 " + kRiver +
                                  " ZL 2 (mode = constant 1.5, " + kInflowChannel +
                                  " AL 3 (mode = extern a.txt 2 0.5 10 mm)"
                                  " SP 2 (file = res.txt V0 = 1e6 C0 = 0)";
  RoutingBasin basin(30, 300.0f);
  test::ScratchDir dir("descr");
  // The AL and SP entries name a.txt and res.txt without a folder, so the element is built inside
  // the scratch folder. Declared after dir, this object is destroyed before it.
  test::InFolder here(dir.path());
  std::unique_ptr<routingclass> built = buildRoutingElement(description, basin.context(0), test::descriptionSettings());
  ASSERT_TRUE(built);
  const routingclass& r = *built;
  EXPECT_EQ(r.tgCode, 10);
  EXPECT_FLOAT_EQ(r.tgArea, 150.0f);
  EXPECT_FLOAT_EQ(r.tgFactor, 0.8f);
  EXPECT_EQ(r.nOL, 1);
  EXPECT_EQ(r.nSUMTRIB, 1);
  // Only the codes behind an "&" count: SUMTRIB 3 & 4 & 5 gives 4 and 5, while 3 is the channel's
  // own code.
  EXPECT_EQ(r.nSubTrib, 2);
  EXPECT_EQ(r.nZL, 1);
  EXPECT_EQ(r.nAL, 1);
  EXPECT_EQ(r.nSP, 1);
  EXPECT_EQ(r.channelCode, (std::vector<int>{10, 24, 3, 2}));
  EXPECT_EQ(r.subTributaries[2], (std::vector<int>{4, 5}));
  EXPECT_EQ(r.zlMode[1], kInflowConstant);
  EXPECT_EQ(r.inflowValue[0][1], 1.5f);
  EXPECT_EQ(r.alCode[1], 3);
  EXPECT_EQ(r.spCode[1], 2);
  EXPECT_EQ(r.abstractions[1]->mode, kAbstractionExtern);
  EXPECT_EQ(r.abstractions[1]->outputFile, "a.txt");
  EXPECT_FLOAT_EQ(r.abstractions[1]->alMax, 10.0f);
  EXPECT_EQ(r.reservoirs[1]->balanceFile, "res.txt");
  EXPECT_DOUBLE_EQ(r.reservoirs[1]->volume(), 1e6);

  // The same tables as channels handed over value by value.
  test::ThreeChannelElement direct;
  for (int c = 1; c <= 3; ++c) {
    EXPECT_EQ(r.wqtab[static_cast<std::size_t>(c)].t, direct.element.wqtab[static_cast<std::size_t>(c)].t) << c;
    EXPECT_EQ(r.wqtab[static_cast<std::size_t>(c)].storageElements,
              direct.element.wqtab[static_cast<std::size_t>(c)].storageElements)
        << c;
    EXPECT_EQ(r.channel[static_cast<std::size_t>(c)].sqrtSlope, direct.element.channel[static_cast<std::size_t>(c)].sqrtSlope);
  }
  EXPECT_EQ(basin.out.str(), "");
}

TEST(RoutingDescription, AnExternalInflowIsOpenedOnItsStartRow) {
  const std::string description = "TG 10 (AE = 150, AErel = 1) ZL 1 (mode = extern " +
                                  test::dataPath("routing/inflow_short.txt") + " 4 5, " + kInflowChannel;
  RoutingBasin basin(30, 300.0f);
  RoutingDescriptionSettings s = test::descriptionSettings();
  // Hour, day, month, year: 1:00 on 1 January 2001. It has to be set before the build, which
  // already reads the first inflow values. The 4 and 5 behind the file name are the start row and
  // the discharge column.
  s.startDate = ModelDate{1, 1, 1, 2001};
  std::unique_ptr<routingclass> r = buildRoutingElement(description, basin.context(0, 60.0f, 1), s);
  EXPECT_EQ(r->zlMode[1], kInflowExtern);
  EXPECT_EQ(r->zlFirstColumn[1], 5);
  EXPECT_EQ(r->inflowValue[0][1], 3.5f);
  EXPECT_EQ(r->inflowValue[1][1], 11.0f);
}

// Code 41 covers faults of sub-basin codes and of SUMTRIB entries, 42 those of inflows, and 17
// those of keys and channel values.
TEST(RoutingDescription, FaultyDescriptionsAreRefusedWithTheirCodeAndMessage) {
  struct Case {
    const char* what;
    std::string description;
    int code;
    std::string message;
  } cases[] = {
      {"a TG code beyond the zones", "TG 31 (AE = 1, AErel = 1)", 41, "there is no subbasin with code 31\n"},
      {"a tributary without a sub-basin", "TG 10 (AE = 1, AErel = 1) OL 40 " + kRiver, 41,
       "there cant be a tributary with code 40 for no subbasin (according to zones)\n"},
      {"a tributary into its own outlet", "TG 10 (AE = 1, AErel = 1) OL 10 " + kRiver, 41,
       "subbasin 10: code of tributary 1 (10) is equal to subbasin code!\nIt is not allowed to rout the outflow "
       "of a subbasin back into \nthe same subbasin. Use a reservoir instead.\n"},
      {"an '&' code without a sub-basin", "TG 10 (AE = 1, AErel = 1) SUMTRIB 3 & 77 " + kRiver, 41,
       "there cant be a tributary with code 77 for no subbasin (according to zones)\n"},
      {"ten '&' codes", "TG 10 (AE = 1, AErel = 1) SUMTRIB 3 & 1 & 2 & 4 & 5 & 6 & 7 & 8 & 9 & 11 & 12 " + kRiver, 41,
       "subbasin 10: the SUMTRIB entry of tributary 3 joins more than 9 subbasins with \"&\"\n"},
      {"a SUMTRIB entry without its values", "TG 10 (AE = 1, AErel = 1) SUMTRIB 3 & 4", 41,
       "subbasin 10: the SUMTRIB entry of tributary 3 has no \"(\" after its codes\n"},
      {"an inflow number above the basin's inflows", "TG 10 (AE = 1, AErel = 1) ZL 3 (mode = intern, " + kInflowChannel,
       42, "there is/are only 2 inflow(s) for the entire basin,\n but the codes ranges from 1..3! in routing_model\n"},
      {"an inflow mode that does not exist", "TG 10 (AE = 1, AErel = 1) ZL 2 (mode = pumped " + kInflowChannel, 42,
       "the modus \"pumped\" is not supported for inflow 2\n"},
      {"a channel value missing", "TG 10 (AE = 1, AErel = 1) OL 24 (kh = 2, kv = 4)", 17,
       "\nerror in control file routing.cntrl, routing description of TG 10, OL 24: the key bm is missing\n"},
      // At a slope of 1e-30 the smallest discharge takes 1.2e13 hours down 5 km: delays beyond any count.
      {"a channel too slow for its storages to be counted",
       "TG 10 (AE = 1, AErel = 1) OL 24 (kh = 2, kv = 4, bm = 8, bf = 30, tm = 1.2, mm = 30, mf = 20, I = 1e-30, "
       "L = 5000, AE = 40)",
       17,
       "routing description of TG 10: the channel of OL 24 takes 1.20669e+13 h at its smallest discharge (length "
       "5000 m, slope 1e-30), more than 10000 time steps of 60 min; check its length and slope\n"},
  };
  for (const Case& c : cases) {
    // A new basin for each case keeps its output to one fault, since the whole text is compared.
    // It has 30 sub-basins and 2 inflows, so TG 31 and ZL 3 are each one beyond the last.
    RoutingBasin basin(30, 300.0f);
    const int code = test::thrownCode([&] { buildRoutingElement(c.description, basin.context(0), test::descriptionSettings()); });
    EXPECT_EQ(code, c.code) << c.what;
    EXPECT_EQ(basin.out.str(), c.message) << c.what;
  }
  // Nine '&' codes are the most an entry joins.
  RoutingBasin nine(30, 300.0f);
  // Codes 1, 2, 4 to 9 and 11 make nine; the refused list above has 12 as its tenth. The 3 is the
  // entry's own code and does not count. A result of 0 means that nothing was thrown.
  EXPECT_EQ(test::thrownCode([&] {
              buildRoutingElement("TG 10 (AE = 1, AErel = 1) SUMTRIB 3 & 1 & 2 & 4 & 5 & 6 & 7 & 8 & 9 & 11 " + kRiver,
                                  nine.context(0), test::descriptionSettings());
            }),
            0)
      << nine.out.str();
}

TEST(CountOccurrences, OverlappingOnesIncluded) {
  // The search knows no word borders: the OL that ends POOL counts as the third.
  EXPECT_EQ(CountOccurrences("OL 1 OL 2 POOL", "OL"), 3);
  // The matches start at positions 0 and 1, so the search moves on by one character after a hit,
  // not by the length of the keyword.
  EXPECT_EQ(CountOccurrences("aaa", "aa"), 2);
  EXPECT_EQ(CountOccurrences("SUMTRIB 3 & 4 & 5", "&"), 2);
  EXPECT_EQ(CountOccurrences("TG 1", "ZL"), 0);
}

}  // namespace
}  // namespace tarnu
