// What a grid's model cells and a control-file value may hold: the ranges,
// their messages, two readers' declarations at once, and the pool's checks on
// declaration, on a periodic read and from a module's own file.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

#include "framework/grid_values.h"
#include "framework/value_bounds.h"
#include "test_grid_fixture.h"

namespace tarnu {
namespace {

using test::codeOf;
using test::GridModel;
using test::kNodata;

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(Bounds, AdmitsWhatItsRangeSaysAndNeverNanOrInfinity) {
  struct Case {
    Bounds b;
    double v;
    bool admitted;
    const char* text;
  };
  const Case cases[] = {
      {Bounds::any(), 1e30, true, "a number"},
      {Bounds::any(), kNan, false, "a number"},
      {Bounds::any(), -kInf, false, "a number"},
      {Bounds::nonNegative(), 0.0, true, "a number of 0 or more"},
      {Bounds::nonNegative(), -0.01, false, "a number of 0 or more"},
      {Bounds::positive(), 0.0, false, "a number above 0"},
      {Bounds::share(), 1.0, true, "a number from 0 to 1"},
      {Bounds::share(), 1.0000001, false, "a number from 0 to 1"},
      {Bounds::any().atMost(90), 90.5, false, "a number of 90 or less"},
      {Bounds::any().below(60), 60, false, "a number below 60"},
      {Bounds::positive().atMost(1), 0.5, true, "a number above 0 and at most 1"},
      {Bounds::any().atLeast(-90).below(90), 90, false, "a number of at least -90 and below 90"},
      {Bounds::any().atLeast(1).atMost(4).wholeNumbers(), 2.5, false, "a whole number from 1 to 4"},
      {Bounds::any().atLeast(1).atMost(4).wholeNumbers(), 4, true, "a whole number from 1 to 4"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.b.admits(c.v), c.admitted) << c.text << " " << c.v;
    EXPECT_EQ(c.b.describe(), c.text);
  }
}

// Whole numbers end where an int ends, far from any code or count a basin
// has; beyond that a cast to test them would not even be defined.
TEST(Bounds, WholeNumbersAreThoseAnIntHolds_LargerOnesAndNanAreRefusedWithoutACast) {
  const Bounds any = Bounds::any().wholeNumbers();
  const Bounds codes = Bounds::nonNegative().wholeNumbers();
  const struct {
    double v;
    bool admitted;
  } cases[] = {
      {1e30, false},
      {-1e30, false},
      {9007199254740992.0, false},   // 2^53, the last double of a gapless run of integers
      {9223372036854775808.0, false},  // 2^63, one beyond the largest long long
      {-9223372036854775808.0, false},
      {kNan, false},
      {2147483647.0, true},
      {2147483648.0, false},
      {-2147483648.0, true},
      {-2147483649.0, false},
      {2147483646.5, false},
      {-0.0, true},
  };
  for (const auto& c : cases) EXPECT_EQ(any.admits(c.v), c.admitted) << boundText(c.v);
  EXPECT_FALSE(codes.admits(-1.0));
  EXPECT_TRUE(codes.admits(2147483647.0));
  EXPECT_EQ(codes.describe(), "a whole number from 0 to 2147483647");
  EXPECT_EQ(any.describe(), "a whole number from -2147483648 to 2147483647");
  EXPECT_EQ(Bounds::positive().wholeNumbers().describe(), "a whole number above 0 and at most 2147483647");
}

TEST(Bounds, TwoRangesAtOnceKeepTheTighterEndAndWholeNumbers) {
  const Bounds b = Bounds::nonNegative().both(Bounds::positive().atMost(5).wholeNumbers());
  EXPECT_EQ(b.describe(), "a whole number above 0 and at most 5");
  EXPECT_EQ(Bounds::share().both(Bounds::any()), Bounds::share());
}

TEST(Bounds, AControlValueOutsideItsRangeStopsWith17NamingPlaceKeyAndValue) {
  std::ostringstream os;
  EXPECT_EQ(codeOf([&] { requireValueIn(os, "basin.$$$, [snow_model]", " albedo ", 1.15, Bounds::share()); }), 17);
  EXPECT_EQ(os.str(), "\nerror in control file basin.$$$, [snow_model]: albedo = 1.15: it must be a number from 0 to 1\n");
  std::ostringstream quiet;
  EXPECT_EQ(codeOf([&] { requireValueIn(quiet, "x", "k", 0.3, Bounds::share()); }), 0);
  EXPECT_TRUE(quiet.str().empty());
}

TEST(Holds, NoDataIsAllowedOnlyWhereEveryReaderAllowsIt) {
  const Holds glacier = Holds::nodataMeans("no glacier").atLeast(0);
  EXPECT_TRUE(glacier.both(Holds::nodataMeans("none")).nodataAllowed());
  const Holds both = glacier.both(Holds::values().atMost(2).wholeNumbers());
  EXPECT_FALSE(both.nodataAllowed());
  EXPECT_EQ(both.bounds().describe(), "a whole number from 0 to 2");
}

// The model area: row 1 holds cells (1,2) and (1,3), row 2 cell (2,1).
struct CheckedPool : GridModel {
  CheckedPool() : GridModel({".11", "2.."}) {}
  FloatMatrix grid = gridOf([](int, int) { return 0.5f; });
  int entry = 0;
  void registerRead(const std::string& when = "at set-up") {
    entry = obj.RegisterGridInNextFreeEntry("grids/k.asc", &grid, nullptr, 0, "gw_k_x_1", 0);
    pool[entry].fromGridList = true;
    obj.CheckReadPoolGrid(entry, "grids/k.asc", when);
  }
};

TEST(Holds, ThePoolChecksAFileGridWhenItIsDeclaredAndOnEveryLaterRead) {
  struct Case {
    const char* what;
    float value;  // in cell (1,3); (1,1) lies outside the model area and holds no data
    Holds holds;
    int code;
    const char* message;
  };
  const Case cases[] = {
      {"value in range", 0.0f, Holds::values().atLeast(0), 0, ""},
      {"no data refused", kNodata, Holds::values(), 25,
       "the grid gw_k_x_1 (grids/k.asc) holds no data (-9999) at row 1, column 3 inside the model area, at set-up: "
       "every model cell of gw_k_x_1 needs a value."},
      {"no data meaningful", kNodata, Holds::nodataMeans("no aquifer").atLeast(0), 0, ""},
      {"below range", -0.01f, Holds::values().atLeast(0), 10,
       "the grid gw_k_x_1 (grids/k.asc) holds -0.01 at row 1, column 3 inside the model area, at set-up: a "
       "value of gw_k_x_1 must be a number of 0 or more\n"},
      {"nan", std::nanf(""), Holds::nodataMeans("no aquifer"), 10, "must be a number, or no data (no aquifer)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CheckedPool m;
    m.grid[1][1] = kNodata;
    m.grid[1][3] = c.value;
    m.registerRead();
    EXPECT_EQ(codeOf([&] { m.obj.RequireGrid("gw_k_x_1", c.holds); }), c.code);
    EXPECT_NE(m.console.str().find(c.message), std::string::npos) << m.console.str();
  }

  // A periodic read brings a value the first declaration refuses; a second
  // reader's narrower range is checked at once against the grid as it is.
  CheckedPool m;
  m.registerRead();
  ASSERT_EQ(codeOf([&] { m.obj.RequireGrid("gw_k_x_1", Holds::values().atLeast(0)); }), 0);
  EXPECT_EQ(codeOf([&] { m.obj.RequireGrid("gw_k_x_1", Holds::values().atMost(0.25)); }), 10);
  CheckedPool again;
  again.registerRead();
  ASSERT_EQ(codeOf([&] { again.obj.RequireGrid("gw_k_x_1", Holds::values().atLeast(0)); }), 0);
  again.grid[2][1] = -1.0f;
  EXPECT_EQ(codeOf([&] { again.obj.CheckReadPoolGrid(again.entry, "grids/k.asc_2014050201", "read again for 2.5.2014 1 h"); }),
            10);
  EXPECT_NE(again.console.str().find("(grids/k.asc_2014050201) holds -1 at row 2, column 1 inside the model area, read "
                                     "again for 2.5.2014 1 h"),
            std::string::npos)
      << again.console.str();
}

TEST(Holds, AGridMadeByAModuleIsNotCheckedWhenDeclared) {
  CheckedPool m;
  m.grid[1][3] = -5.0f;
  m.entry = m.obj.RegisterGridInNextFreeEntry("out/t.bin", &m.grid, nullptr, 0, "temperature", 0);
  EXPECT_EQ(codeOf([&] { m.obj.RequireGrid("temperature", Holds::values().atLeast(0)); }), 0);
}

// A grid read in another unit than its rule (a meteorological grid with its
// scaling factor) is checked as the value times the factor, and said so.
TEST(Holds, AScaledGridIsCheckedInTheUnitOfItsRule) {
  std::ostringstream quiet;
  FloatMatrix zones = FloatMatrix::allocate(quiet, 1, 2, "");
  FloatMatrix grid = FloatMatrix::allocate(quiet, 1, 2, "");
  zones[1][1] = zones[1][2] = 1.0f;
  grid[1][1] = 250.0f;  // 25 degC in tenths
  grid[1][2] = 1200.0f;
  const Holds temperature = meteorologicalGridHolds("temperature");
  std::ostringstream os;
  EXPECT_EQ(codeOf([&] { checkGridCells(os, "temperature", "t.asc", grid, zones, 1, 2, kNodata, temperature, "read for "
                                        "1.5.2014 1 h", 0.1f); }),
            10);
  EXPECT_EQ(os.str(), "the grid temperature (t.asc) holds 1200 (120 with its scaling factor 0.1) at row 1, column 2 "
                      "inside the model area, read for 1.5.2014 1 h: a value of temperature must be a number from -100 "
                      "to 100\n");
  grid[1][2] = 999.0f;
  EXPECT_EQ(codeOf([&] { checkGridCells(os, "temperature", "t.asc", grid, zones, 1, 2, kNodata, temperature, "x", 0.1f); }),
            0);
  // Names of no known quantity need a number only; shares stay shares.
  EXPECT_TRUE(meteorologicalGridHolds("vapour_pressure").bounds().admits(-1e6));
  EXPECT_FALSE(meteorologicalGridHolds("air_humidity").bounds().admits(1.5));
  EXPECT_FALSE(meteorologicalGridHolds("precipitation").bounds().admits(-0.01));
}

}  // namespace
}  // namespace tarnu
