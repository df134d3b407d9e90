// Meteorological inputs: construction on the start date, the dates of the
// time loop, the end of the data and the date test between inputs.
#include <gtest/gtest.h>

#include <cmath>

#include "test_meteoint_fixture.h"

namespace tarnu::test {
namespace {

using MeteoInput = MeteoBasin;

// Sets three fields and leaves the rest at the Section defaults, so the method stays inverse
// distance (1). The name has to equal the one later given to build(), because the constructor
// looks up the bracketed section by it.
Section precipitation(const std::string& file) {
  Section s;
  s.name = "precipitation";
  s.stationLines = {meteoData(file)};
  s.resultGrid = "precipitation.grd";
  return s;
}

TEST_F(MeteoInput, Construct_StandsOnTheStartRowAndRegistersItsResultGrid) {
  auto input = buildOk({Section{}}, "temperature", {24, 2, 1, 2001});
  ASSERT_TRUE(input);
  // ModelDate lists hour, day, month, year, so this is 2 January 2001, 24 h. The start date is not
  // the default of the fixture, which shows that construction moves forward to the matching row.
  EXPECT_EQ(input->currentDate, (ModelDate{24, 2, 1, 2001}));
  const StationFileReader& file = *input->stationFiles[0];
  EXPECT_EQ(file.stationCount, 3);
  EXPECT_EQ(file.stationValues[1], 4.0);
  EXPECT_EQ(file.stationValues[3], 6.0);
  // The result grid is in the pool under the variable's name, filled with no-data.
  const int entry = pool.indexOf("temperature");
  // SetUp fills entries 1 to 5 and build() passes the first free entry, so the result lands in 6.
  // A grid added to SetUp shifts this number and those in the other tests of the fixture.
  ASSERT_EQ(entry, 6);
  EXPECT_EQ(pool[entry].fileName, "temperature.grd");
  EXPECT_EQ((*pool[entry].grid)[2][3], kNodata);
  // Spacing of the kernels: the first station has its right neighbour 1000 m away, the third
  // one diagonally (a diagonal counts as horizontal); only the first has one above.
  EXPECT_DOUBLE_EQ(input->avgHorizontalSpacing, (1000.0 + std::sqrt(2.0) * 1000.0) / 2.0);
  EXPECT_EQ(input->avgVerticalSpacing, 1000.0);
  EXPECT_EQ(input->idwWeightMode, 2000);
  // With slope 0 and ratio 1 no rotated copy is made: the pointer refers to the reader's own
  // coordinate array and is valid only as long as that reader lives.
  EXPECT_EQ(input->rotatedStationX[0], file.stationX.data());
}

TEST_F(MeteoInput, TimeLoop_RunsOnTheFirstInputsDatesUpToTheEndDateRow) {
  // Both sections share one control file, and each build picks its own by name.
  const std::string path = controlFile({Section{}, precipitation("daily_precipitation.txt")});
  int err = 0;
  auto temperature = build(path, "temperature", err);
  ASSERT_EQ(err, 0) << out.str();
  auto precip = build(path, "precipitation", err);
  ASSERT_EQ(err, 0) << out.str();
  // The temperature input already holds entry 6, so the second input gets the next one.
  EXPECT_EQ(pool.indexOf("precipitation"), 7);

  std::vector<double> seen;
  std::vector<ModelDate> dates;
  std::vector<meteointerpol*> inputs = {temperature.get(), precip.get()};
  // The loop of runInputs is written out here so that the precipitation value can be recorded
  // before each step. All inputs are interpolated before any of them reads on, since the date of
  // the first input must still match the current row of the others.
  for (bool atEnd = false; !atEnd;) {
    ModelDate d;
    inputs[0]->GetCurrentDate(d);
    dates.push_back(d);
    seen.push_back(precip->stationFiles[0]->stationValues[3]);
    for (auto* m : inputs) m->InterpolateTimeStep(d.hour, d.day, d.month, d.year);
    for (auto* m : inputs) m->ReadNextRecord();
    // The loop goes on until both inputs have ended; one input ending alone does not stop it.
    atEnd = temperature->IsEndOfData() && precip->IsEndOfData();
  }
  // The end date is day 4: its row is the last one used, day 5 never is.
  const std::vector<ModelDate> expected = {{24, 1, 1, 2001}, {24, 2, 1, 2001}, {24, 3, 1, 2001}, {24, 4, 1, 2001}};
  EXPECT_EQ(dates, expected);
  EXPECT_EQ(seen, (std::vector<double>{0.0, 3.0, 1.0, 6.0}));
  EXPECT_EQ(temperature->stationFiles[0]->stationValues[1], 10.0);
  // Day, month and hour appear without leading zeros in the progress line.
  EXPECT_NE(out.str().find("         temperature 3.1.2001 24. h \n"), std::string::npos) << out.str();
}

TEST_F(MeteoInput, TimeLoop_AnOnlyInputThatEndsEarlyEndsTheRunAfterItsLastRow) {
  // The end date lies far behind the last row, so here the file and not the end date ends the
  // data.
  auto input = buildOk({precipitation("daily_precipitation_short.txt")}, "precipitation", {24, 1, 1, 2001},
                       {24, 31, 1, 2001});
  ASSERT_TRUE(input);
  std::vector<ModelDate> dates;
  // Code 0 stands for a run without an error: running out of rows is a normal end when no other
  // input goes on.
  EXPECT_EQ(thrownCode([&] { dates = runInputs({input.get()}); }), 0);
  const std::vector<ModelDate> expected = {{24, 1, 1, 2001}, {24, 2, 1, 2001}, {24, 3, 1, 2001}};
  EXPECT_EQ(dates, expected);
  EXPECT_TRUE(input->IsEndOfData());
  // The read that meets the end leaves the date on the last row and does not advance it.
  EXPECT_EQ(input->currentDate, (ModelDate{24, 3, 1, 2001}));
}

// Both files contain the start date, so both constructions succeed and the error can only come
// from a later step, when the date of the first input no longer equals the one of precipitation.
TEST_F(MeteoInput, TimeLoop_InputOnAnotherDateStopsTheRunWith52) {
  struct Case {
    const char* file;
    const char* why;
  } cases[] = {
      {"daily_precipitation_gap.txt", "its second row is one day ahead"},
      {"daily_precipitation_short.txt", "it ends while the first input goes on"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    resetBasin();
    const std::string path = controlFile({Section{}, precipitation(c.file)});
    int err = 0;
    // build() resets err on entry, so the code of this call is lost after the next one; the
    // pointers checked below tell whether both constructions worked.
    auto temperature = build(path, "temperature", err, {24, 1, 1, 2001}, {24, 5, 1, 2001});
    auto precip = build(path, "precipitation", err, {24, 1, 1, 2001}, {24, 5, 1, 2001});
    ASSERT_TRUE(temperature && precip) << out.str();
    EXPECT_EQ(thrownCode([&] { runInputs({temperature.get(), precip.get()}); }), kErrInputDates);
    EXPECT_NE(out.str().find("\nerror in date columns of precipitation\n\nfirst Meteo data set (this is the "
                             "set from which data is get:\n"),
              std::string::npos)
        << out.str();
  }
  // The console is cleared at the start of each case, so it still holds the output of the short
  // file here. Temperature has moved on to day 4 while the ended precipitation input keeps day 3,
  // and the message shows both dates.
  EXPECT_NE(out.str().find("get:\n4.1.2001 24. h\n\nbut in precipitation:\n3.1.2001 24. h\n\n---"),
            std::string::npos)
      << out.str();
}

TEST_F(MeteoInput, SetEndToCurrentDate_EndsTheDataAtTheNextRecord) {
  auto input = buildOk({Section{}}, "temperature", {24, 1, 1, 2001}, {24, 5, 1, 2001});
  ASSERT_TRUE(input);
  input->ReadNextRecord();
  input->SetEndToCurrentDate();
  // TimeCode takes year, month, day, hour, the reverse order of ModelDate. One read after the
  // start on day 1 puts the input on day 2, which becomes the end.
  EXPECT_EQ(input->endTimeCode, TimeCode(2001, 1, 2, 24));
  // The current row is still to be used: the end is reported only after the next read, so the step
  // of day 2 can run before the loop stops.
  EXPECT_FALSE(input->IsEndOfData());
  input->ReadNextRecord();
  EXPECT_TRUE(input->IsEndOfData());
  EXPECT_EQ(input->currentDate, (ModelDate{24, 2, 1, 2001}));
}

TEST_F(MeteoInput, RegressionAndGridListInputsTakeTheirDatesFromTheirFiles) {
  Section regression;
  regression.method = "2";
  auto r = buildOk({regression}, "temperature", {0, 1, 1, 1995}, {1, 1, 1, 1995});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->currentDate, (ModelDate{0, 1, 1, 1995}));
  // Region files are counted from 1, so the single file of the section is entry 1.
  EXPECT_EQ(r->regressionFiles[1]->parameters.a1, 1.5f);
  EXPECT_TRUE(r->stationFiles.empty()) << "method 2 never opens its station file";
  r->ReadNextRecord();
  // The dates advance with the records of the regression file, as no station file is open to
  // supply them.
  EXPECT_EQ(r->currentDate, (ModelDate{1, 1, 1, 1995}));
  EXPECT_EQ(r->regressionFiles[1]->parameters.a1, 1.25f);
  r->ReadNextRecord();
  EXPECT_TRUE(r->IsEndOfData());
  r->ReleaseMemory();

  Section grids;
  grids.name = "wind_speed";
  grids.method = "9";
  // The option behind the file name is split off and ends up in additionalColumns[0].
  grids.stationLines = {meteoData("gridlist.txt") + " AdditionalColumns=1"};
  grids.resultGrid = "wind.grd";
  auto g = buildOk({grids}, "wind_speed", {23, 31, 12, 1999}, {1, 1, 1, 2000});
  ASSERT_TRUE(g);
  EXPECT_EQ(g->additionalColumns[0], 1);
  EXPECT_EQ(g->currentDate, (ModelDate{23, 31, 12, 1999}));
  EXPECT_EQ(g->gridList->gridFileName, "grids/t_1999123123.asc");
  g->ReadNextRecord();
  // The hour after 23 is hour 24 of the same day, not hour 0 of 1 January 2000. This is why the
  // end date {1, 1, 1, 2000} is not reached yet.
  EXPECT_EQ(g->currentDate, (ModelDate{24, 31, 12, 1999}));
}

}  // namespace
}  // namespace tarnu::test

namespace tarnu::test {
namespace {

TEST(StationSpacing, NeighboursToTheRightAndAboveAreAveraged) {
  struct Case {
    const char* what;
    std::vector<double> x, y;  // 1-based: entry 0 unused
    // -9999 means that no station has a neighbour in that direction.
    double horizontal, vertical;
  } cases[] = {
      {"a row of three 500 m apart", {0, 0, 500, 1000}, {0, 0, 0, 0}, 500.0, -9999.0},
      {"a column of two", {0, 0, 0}, {0, 0, 800}, -9999.0, 800.0},
      {"a single station", {0, 7}, {0, 7}, -9999.0, -9999.0},
      {"a square of 1000 m", {0, 0, 1000, 0, 1000}, {0, 0, 0, 1000, 1000}, 1000.0, 1000.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Entry 0 is a filler, so the station count is one less than the vector size. In the row of
    // three, the first station has others at 500 m and 1000 m to its right; only the nearer one
    // counts, otherwise the mean would exceed 500. The same holds in the square, where the
    // diagonal of 1414 m must not enter.
    const StationSpacing s = averageStationSpacing(c.x.data(), c.y.data(), static_cast<int>(c.x.size()) - 1);
    EXPECT_DOUBLE_EQ(s.horizontal, c.horizontal);
    EXPECT_DOUBLE_EQ(s.vertical, c.vertical);
  }
}

}  // namespace
}  // namespace tarnu::test
