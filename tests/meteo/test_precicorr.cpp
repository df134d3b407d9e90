// Precipitation correction: the factor and the band refit by hand, and the
// correction of real inputs per station and per regression band.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "meteo/precicorr.h"
#include "test_meteoint_fixture.h"

namespace tarnu {
namespace {

namespace fs = std::filesystem;
using test::MeteoBasin;
using test::Section;

TEST(PrecipitationCorrectionKernels, FactorByWindAndTemperature_TheThresholdIsSnow) {
  // The order is threshold, rain constant, rain slope, snow constant, snow slope. A factor is
  // slope times wind plus constant, so at 3 m/s rain gives 0.02 * 3 + 1.05 = 1.11 and snow 0.1 * 3
  // + 1.5 = 1.8.
  const PrecipitationCorrectionSettings s{0.0, 1.05, 0.02, 1.5, 0.1};
  EXPECT_NEAR(10.0 * correctionFactor(s, isRain(s, 5.0), 3.0), 11.1, 1e-12);
  EXPECT_FALSE(isRain(s, 0.0));
  EXPECT_NEAR(10.0 * correctionFactor(s, isRain(s, 0.0), 3.0), 18.0, 1e-12);
  EXPECT_DOUBLE_EQ(correctionFactor(s, true, 0.0), 1.05);
  // No station in reach: the temperature counts as rain, the wind as calm.
  EXPECT_TRUE(isRain(s, temperatureOrRain(s, -10000.0, 9999.0f)));
  // A value just above the marker -10000 still passes through as a temperature, so the cut between
  // missing and valid lies between the two.
  EXPECT_DOUBLE_EQ(temperatureOrRain(s, -9999.0, 9999.0f), -9999.0);
  EXPECT_DOUBLE_EQ(windOrCalm(-10000.0, 9999.0f), 0.0);
  EXPECT_DOUBLE_EQ(windOrCalm(4.0, 9999.0f), 4.0);
}

TEST(PrecipitationCorrectionKernels, BandRefit_ElevenSamplesByLeastSquares_EmptyRangeLeftAlone) {
  struct Case {
    const char* what;
    double lower, upper;
    bool stepFactor;  // 1.5 above 500 m, else 1.1 everywhere
    bool refitted;
    float a, b;
    int samples;
  } cases[] = {
      {"constant factor scales the line", 0, 1000, false, true, 2.2f, 0.011f, 11},
      {"a factor step at 500 m", 0, 1000, true, true, 0.6363636f, 0.0172727f, 11},
      {"upper equal to lower", 500, 500, false, false, 2.0f, 0.01f, 0},
      {"upper below lower", 0, -100, false, false, 2.0f, 0.01f, 0},
  };
  for (const Case& c : cases) {
    float a = 2.0f, b = 0.01f;
    int samples = 0;
    const bool done = refitBand(a, b, c.lower, c.upper, [&](double k) {
      // Counting the calls shows that an empty range returns before the factor is asked for even
      // once, as well as leaving a and b as they were.
      ++samples;
      // The sample at exactly 500 m still takes 1.0; the expected fit depends on this strict
      // comparison.
      return c.stepFactor ? (k > 500.0 ? 1.5 : 1.0) : 1.1;
    });
    EXPECT_EQ(done, c.refitted) << c.what;
    EXPECT_EQ(samples, c.samples) << c.what;
    EXPECT_NEAR(a, c.a, 1e-5) << c.what;
    EXPECT_NEAR(b, c.b, 1e-7) << c.what;
  }
}

// The correction built on real inputs of the meteorological test basin.
class PrecipitationCorrection : public MeteoBasin {
protected:
  static Section input(const std::string& name, const std::string& method, const std::string& file) {
    Section s;
    s.name = name;
    s.method = method;
    s.stationLines = {file};
    // Limits this wide replace no value, so what the tests read back comes from the correction
    // alone.
    s.limits = {"-1e9", "-1e9", "1e9", "1e9"};
    return s;
  }

  // The values follow the switch in the order of the settings struct, with the numbers of the
  // kernel test, so the factors 1.11 and 1.8 at 3 m/s hold here too.
  static std::string correctionSection(const std::string& doIt = "1") {
    return "[precipitation_correction]\n" + doIt +
           " do_it\n0.0 threshold\n1.05 rain constant\n0.02 rain slope\n1.5 snow constant\n0.1 snow slope\n";
  }

  // Writes the inputs' sections and the correction's, and builds the inputs in order.
  void buildInputs(const std::vector<Section>& sections, const std::string& correction) {
    path = controlFile(sections);
    // The inputs and the correction read the same control file, so the correction's section is
    // appended to it before anything is built.
    writeFile(path, test::readFile(path) + correction);
    inputs.clear();
    // Slot 0 of both vectors is a placeholder: inputs count from 1, and names[i] must belong to
    // inputs[i].
    names.assign(1, "");
    inputs.emplace_back();
    for (const Section& s : sections) {
      int err = 0;
      inputs.push_back(build(path, s.name, err));
      ASSERT_EQ(err, 0) << out.str();
      names.push_back(s.name);
    }
  }

  // The input count leaves out the placeholder in slot 0. The error code comes back through err,
  // so the tests of failing sections call this directly instead of correctionOk.
  std::unique_ptr<precicorrclass> correction(int& err) {
    return std::make_unique<precicorrclass>(err, out, inputs, names, path, static_cast<int>(names.size()) - 1, 1,
                                            nullptr, nullptr);
  }

  std::unique_ptr<precicorrclass> correctionOk() {
    int err = 0;
    auto c = correction(err);
    // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that
    // returns a value.
    EXPECT_EQ(err, 0) << out.str();
    return c;
  }

  meteointerpol& named(const std::string& n) {
    for (std::size_t i = 1; i < names.size(); ++i)
      if (names[i] == n) return *inputs[i];
    throw std::runtime_error("no input " + n);
  }

  std::vector<double> stationValues(const std::string& n) {
    const auto& v = named(n).stationFiles[0]->stationValues;
    // Element 0 is skipped as stations count from 1, so index 0 of the result is the first
    // station. The copy keeps the values of this moment for comparison after a later correction.
    return std::vector<double>(v.begin() + 1, v.end());
  }

  void nextRecord() {
    // All inputs advance together, so that precipitation, temperature and wind stay on the same
    // day.
    for (std::size_t i = 1; i < inputs.size(); ++i) inputs[i]->ReadNextRecord();
  }

  // Precipitation 10 mm at the first two stations, the third missing, then 10 everywhere;
  // temperature 5, exactly the threshold, 5, then missing everywhere; wind 3 m/s.
  std::vector<Section> stationInputs(bool withTemperature = true, bool withWind = true) {
    // Precipitation must stay the first entry: the test without a precipitation input removes it
    // by erasing the front.
    std::vector<Section> s = {input("precipitation", "1",
                                    stationFile("p.txt", {"2001 1 1 24 10 10 -10000", "2001 1 2 24 10 10 10",
                                                          "2001 1 3 24 0 0 0"}))};
    if (withTemperature)
      s.push_back(input("temperature", "4",
                        stationFile("t.txt", {"2001 1 1 24 5 0 5", "2001 1 2 24 -10000 -10000 -10000",
                                              "2001 1 3 24 1 1 1"})));
    if (withWind)
      s.push_back(input("wind_speed", "4",
                        stationFile("w.txt", {"2001 1 1 24 3 3 3", "2001 1 2 24 3 3 3", "2001 1 3 24 3 3 3"})));
    return s;
  }

  // Set by buildInputs and read by correction(); a test may point it elsewhere in between to make
  // the constructor fail.
  std::string path;
  std::vector<std::unique_ptr<meteointerpol>> inputs;
  std::vector<std::string> names;
};

TEST_F(PrecipitationCorrection, PerStation_RainAndSnowFactors_MissingValuesStayMissing) {
  buildInputs(stationInputs(), correctionSection());
  auto c = correctionOk();
  // The count covers the third station too, although its value on day 1 is missing.
  EXPECT_EQ(c->correctedStationCount, 3);
  c->CorrectPrecipitation();
  const std::vector<double> day1 = stationValues("precipitation");
  EXPECT_NEAR(day1[0], 11.1, 1e-9) << "5 degC: rain, 10 * (0.02 * 3 + 1.05)";
  EXPECT_NEAR(day1[1], 18.0, 1e-9) << "the threshold itself: snow, 10 * (0.1 * 3 + 1.5)";
  EXPECT_EQ(day1[2], -10000.0) << "a missing value stays missing";
  // The stations no longer agree, so the grid is interpolated, not filled with one value.
  EXPECT_EQ(named("precipitation").stationFiles[0]->allValuesEqual, 0);

  // The same record again (no new record read): the same values, not corrected twice.
  c->CorrectPrecipitation();
  // Compared exactly: a correction applied on top of the first would turn 11.1 into 12.321.
  EXPECT_EQ(stationValues("precipitation"), day1);

  // Day 2: no temperature anywhere, so every station counts as rain.
  nextRecord();
  c->CorrectPrecipitation();
  for (double v : stationValues("precipitation")) EXPECT_NEAR(v, 11.1, 1e-9);
  // All three stations now hold 10 * 1.11, so the flag cleared on day 1 has to be set again.
  EXPECT_EQ(named("precipitation").stationFiles[0]->allValuesEqual, 1);
}

TEST_F(PrecipitationCorrection, WithoutTemperatureAndWindInputs_RainAtTheConstant) {
  struct Case {
    bool temperature, wind;
    // Without temperature both stations are rain at 3 m/s, 10 * 1.11. Without wind only the
    // constants remain: 10 * 1.05 for rain and 10 * 1.5 for snow at the second station, whose
    // temperature is the threshold.
    double first, second;
  } cases[] = {{false, true, 11.1, 11.1}, {true, false, 10.5, 15.0}, {false, false, 10.5, 10.5}};
  for (const Case& k : cases) {
    resetBasin();
    buildInputs(stationInputs(k.temperature, k.wind), correctionSection());
    auto c = correctionOk();
    EXPECT_EQ(c->temperatureMissing, k.temperature ? 0 : 1);
    EXPECT_EQ(c->windMissing, k.wind ? 0 : 1);
    c->CorrectPrecipitation();
    const std::vector<double> v = stationValues("precipitation");
    EXPECT_NEAR(v[0], k.first, 1e-9) << k.temperature << k.wind;
    EXPECT_NEAR(v[1], k.second, 1e-9) << k.temperature << k.wind;
  }
}

TEST_F(PrecipitationCorrection, SwitchedOff_ValuesUntouched) {
  buildInputs(stationInputs(), correctionSection("0"));
  auto c = correctionOk();
  c->CorrectPrecipitation();
  EXPECT_EQ(stationValues("precipitation"), (std::vector<double>{10.0, 10.0, -10000.0}));
}

TEST_F(PrecipitationCorrection, NoPrecipitationInput_NoCorrectionAndOneLogLine) {
  std::vector<Section> s = stationInputs();
  s.erase(s.begin());
  buildInputs(s, correctionSection());
  const fs::path before = fs::current_path();
  // The log goes to the working directory, so the test moves into its own directory while the
  // correction is built and then returns.
  fs::current_path(dir.path());
  auto c = correctionOk();
  fs::current_path(before);
  // The section asks for the correction with 1; the constructor itself has switched it off.
  EXPECT_EQ(c->do_it, 0);
  EXPECT_EQ(test::readFile(dir.file("modell.log")),
            "Es erfolgt keine Niederschlagskorrektur, da [Niederschlag] in " + path + " nicht gefunden wurde!\n\n");
  // Nothing is compared here: the call only has to return although there is no precipitation input
  // to work on.
  c->CorrectPrecipitation();
}

TEST_F(PrecipitationCorrection, SectionErrors_MissingValueIs17_MissingFileIs28) {
  // The section ends after the rain constant, so the rain slope is the first value not found.
  buildInputs(stationInputs(), "[precipitation_correction]\n1 do_it\n0.0 threshold\n1.05 rain constant\n");
  int err = 0;
  correction(err);
  EXPECT_EQ(err, 17);
  // The inputs are already built, so only the correction's constructor meets the absent file.
  path = dir.file("absent.$$$");
  out.str("");
  correction(err);
  EXPECT_EQ(err, 28);
  EXPECT_NE(out.str().find("Fehler beim Oeffnen " + path + "\n"), std::string::npos);
}

// Regression precipitation: one record of bands a + b z per region.
class RegressionCorrection : public PrecipitationCorrection {
protected:
  // a1 b1 h1 a2 b2 h2 a3 b3 of the record of 1 January 2001.
  std::string regressionFile(const std::string& bands) {
    const std::string file = dir.file("regression.txt");
    // Both days carry the same bands, so a difference between their results can come only from the
    // other inputs.
    writeFile(file, "jr mo dd hh a1 b1 h1 a2 b2 h2 a3 b3 c0 cx cy\n2001 1 1 24 " + bands +
                        " -10000 0 0\n2001 1 2 24 " + bands + " -10000 0 0\n");
    return file;
  }

  void buildRegression(const std::string& bands, std::vector<Section> more = {}) {
    Section p = input("precipitation", "2", meteoData("daily_precipitation.txt"));
    p.regressionFiles = {regressionFile(bands)};
    // Precipitation goes in front of the further inputs, as in stationInputs.
    more.insert(more.begin(), p);
    buildInputs(more, correctionSection());
  }

  RegressionParameters bands() {
    RegressionParameters r;
    named("precipitation").GetRegressionParameters(1, r.h1, r.h2, r.a, r.b);
    return r;
  }
};

// Band 2 becomes 1.05 + 0.0021 z and band 3 becomes 3.15 + 0.00105 z, which meet at (1.05 - 3.15)
// / (0.00105 - 0.0021) = 2000 m, not at the 1000 m of the file. In the second case band 3 keeps 3
// + 0.001 z and the meeting lies near 1773 m.
TEST_F(RegressionCorrection, LowestBandAtZero_BandsTwoAndThreeRefitted_H2MovesToTheirMeeting) {
  struct Case {
    float maxElevation;
    float a3, b3, h2;
  } cases[] = {
      // Rain everywhere (no temperature input), calm: every sample times 1.05.
      {3000.0f, 3.15f, 0.00105f, 2000.0f},
      // The basin is not higher than h2: band 3 stays, h2 still moves to the meeting.
      {800.0f, 3.0f, 0.001f, (1.05f - 3.0f) / (0.001f - 0.0021f)},
  };
  for (const Case& k : cases) {
    resetBasin();
    buildRegression("1.5 -0.006 0 1 0.002 1000 3 0.001");
    auto c = correctionOk();
    EXPECT_EQ(c->correctedStationCount, 1);
    // The highest elevation is the upper end of band 3 and has to be set before the correction:
    // with 800 m the range from h2 = 1000 m is empty.
    c->SetMaxElevation(k.maxElevation);
    c->CorrectPrecipitation();
    const RegressionParameters r = bands();
    EXPECT_FLOAT_EQ(r.a[1], 1.5f) << "band 1 is not used below h1 = 0";
    EXPECT_NEAR(r.a[2], 1.05f, 1e-5);
    EXPECT_NEAR(r.b[2], 0.0021f, 1e-8);
    EXPECT_NEAR(r.a[3], k.a3, 1e-5);
    EXPECT_NEAR(r.b[3], k.b3, 1e-8);
    EXPECT_NEAR(r.h2, k.h2, 0.05f);
    EXPECT_FLOAT_EQ(r.h1, 0.0f);
    // The same record again starts from its uncorrected bands.
    c->CorrectPrecipitation();
    const RegressionParameters again = bands();
    // Exact equality again: starting from the corrected band would give 1.05 * 1.05 = 1.1025.
    EXPECT_EQ(again.a[2], r.a[2]);
    EXPECT_EQ(again.h2, r.h2);
  }
}

TEST_F(RegressionCorrection, EmptyElevationRanges_AreSkippedInsteadOfLoopingOrDividingByZero) {
  struct Case {
    const char* what;
    const char* bands;
  } cases[] = {
      {"h1 and h2 zero", "1.5 -0.006 0 1 0.002 0 3 0.001"},
      {"h1 equal to h2", "1.5 0.003 500 1 0.002 500 3 0.001"},
      {"h2 below zero", "1.5 0.003 0 1 0.002 -50 3 0.001"},
  };
  for (const Case& k : cases) {
    resetBasin();
    buildRegression(k.bands);
    auto c = correctionOk();
    c->SetMaxElevation(3000.0f);
    c->CorrectPrecipitation();
    const RegressionParameters r = bands();
    // A least-squares fit over a range of no length divides by zero and would leave NaN or
    // infinity in the bands.
    for (int i = 1; i <= 3; ++i) {
      EXPECT_TRUE(std::isfinite(r.a[i])) << k.what << " a" << i;
      EXPECT_TRUE(std::isfinite(r.b[i])) << k.what << " b" << i;
    }
    EXPECT_TRUE(std::isfinite(r.h2)) << k.what;
    // The maximum of 3000 m lies above h2 in each case, so band 3 has a range to sample and its
    // slope becomes 0.001 * 1.05.
    EXPECT_NEAR(r.b[3], 0.00105f, 1e-7) << k.what << ": band 3 is still refitted";
  }
}

TEST_F(RegressionCorrection, FiftyTemperatureStations_SampleIntoAScratchLongEnoughForThem) {
  // One precipitation value per region, fifty temperature stations: each
  // point interpolation of the temperature writes fifty weights.
  std::string head = "fifty stations\nYY MM DD HH";
  std::string xs = "YY MM DD HH", ys = "YY MM DD HH", labels = "YY MM DD HH", row1 = "2001 1 1 24",
              row2 = "2001 1 2 24";
  for (int i = 1; i <= 50; ++i) {
    head += " " + std::to_string(400 + 10 * i);
    xs += " " + std::to_string(4500000 + 100 * i);
    ys += " " + std::to_string(5600000 + 37 * i);
    labels += " s" + std::to_string(i);
    // Day 1 alternates 4 and -3 degC, on both sides of the threshold 0, so the factor can change
    // from sample to sample; that day is checked only for finite results.
    row1 += i % 2 == 0 ? " 4" : " -3";
    row2 += " 5";
  }
  const std::string file = dir.file("t50.txt");
  writeFile(file, head + "\n" + xs + "\n" + ys + "\n" + labels + "\n" + row1 + "\n" + row2 + "\n");
  buildRegression("1.5 -0.006 0 1 0.002 1000 3 0.001", {input("temperature", "1", file)});
  auto c = correctionOk();
  c->SetMaxElevation(3000.0f);
  c->CorrectPrecipitation();
  const RegressionParameters r = bands();
  EXPECT_TRUE(std::isfinite(r.a[2]) && std::isfinite(r.b[2]) && std::isfinite(r.h2));
  // Day 2: 5 degC at every station, rain at 1.05 everywhere.
  nextRecord();
  c->CorrectPrecipitation();
  // With one factor everywhere the bands are known again: 1 * 1.05 for a2 and 0.001 * 1.05 for b3.
  EXPECT_NEAR(bands().a[2], 1.05f, 1e-5);
  EXPECT_NEAR(bands().b[3], 0.00105f, 1e-8);
}

}  // namespace
}  // namespace tarnu
