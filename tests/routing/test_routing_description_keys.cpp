// The values of a routing description taken by their keys: an inflow's mode
// and channel values in any order, and the faults of its keys.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "routing/routing_description.h"
#include "routing_elements.h"
#include "support/test_support.h"

namespace tarnu {
namespace {

using test::RoutingBasin;

// Both strings hold the same ten pairs without parentheses, so that a mode can be joined on at
// either end.
const std::string kInOrder = "kh = 2, kv = 4, bm = 8, bf = 30, tm = 1.2, mm = 30, mf = 20, I = 0.002, L = 5000, AE = 25";
const std::string kReversed = "AE = 25, L = 5000, I = 0.002, mf = 20, mm = 30, tm = 1.2, bf = 30, bm = 8, kv = 4, kh = 2";

// An external inflow read from a file named "L.txt" (a name that is also a
// key), its mode first or last among the channel values.
TEST(RoutingDescriptionKeys, AnInflowsModeAndChannelValuesMayStandInAnyOrder) {
  test::ScratchDir dir("zl_keys");
  test::InFolder here(dir.path());
  // The copy's name puts an "L" inside the value of mode, where a search for the bare key letter
  // could take it for the length instead of L = 5000.
  std::filesystem::copy_file(test::dataPath("routing/inflow_short.txt"), dir.file("L.txt"));
  const std::string mode = "mode = extern L.txt 4 5";
  const auto build = [](const std::string& entry) {
    RoutingBasin basin(30, 300.0f);
    RoutingDescriptionSettings s = test::descriptionSettings();
    s.startDate = ModelDate{1, 1, 1, 2001};
    auto r = buildRoutingElement("TG 10 (AErel = 1, AE = 150) ZL 1 (" + entry + ")", basin.context(0, 60.0f, 1), s);
    EXPECT_EQ(basin.out.str(), "") << entry;
    return r;
  };
  const auto inOrder = build(mode + ", " + kInOrder);
  ASSERT_TRUE(inOrder);
  // AErel stands before AE in the TG entry built above, so the area and the factor show that they
  // too are taken by key and not by position.
  EXPECT_FLOAT_EQ(inOrder->tgArea, 150.0f);
  EXPECT_FLOAT_EQ(inOrder->tgFactor, 1.0f);
  EXPECT_EQ(inOrder->zlMode[1], kInflowExtern);
  EXPECT_EQ(inOrder->zlFirstColumn[1], 5);
  EXPECT_EQ(inOrder->inflowValue[0][1], 3.5f);
  // The mode stands last in both: behind the reversed values, then behind the ordered ones with a
  // comma after it. That closing comma must not count as the start of another key.
  for (const std::string& entry : {kReversed + ", " + mode, kInOrder + ", " + mode + ","}) {
    const auto other = build(entry);
    ASSERT_TRUE(other) << entry;
    EXPECT_EQ(other->zlMode[1], kInflowExtern) << entry;
    EXPECT_EQ(other->zlFirstColumn[1], 5) << entry;
    EXPECT_EQ(other->inflowValue[0][1], 3.5f) << entry;
    // Area, tables and slope root are compared exactly, as the same numbers must reach the same
    // arithmetic whatever their order.
    EXPECT_EQ(other->channel[1].channelArea, inOrder->channel[1].channelArea) << entry;
    EXPECT_EQ(other->wqtab[1].t, inOrder->wqtab[1].t) << entry;
    EXPECT_EQ(other->wqtab[1].Q, inOrder->wqtab[1].Q) << entry;
    EXPECT_EQ(other->channel[1].sqrtSlope, inOrder->channel[1].sqrtSlope) << entry;
  }
}

TEST(RoutingDescriptionKeys, AnInflowWithoutItsModeOrWithAConstantNoInflowHasIsRefused) {
  // A nan passes a plain test for values below 0, because comparisons with nan are false, so it
  // needs refusing as well as -1.5. The test creates no a.txt: the extern case is about the number
  // of values behind the mode.
  struct Case {
    const char* what;
    std::string entry;
    std::string message;
  } cases[] = {
      {"no mode", kInOrder, "routing description of TG 10, ZL 2: the key mode is missing\n"},
      {"two modes", "mode = intern, mode = intern, " + kInOrder,
       "routing description of TG 10, ZL 2: the key mode is given twice\n"},
      {"a constant that is no number", "mode = constant nan, " + kInOrder,
       "routing description of TG 10, ZL 2: mode = constant nan: the inflow must be a number of 0 or more [m3/s]\n"},
      {"a negative constant", "mode = constant -1.5, " + kInOrder,
       "routing description of TG 10, ZL 2: mode = constant -1.5: the inflow must be a number of 0 or more [m3/s]\n"},
      {"an external inflow without its column", "mode = extern a.txt 4, " + kInOrder,
       "routing description of TG 10, ZL 2: mode = extern takes a file, its start row and the discharge column\n"},
      {"a channel key of no channel", "mode = intern, " + kInOrder + ", width = 3",
       "routing description of TG 10, ZL 2: unknown key \"width\" (the keys are kh, kv, bm, bf, tm, mm, mf, I, L, AE)\n"},
  };
  for (const Case& c : cases) {
    RoutingBasin basin(30, 300.0f);
    const int code = test::thrownCode([&] {
      buildRoutingElement("TG 10 (AE = 1, AErel = 1) ZL 2 (" + c.entry + ")", basin.context(0),
                          test::descriptionSettings());
    });
    EXPECT_EQ(code, 17) << c.what;
    // The start of the message is common to the cases, its line break included. The comparison
    // covers the whole output, so a second message would fail it.
    EXPECT_EQ(basin.out.str(), "\nerror in control file routing.cntrl, " + c.message) << c.what;
  }
}

}  // namespace
}  // namespace tarnu
