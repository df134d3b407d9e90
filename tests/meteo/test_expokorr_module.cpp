// The radiation correction as a module: factor and corrected temperature on
// flat, tilted and steep ground, the step cycle, the sub-intervals, the night
// temperature, its pool entries and its section errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "framework/gridoutput.h"
#include "framework/gridpool.h"
#include "framework/solar.h"
#include "meteo/expokorr.h"
#include "support/test_support.h"

namespace tarnu {
namespace {

namespace fs = std::filesystem;
constexpr double kPi = 3.141592653;

// The values of the section after its head, as they stand in the file.
struct ExposureSection {
  // The values are strings so that a case can put a zero, a negative number or nothing at all into
  // the file. controlFile writes them one to a line in this order, so a new value has to be added
  // in both places.
  std::string active = "1";
  std::string minutes = "60";
  std::string method = "2";
  std::string temperatureFile = "tkorr.grd";
  std::string temperatureCode = "0";
  std::string spread = "2.0";
  // The file names are bare here; controlFile puts them into the scratch directory, where the
  // tests later look for the dated files.
  std::string factorFile = "exkorr.grd";
  std::string factorCode = "0";
  std::string shadowFile = "shadow.grd";
  std::string shadowCode = "0";
  std::string stepsPerCorrection = "1";
  std::string splittings = "1";
};

// One pool is shared by `helper`, which registers the six input grids, and by the modules under
// test, which find them there by name and add their own grids. The inputs are registered by
// address, so a test changes what a module sees by writing into the fixture's grids, before or
// between steps.
class ExposureBasin : public ::testing::Test {
protected:
  static constexpr int kRows = 5;
  static constexpr int kCols = 5;
  static constexpr float kNodata = -9999.0f;
  static constexpr float kCell = 100.0f;

  // The inputs take entries 1 to 6, so the first free entry for a module's own grid is 7. Slope
  // and aspect are grids of their own and do not follow the elevation: a test that changes one of
  // the three leaves the others flat unless it sets them too.
  void SetUp() override {
    helper = std::make_unique<modelobject>(out, "x");
    helper->gridPool = &pool;
    add(1, "[zone_grid]", zones, 1.0f);
    add(2, "[elevation_model]", elevation, 500.0f);
    add(3, "slope_aspect", aspect, 0.0f);
    add(4, "slope_angle", slope, 0.0f);
    add(5, "temperature", temperature, 10.0f);
    add(6, "sunshine_duration", sunshine, 0.8f);
    // Rows count from 1, so the vector has one element more than there are rows and element 0 is
    // only a filler.
    columns.assign(kRows + 1, ColumnRange{1, kCols});
  }

  // Allocates the matrix in place and registers its address under the entry. The matrix must
  // therefore stay where it is for as long as the pool is used.
  void add(int entry, const std::string& name, FloatMatrix& grid, float value) {
    grid = FloatMatrix::allocate(out, kRows, kCols, "row\n");
    grid.fill(value);
    helper->RegisterGrid(entry, name + ".asc", &grid, nullptr, 0, name, 0);
  }

  // Builds the section in the order of the fields, each value followed by a word that says what it
  // is. An empty value leaves a line with that word alone, which is how the missing value is
  // tested. The same path is written on each call.
  std::string controlFile(const ExposureSection& s) {
    const std::string text = "[radiation_correction]\n" + s.active + " active\n" + s.minutes + " minutes\n" +
                             s.method + " method\n" + dir.file(s.temperatureFile) + " corrected temperature\n" +
                             s.temperatureCode + " code\n" + s.spread + " spread\n" + dir.file(s.factorFile) +
                             " factor grid\n" + s.factorCode + " code\n" + dir.file(s.shadowFile) +
                             " shadow grid\n" + s.shadowCode + " code\n" + s.stepsPerCorrection + " steps\n" +
                             s.splittings + " splittings\n";
    const std::string path = dir.file("control.$$$");
    test::writeFile(path, text);
    return path;
  }

  // Leaves the error code to the caller, so refusals can be tested as well as good sections.
  // Longitude and reference meridian are equal, which leaves no difference between them to shift
  // the sun's time. The column ranges are handed over as a pointer into the fixture's vector,
  // which must not be resized while a module uses it.
  std::unique_ptr<expokorrklasse> build(const ExposureSection& s, int& err, double latitude = 50.0) {
    ModuleContext c;
    c.err = &err;
    c.out = &out;
    c.sectionName = "radiation_correction";
    c.latitude = static_cast<float>(latitude);
    c.longitude = 15.0f;
    c.referenceMeridian = 15.0f;
    c.xll = 0.0f;
    c.yll = 0.0f;
    c.cellSize = kCell;
    c.nodata = kNodata;
    c.controlFileCopyPath = controlFile(s);
    c.gridPool = &pool;
    c.validColumnRange = columns.data();
    c.ncols = kCols;
    c.nrows = kRows;
    // The steps of all tests lie in 2001, so none goes past this end date.
    c.endDate = ModelDate{24, 31, 12, 2001};
    return std::make_unique<expokorrklasse>(c);
  }

  // EXPECT and not ASSERT, because the fatal assertions of GoogleTest return without a value and
  // this function has one to return. After a failure the test goes on with the module it got.
  std::unique_ptr<expokorrklasse> buildOk(const ExposureSection& s) {
    int err = 0;
    auto m = build(s, err);
    EXPECT_EQ(err, 0) << out.str();
    return m;
  }

  // A plane of the given slope [deg] falling towards the azimuth [rad].
  void tiltPlane(float slopeDegrees, double azimuth) {
    // Height lost per metre towards the azimuth. For 30 degrees facing east it is 0.577, so the
    // ground falls 57.7 m per column, from 1942.3 m in column 1 to 1711.3 m in column 5.
    const double t = std::tan(slopeDegrees * kPi / 180.0);
    for (int r = 1; r <= kRows; ++r)
      for (int c = 1; c <= kCols; ++c) {
        // x grows to the east and y to the north; row 1 is the northern edge, hence the reversed
        // row number.
        const double x = c * 100.0, y = (kRows - r) * 100.0;
        elevation[r][c] = static_cast<float>(2000.0 - t * (x * std::sin(azimuth) + y * std::cos(azimuth)));
      }
    // The three grids must describe the same plane: the cast shadows come from the elevation, the
    // incidence from slope and aspect. Both angle grids hold degrees, while the azimuth comes in
    // radians like the sun's position.
    slope.fill(slopeDegrees);
    aspect.fill(static_cast<float>(azimuth * 180.0 / kPi));
  }

  void expectEverywhere(const FloatMatrix& g, const std::function<void(float)>& check) const {
    for (int r = 1; r <= kRows; ++r)
      for (int c = 1; c <= kCols; ++c) check(g[r][c]);
  }

  test::ScratchDir dir{"expokorr"};
  // Collects the messages of all modules of a test. A test that builds several clears it before
  // each build, or a message of an earlier one could satisfy the search.
  std::ostringstream out;
  GridPool pool;
  std::unique_ptr<modelobject> helper;
  FloatMatrix zones, elevation, aspect, slope, temperature, sunshine;
  std::vector<ColumnRange> columns;
};

TEST_F(ExposureBasin, FlatGround_FactorOneByDayZeroByNight_TemperatureUnchanged) {
  auto m = buildOk(ExposureSection{});
  const FloatMatrix* factor = m->GetExposureCorrectionGrid();
  // The getter hands out the module's own grid, so the pointer taken once shows the values of each
  // later step.
  ASSERT_EQ(factor, &m->radiationCorrectionGrid);
  EXPECT_EQ(pool.indexOf("radiation_correction"), m->radiationCorrectionEntry);
  struct Case {
    std::int64_t hour;
    float want;
  } cases[] = {{8, 1.0f}, {12, 1.0f}, {17, 1.0f}, {2, 0.0f}, {23, 0.0f}};
  for (const Case& c : cases) {
    // With spread 2 and sunshine 0.8 a lit hour gives 10 + 2 * ln(1) * 0.8 = 10. At night the
    // factor is 0, whose logarithm must not reach the temperature; there the missing horizontal
    // radiation leaves it unchanged.
    m->RunTimeStep(c.hour, 21, 6, 2001);
    expectEverywhere(*factor, [&](float v) { EXPECT_NEAR(v, c.want, 1e-5) << "hour " << c.hour; });
    expectEverywhere(m->correctedTemperatureGrid, [&](float v) { EXPECT_NEAR(v, 10.0f, 1e-5) << c.hour; });
    expectEverywhere(m->shadowGrid, [&](float v) { EXPECT_EQ(v, 0.0f) << c.hour; });
  }
}

TEST_F(ExposureBasin, PlaneTiltedTowardsTheSun_GivesTheIncidenceRatio) {
  // The sun of the step ending at 11 h on 21 June, from a module on flat ground.
  auto flat = buildOk(ExposureSection{});
  // This run serves only to learn where the sun stands in that step. The plane can then be turned
  // exactly towards it without repeating the sun's formulas here.
  flat->RunTimeStep(11, 21, 6, 2001);
  const double azimuth = flat->sunAzimuth, zenith = flat->sunZenith;
  // Takes the first module's grids out of the pool before the second one registers grids of the
  // same names.
  flat->ReleaseMemory();
  // Keeps the expected ratio below the cap: the incidence is at most 1, so the ratio stays under 1
  // / 0.3 = 3.3, while the cap is 5 times the horizontal.
  ASSERT_GT(std::cos(zenith), 0.3);

  tiltPlane(30.0f, azimuth);
  auto m = buildOk(ExposureSection{});
  m->RunTimeStep(11, 21, 6, 2001);
  // The slope faces the sun's azimuth, so tilting it by 30 degrees takes 30 degrees off the angle
  // of incidence. With a zenith angle of 40 degrees, for example, cos 10 / cos 40 = 1.286, and the
  // temperature rises by 2 * ln(1.286) * 0.8 = 0.40 K.
  const double want = std::cos(zenith - 30.0 * kPi / 180.0) / std::cos(zenith);
  expectEverywhere(m->radiationCorrectionGrid, [&](float v) { EXPECT_NEAR(v, want, 1e-5); });
  // A sunny slope is warmer: spread 2 K times ln(factor) times sunshine 0.8.
  expectEverywhere(m->correctedTemperatureGrid,
                   [&](float v) { EXPECT_NEAR(v, 10.0 + 2.0 * std::log(want) * 0.8, 1e-4); });
}

// Around midday in June the sun stands high in the south, but 80 degrees of tilt to the north
// still put it behind the slope. The factor 0 has no logarithm, so the cooling takes the bound
// ln(0.2) = -1.6094: 10 - 2 * 1.6094 * 0.8 = 7.425.
TEST_F(ExposureBasin, SteepNorthSlope_GetsNoSunAndTheBoundedCooling) {
  tiltPlane(80.0f, 0.0);
  auto m = buildOk(ExposureSection{});
  m->RunTimeStep(13, 21, 6, 2001);
  // Shows that the step has sun. Without this a night step would give the same zero factor and the
  // next check would prove nothing about the slope.
  ASSERT_GT(m->horizontalRadiationSum, 0.0f);
  expectEverywhere(m->radiationCorrectionGrid, [](float v) { EXPECT_EQ(v, 0.0f); });
  expectEverywhere(m->correctedTemperatureGrid, [](float v) { EXPECT_NEAR(v, 10.0f + 2.0f * -1.6094f * 0.8f, 1e-5); });
}

// Only slope and aspect are set; the elevation stays flat, so the cells are steep for the
// incidence but have nothing around them to cast a shadow.
TEST_F(ExposureBasin, FactorNeverExceedsItsCap_AlsoOnASlopeFacingTheMorningSun) {
  slope.fill(80.0f);
  aspect.fill(60.0f);
  ExposureSection s;
  s.method = "3";  // no cast shadows: the slope alone
  auto m = buildOk(s);
  float highest = 0.0f;
  // Runs the whole day because the ratio grows as the sun nears the horizon, where the horizontal
  // share gets small. `highest` then proves that the cap was really reached; otherwise the upper
  // limit alone would also hold for factors far below it.
  for (std::int64_t hour = 1; hour <= 24; ++hour) {
    m->RunTimeStep(hour, 21, 6, 2001);
    expectEverywhere(m->radiationCorrectionGrid, [&](float v) {
      EXPECT_LE(v, kExposureCap + 1e-5f) << hour;
      highest = std::max(highest, v);
    });
  }
  EXPECT_NEAR(highest, kExposureCap, 1e-5) << "the low morning sun reaches the cap";
}

TEST_F(ExposureBasin, OvercastCellTakesTheHorizontalFactor) {
  tiltPlane(30.0f, kPi);
  // One cell alone is overcast. Its neighbour [3][2] keeps sunshine 0.8 on the same slope and must
  // still get more than the horizontal factor, so the choice is made cell by cell.
  sunshine[3][3] = 0.05f;
  auto m = buildOk(ExposureSection{});
  m->RunTimeStep(12, 21, 6, 2001);
  EXPECT_NEAR(m->radiationCorrectionGrid[3][3], 1.0f, 1e-5);
  EXPECT_GT(m->radiationCorrectionGrid[3][2], 1.1f);
}

TEST_F(ExposureBasin, StepsPerCorrectionThree_RecomputesAtSteps147_TemperatureAndOutputEveryStep) {
  tiltPlane(30.0f, kPi / 2);  // facing east: the factor falls hour by hour in the morning
  ExposureSection s;
  s.stepsPerCorrection = "3";
  s.factorCode = "2";
  s.temperatureCode = "2";
  auto m = buildOk(s);
  std::vector<float> factors, corrected;
  for (int step = 1; step <= 9; ++step) {
    // A different temperature each step tells a temperature corrected anew from one merely held
    // along with the factor.
    temperature.fill(static_cast<float>(step));
    // The nine steps end at 6 h to 14 h.
    m->RunTimeStep(5 + step, 21, 6, 2001);
    factors.push_back(m->radiationCorrectionGrid[3][3]);
    corrected.push_back(m->correctedTemperatureGrid[3][3]);
  }
  for (int step = 1; step <= 9; ++step) {
    const std::size_t i = static_cast<std::size_t>(step - 1);
    // Index of the step whose factor is in force: for step 5, i = 4 and 4 - 4 % 3 = 3, which is
    // step 4.
    const std::size_t computed = i - i % 3;  // steps 1, 4, 7
    if (i != computed) {
      EXPECT_EQ(factors[i], factors[computed]) << "step " << step << " holds the factor";
    } else if (i > 0) {
      // This comparison needs the changing factor of the east slope. On flat ground a recomputed
      // factor would equal the held one and the check would fail.
      EXPECT_NE(factors[i], factors[i - 1]) << "step " << step << " recomputes";
    }
    // The temperature of the step itself, corrected with the factor held.
    EXPECT_NEAR(corrected[i], exposureCorrectedTemperature(static_cast<float>(step), factors[i], 0.8f, 2.0f, 1.0f),
                1e-5)
        << step;
    // The files must exist for the steps that hold the factor too, not only for 1, 4 and 7.
    const ModelDate d{5 + step, 21, 6, 2001};
    EXPECT_TRUE(fs::exists(datedGridName(dir.file("exkorr.grd"), d))) << step;
    EXPECT_TRUE(fs::exists(datedGridName(dir.file("tkorr.grd"), d))) << step;
  }
}

// The day is split into parts centred at 3, 9, 15 and 21 h. Each part writes its shadows with its
// number as a suffix, and the name without a suffix belongs to the step as a whole.
TEST_F(ExposureBasin, FourSplittingsOfADailyStep_FourShadowFilesAndOneOfTheStep) {
  ExposureSection s;
  s.minutes = "1440";
  s.splittings = "4";
  s.shadowCode = "2";
  auto m = buildOk(s);
  m->RunTimeStep(24, 21, 6, 2001);
  std::vector<std::string> names;
  // Collects whatever begins with "shadow_", so a file too many fails as surely as one missing.
  // The names are sorted because a directory is listed in no fixed order.
  for (const auto& e : fs::directory_iterator(dir.path()))
    if (e.path().filename().string().rfind("shadow_", 0) == 0) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"shadow_20010621.024", "shadow_20010621.024_1", "shadow_20010621.024_2",
                                             "shadow_20010621.024_3", "shadow_20010621.024_4"}));
  // Four six-hour parts of a flat day: the lit ones give the horizontal factor.
  expectEverywhere(m->radiationCorrectionGrid, [](float v) { EXPECT_NEAR(v, 1.0f, 1e-5); });
  // Working through the parts must leave the date of the step itself in place.
  EXPECT_EQ(m->currentDate.hour, 24);
}

// Hourly steps over a whole day, five sub-intervals each: every step's file
// and every sub-interval's file has a name of its own, so none is written
// over by another step's (hour 2 with its fifth sub-interval once read as
// hour 24, and hour 0 with its third as hour 2).
TEST_F(ExposureBasin, ShadowFilesOfEverySubIntervalOfADayHaveNamesOfTheirOwn) {
  ExposureSection s;
  s.splittings = "5";
  s.shadowCode = "2";
  auto m = buildOk(s);
  // The night hours are included: they must write their files as well.
  for (int hour = 0; hour <= 23; ++hour) m->RunTimeStep(hour, 21, 6, 2001);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path()))
    if (e.path().filename().string().rfind("shadow_", 0) == 0) names.push_back(e.path().filename().string());
  std::vector<std::string> expected;
  for (int hour = 0; hour <= 23; ++hour) {
    // The step's name comes from the same function that names the other dated grids; only the
    // suffix of the sub-interval is put together here.
    const std::string step = fs::path(datedGridName(dir.file("shadow.grd"), ModelDate{hour, 21, 6, 2001}))
                                 .filename()
                                 .string();
    expected.push_back(step);
    for (int k = 1; k <= 5; ++k) expected.push_back(step + "_" + std::to_string(k));
  }
  std::sort(names.begin(), names.end());
  std::sort(expected.begin(), expected.end());
  // A file written over by another step would make the count fall below 24 * 6 = 144; the
  // comparison of the lists then shows which name is wrong.
  EXPECT_EQ(names.size(), 24u * 6u);
  EXPECT_EQ(names, expected);
}

// 720 minutes is still a short step; the grid of its own begins above that. It does not depend on
// the module being active, so the night temperature is available to others when the correction is
// switched off.
TEST_F(ExposureBasin, NightTemperature_OwnGridOnlyForStepsLongerThan720Minutes) {
  struct Case {
    const char* minutes;
    const char* active;
    bool own;
  } cases[] = {{"1440", "1", true}, {"1440", "0", true}, {"720", "1", false}, {"60", "0", false}};
  for (const Case& c : cases) {
    ExposureSection s;
    s.minutes = c.minutes;
    s.active = c.active;
    auto m = buildOk(s);
    // indexOf gives 0 for a name the pool does not hold, so a positive entry means the module
    // registered the grid.
    const int entry = pool.indexOf("temperature_night");
    EXPECT_EQ(entry > 0, c.own) << c.minutes << " " << c.active;
    // Set after the module is built, so the value can only have come through the step. In the
    // short steps the pointer must lead to the same value although no grid of that name is
    // registered.
    temperature.fill(3.5f);
    m->RunTimeStep(24, 21, 6, 2001);
    ASSERT_NE(m->nightTemperatureGrid, nullptr);
    EXPECT_EQ((*m->nightTemperatureGrid)[2][2], 3.5f) << c.minutes << " " << c.active;
    if (c.own) {
      EXPECT_EQ(pool[entry].fileName, "$$temperature_night$$");
    }
    // Must give back the names, or the next case would find the grid of this one and its check for
    // no entry would fail.
    m->ReleaseMemory();
    EXPECT_EQ(pool.indexOf("temperature_night"), 0);
    EXPECT_EQ(pool.indexOf("radiation_correction"), 0);
  }
}

TEST_F(ExposureBasin, OwnGridsTakeFreeEntries_AndAFullPoolIsCode12) {
  // Entry 8 is taken, 7 and 9 are free: the shadow grid must not land on 8.
  FloatMatrix other;
  // With 1 to 6 taken by the fixture, this leaves a gap at 7. Factor and shadow grid must each
  // search for a free entry; simply counting on from 7 would overwrite this grid.
  add(8, "other", other, 0.0f);
  {
    auto m = buildOk(ExposureSection{});
    EXPECT_EQ(m->radiationCorrectionEntry, 7);
    EXPECT_EQ(m->shadowEntry, 9);
    EXPECT_EQ(pool[8].internalName, "other");
    EXPECT_EQ(pool[m->correctedTemperatureEntry].internalName, "corr_temperature");
    m->ReleaseMemory();
  }
  // Room for the factor only: the shadow grid finds none.
  std::vector<FloatMatrix> fill(1000);
  // Together with 1 to 6 and 8 this takes all entries up to 999 except 7.
  for (int e = 9; e <= 999; ++e) add(e, "filler" + std::to_string(e), fill[static_cast<std::size_t>(e)], 0.0f);
  int err = 0;
  out.str("");
  auto m = build(ExposureSection{}, err);
  EXPECT_EQ(err, 12);
  EXPECT_NE(out.str().find("kein freies Grid mehr, gridmaxanzahl hoeher als 1000 setzen!\n"), std::string::npos)
      << out.str();
}

TEST_F(ExposureBasin, SectionValues_MethodOutsideOneToFourAndSplittingsBelowOneAreCode17) {
  struct Case {
    const char* method;
    const char* splittings;
    int err;
    const char* message;  // of a refusal
  } cases[] = {{"4", "1", 0, ""},
               {"3", "1", 0, ""},
               {"5", "1", 17, "methode of correction for = 5: it must be a whole number from 1 to 4"},
               {"0", "1", 17, "methode of correction for = 0: it must be a whole number from 1 to 4"},
               {"1", "0", 17, "number of splittings for radiation_correction is 0"},
               {"1", "-2", 17, "number of splittings for radiation_correction is -2"}};
  for (const Case& c : cases) {
    ExposureSection s;
    s.method = c.method;
    s.splittings = c.splittings;
    int err = 0;
    // The stream still holds the output of the case before, whose message must not count for this
    // one.
    out.str("");
    auto m = build(s, err);
    EXPECT_EQ(err, c.err) << c.method << " " << c.splittings << out.str();
    if (err == 0) {
      // An accepted method must arrive as the number in the file, not be replaced by a default.
      EXPECT_EQ(m->correctionMethod, std::atoi(c.method));
      m->ReleaseMemory();
    } else {
      EXPECT_NE(out.str().find(c.message), std::string::npos) << out.str();
    }
  }
  // A missing value is the control-file error of the section.
  ExposureSection s;
  // The line then holds only its trailing word where a number is expected.
  s.splittings = "";
  int err = 0;
  build(s, err);
  EXPECT_EQ(err, 17);
}

TEST_F(ExposureBasin, MissingSlopeGridIsCode33_InactiveModuleNeedsNone) {
  // Entry 4 is the slope angle.
  helper->ReleaseGrid(4);
  int err = 0;
  build(ExposureSection{}, err);
  EXPECT_EQ(err, 33);
  ExposureSection off;
  off.active = "0";
  // `err` still holds 33 from the build before, so the 0 shows that a successful build sets the
  // code as well. An inactive module has no factor grid, and whoever asks for it must be ready for
  // a null pointer.
  auto m = build(off, err);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(m->GetExposureCorrectionGrid(), nullptr);
}

TEST_F(ExposureBasin, ShadedCellsOfAValleyGetNoDirectSunAtLowSun) {
  // A wall along the eastern edge, the sun low in the east in the morning.
  for (int r = 1; r <= kRows; ++r) elevation[r][kCols] = 3000.0f;
  // Slope and aspect stay 0, so a factor of 0 under a lit sky can come only from the shadow of the
  // wall.
  ExposureSection s;
  s.method = "1";
  auto m = buildOk(s);
  m->RunTimeStep(6, 21, 6, 2001);
  ASSERT_GT(m->horizontalRadiationSum, 0.0f);
  // Makes sure the low-sun way of casting shadows is the one tested, where a blocked ray shades
  // the cells it has passed.
  ASSERT_LT(m->sunElevation, kHighSunElevation);
  int shaded = 0;
  for (int r = 1; r <= kRows; ++r)
    for (int c = 1; c < kCols; ++c)
      if (m->shadowGrid[r][c] == 1.0f) {
        ++shaded;
        EXPECT_EQ(m->radiationCorrectionGrid[r][c], 0.0f);
      }
  // Guards against a loop that finds no shaded cell and so checks nothing. Not all 20 cells can be
  // asked for, since the border row towards the sun is never shaded.
  EXPECT_GT(shaded, 5);
}

TEST_F(ExposureBasin, PolarDayAndNight_TheMidnightSunLightsFlatGround) {
  struct Case {
    double latitude;
    std::int64_t day, month;
    float want;
  } cases[] = {{80.0, 21, 6, 1.0f}, {80.0, 21, 12, 0.0f}};
  for (const Case& c : cases) {
    // One daily step in one piece: a sun that never sets must not count as night.
    ExposureSection s;
    // One piece means a single sun position for the whole day. At 80 degrees north the sun neither
    // sets in late June nor rises in late December, so there is no sunrise or sunset to mark the
    // day.
    s.minutes = "1440";
    int err = 0;
    // Not buildOk, which has no way to pass another latitude.
    auto m = build(s, err, c.latitude);
    ASSERT_EQ(err, 0) << out.str();
    m->RunTimeStep(24, c.day, c.month, 2001);
    EXPECT_EQ(m->isNightStep, c.want > 0.0f ? 0 : 1) << c.month;
    expectEverywhere(m->radiationCorrectionGrid, [&](float v) { EXPECT_NEAR(v, c.want, 1e-5) << c.month; });
    EXPECT_EQ(m->horizontalRadiationSum > 0.0f, c.want > 0.0f) << c.month;
    m->ReleaseMemory();
  }
}

// A factor held over three steps, and a run going on from the state after
// step `split`: its steps give the factor and the corrected temperature of
// the whole run's, bit for bit, inside a hold (the state holds the factor) as
// at its end (the next step works one out); a state without the block, or of
// other steps per correction, works one out at once and says so.
TEST_F(ExposureBasin, StateBlock_ARunGoingOnHoldsTheFactorAsTheWholeRun) {
  // Facing east, the factor changes from hour to hour, so a factor held and one worked out anew
  // can be told apart.
  tiltPlane(30.0f, kPi / 2);
  ExposureSection s;
  s.stepsPerCorrection = "3";
  const auto runSteps = [&](expokorrklasse& m, int from, int to, std::vector<float>& factor,
                            std::vector<float>& corrected) {
    // Hour and temperature depend on the step number alone, so two runs get the same input at the
    // same step wherever they begin.
    for (int step = from; step <= to; ++step) {
      temperature.fill(static_cast<float>(step));
      m.RunTimeStep(5 + step, 21, 6, 2001);
      factor.push_back(m.radiationCorrectionGrid[3][3]);
      corrected.push_back(m.correctedTemperatureGrid[3][3]);
    }
  };
  auto whole = buildOk(s);
  std::vector<float> wholeFactor, wholeCorrected;
  runSteps(*whole, 1, 9, wholeFactor, wholeCorrected);
  // The factor is worked out at steps 1, 4 and 7. After step 5 one more step has to use the factor
  // of step 4, which must come from the state; after step 3 the hold is used up and step 4
  // computes.
  for (int split : {5, 3}) {
    SCOPED_TRACE("split after step " + std::to_string(split));
    auto first = buildOk(s);
    std::vector<float> unusedFactor, unusedCorrected;
    runSteps(*first, 1, split, unusedFactor, unusedCorrected);
    // The state set: the factor and shadows among the arrays beside the state file, which lists them.
    const std::string state = dir.file("state_" + std::to_string(split) + ".ftz");
    // Starts an empty list of arrays for each split and names the state file before the block is
    // written, since the arrays are stored beside that file.
    pool.stateCells = StateCellFiles{};
    pool.stateCells.setStateFile(state);
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    first->WriteStateBlock(f);
    test::closeUnitState(pool.stateCells, state, f);
    std::fclose(f);
    auto second = buildOk(s);
    f = std::fopen(state.c_str(), "r");
    ASSERT_NE(f, nullptr);
    second->ReadStateBlock(f);
    std::fclose(f);
    std::vector<float> factor, corrected;
    runSteps(*second, split + 1, 9, factor, corrected);
    for (int step = split + 1; step <= 9; ++step) {
      // The second run counts from its own first step: for split 5, step 6 is element 0 there and
      // element 5 of the whole run.
      const auto i = static_cast<std::size_t>(step - split - 1), w = static_cast<std::size_t>(step - 1);
      EXPECT_EQ(factor[i], wholeFactor[w]) << step;
      EXPECT_EQ(corrected[i], wholeCorrected[w]) << step;
    }
  }
  struct Case {
    const char* what;
    const char* block;
    const char* said;
  };
  const Case cases[] = {
      {"no block", "[evapotranspiration]\n", "holds no [radiation_correction]"},
      {"other steps per correction", "[radiation_correction]\n4 (steps per correction)\n2 (served)\n",
       "every 3: the correction factor is worked out anew"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto m = buildOk(s);
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    std::fputs(c.block, f);
    out.str("");
    m->ReadStateBlock(f);
    std::fclose(f);
    EXPECT_NE(out.str().find(c.said), std::string::npos) << out.str();
    std::vector<float> factor, corrected;
    // Step 6 lies inside a hold of the whole run, which still uses the factor of step 4 there. A
    // module without a usable state works out the factor of step 6 itself, so the two must differ.
    runSteps(*m, 6, 6, factor, corrected);
    EXPECT_NE(factor[0], wholeFactor[5]) << "step 6 works out its own factor";
  }
}

}  // namespace
}  // namespace tarnu
