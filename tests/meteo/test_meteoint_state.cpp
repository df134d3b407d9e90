// The meteorological input's block of the state file: the grid a cell without
// a station value keeps goes to a run going on from the state with every
// digit, so that its step takes what the whole run's step takes and says
// what the whole run says; a state without the block, or of another grid.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "framework/state_file.h"
#include "test_meteoint_fixture.h"

namespace tarnu {
namespace {

using test::MeteoBasin;
using test::Section;

constexpr const char* kKeptSaid = "they keep the value of an earlier step";

struct ClosedFile {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, ClosedFile>;

class MeteoState : public MeteoBasin {
protected:
  // Inverse distance over stations of many digits: every cell its own value.
  std::unique_ptr<meteointerpol> input(const std::string& stations, ModelDate start) {
    Section s;
    s.method = "1";
    s.stationLines = {stations};
    s.scaling = "1.5";
    s.limits = {"-1e9", "-1e9", "1e9", "1e9"};
    return buildOk({s}, "temperature", start);
  }

  static void step(meteointerpol& m) {
    ModelDate d;
    m.GetCurrentDate(d);
    m.InterpolateTimeStep(d.hour, d.day, d.month, d.year);
  }

  std::vector<std::uint32_t> bits(const meteointerpol& m) const {
    std::vector<std::uint32_t> b;
    for (int i = 1; i <= kRows; ++i)
      for (int j = 1; j <= kCols; ++j) {
        std::uint32_t v = 0;
        std::memcpy(&v, &m.resultGrid[i][j], sizeof v);
        b.push_back(v);
      }
    return b;
  }
};

TEST_F(MeteoState, AnInputGoingOnInAGap_KeepsTheWholeRunsGridAndSaysWhatTheWholeRunSays) {
  const char* gap = " -10000 -10000 -10000";
  struct Case {
    const char* what;
    int daysBefore;  // steps of the first run; day 3 starts the second
    bool saidInTheSecond;
  };
  const Case cases[] = {
      {"the first run ends on a step with values: the gap begins with the second", 2, true},
      {"the first run ends in the gap: the stretch goes on, said once by the first", 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    resetBasin();
    // Values on day 1, then day 2 a gap (or not), days 3 and 4 a gap.
    const std::string day2 = c.daysBefore == 2 ? " 4.1234567 -3.7654321 0.3141593" : gap;
    const std::string file =
        stationFile("t.txt", {"2001 1 1 24 1.2345678 2.8765432 7.7777777", "2001 1 2 24" + day2,
                              std::string("2001 1 3 24") + gap, std::string("2001 1 4 24") + gap});
    // The whole run over the four days; its grid after day 3.
    auto whole = input(file, {24, 1, 1, 2001});
    ASSERT_TRUE(whole);
    for (int d = 1; d <= 3; ++d) {
      step(*whole);
      whole->ReadNextRecord();
    }
    const std::vector<std::uint32_t> wholeDay3 = bits(*whole);
    whole.reset();

    // The first run of the split, and its block.
    resetBasin();
    auto first = input(file, {24, 1, 1, 2001});
    ASSERT_TRUE(first);
    for (int d = 1; d <= 2; ++d) {
      step(*first);
      first->ReadNextRecord();
    }
    // The state set: the grid among the arrays beside the state file, which lists it.
    const std::string state = dir.file("state.ftz");
    pool.stateCells.setStateFile(state);
    File f(std::tmpfile());
    ASSERT_TRUE(f);
    first->WriteStateBlock(f.get());
    first.reset();
    test::closeUnitState(pool.stateCells, state, f.get());
    ASSERT_EQ(pool.stateCells.written().size(), 1u);

    resetBasin();
    pool.stateCells.setStateFile(state);
    auto second = input(file, {24, 3, 1, 2001});
    ASSERT_TRUE(second);
    File in(std::fopen(state.c_str(), "r"));
    ASSERT_TRUE(in);
    second->ReadStateBlock(in.get());
    out.str("");
    step(*second);
    EXPECT_EQ(bits(*second), wholeDay3);
    EXPECT_EQ(out.str().find(kKeptSaid) != std::string::npos, c.saidInTheSecond) << out.str();
    EXPECT_EQ(out.str().find("missing marker"), std::string::npos) << out.str();
  }
}

TEST_F(MeteoState, AStateWithoutTheBlock_StartsAsAFirstRun_AndOneOfAnotherGridIsRefused) {
  const std::string file =
      stationFile("t.txt", {"2001 1 1 24 -10000 -10000 -10000", "2001 1 2 24 -10000 -10000 -10000"});
  struct Case {
    const char* what;
    std::string block;
    int code;
    const char* said;
  };
  const Case cases[] = {
      {"no block: said, and the cells take the marker", "[evapotranspiration]\n1 (number of subbasins)\n", 0,
       "holds no [meteo_temperature]"},
      {"another number of rows", "[meteo_temperature]\n3 (rows)\n3 (columns)\n0 (kept)\n", kErrStateFileContent,
       "rows of [meteo_temperature]"},
      {"a row too short", "[meteo_temperature]\n2 (rows)\n3 (columns)\n0 (kept)\n1 2 3 (row 1)\n1 2 (row 2)\n",
       kErrStateFileContent, "of row 2"},
      {"a flag that is neither 0 nor 1", "[meteo_temperature]\n2 (rows)\n3 (columns)\n2 (kept)\n",
       kErrStateFileContent, "kept an earlier step's value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    resetBasin();
    auto m = input(file, {24, 1, 1, 2001});
    ASSERT_TRUE(m);
    File f(std::tmpfile());
    ASSERT_TRUE(f);
    std::fputs(c.block.c_str(), f.get());
    EXPECT_EQ(test::thrownCode([&] { m->ReadStateBlock(f.get()); }), c.code);
    EXPECT_NE(out.str().find(c.said), std::string::npos) << out.str();
    if (c.code != 0) continue;
    step(*m);
    EXPECT_EQ(m->resultGrid[1][1], 1.5f * missingMarker(9999.0f));
  }
}

}  // namespace
}  // namespace tarnu
