// Station tables: head, start-date search, row checks and the buffered rows.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "meteo/station_files.h"
#include "meteo_test_support.h"

namespace tarnu {
namespace {
struct ExpectedRow {
  ModelDate date;
  std::vector<double> values;
  std::int16_t allEqual;
};

struct StationFileCase {
  const char* file;
  int additionalColumns;
  std::vector<double> altitude, x, y;
  ModelDate start;
  std::vector<ExpectedRow> rows;  // the start row first, then the rows of the run
  ModelDate lastDate;             // the date once the data have ended
};

// Years below 100 are 1900 + year (0 1 1 too), values outside +-9999 become
// -10000, "0 0 0" ends the data (the faulty row after it is never read), the
// first of two start rows wins and later rows come in file order.
const StationFileCase kStationCases[] = {
    {"stations_plain.txt",
     0,
     {500, 600, 700},
     {4500000, 4501000, 4502000},
     {5600000, 5601000, 5602000},
     {23, 31, 12, 1999},
     {{{23, 31, 12, 1999}, {1.5, 2.5, 3.5}, 0},
      {{24, 31, 12, 1999}, {-2.0, -10000, 4.0}, 0},
      {{1, 1, 1, 1900}, {5, 5, 5}, 1},
      {{2, 1, 1, 2000}, {7, -10000, 7}, 1},
      {{3, 1, 1, 2000}, {-10000, -10000, -10000}, 1}},
     {3, 1, 1, 2000}},
    {"stations_addcol.txt",
     1,
     {600, 700},
     {4500000, 4501000},
     {5600000, 5601000},
     {0, 1, 5, 2001},
     {{{0, 1, 5, 2001}, {1, 2}, 0},
      {{1, 1, 5, 2001}, {3, 4}, 0},
      {{0, 1, 5, 2001}, {8, 9}, 0},
      {{2, 1, 5, 2001}, {5, 6}, 0}},
     {2, 1, 5, 2001}},
};

TEST(StationFile, ReadsHeadStartRowAndRowsUntilTheDataEnd) {
  for (const auto& c : kStationCases) {
    SCOPED_TRACE(c.file);
    std::ostringstream out;
    StationFileReader r(out, "temperature", meteoData(c.file), c.additionalColumns, 9999.0f);
    r.ReadStationDescription();
    ASSERT_EQ(r.stationCount, static_cast<int>(c.altitude.size()));
    for (int i = 1; i <= r.stationCount; ++i) {
      EXPECT_EQ(r.stationAltitude[i], c.altitude[i - 1]);
      EXPECT_EQ(r.stationX[i], c.x[i - 1]);
      EXPECT_EQ(r.stationY[i], c.y[i - 1]);
      EXPECT_EQ(r.stationValues[i], -10000.0);
    }
    r.FindStationStartDate(c.start);
    std::int16_t endOfData = 0;
    for (std::size_t step = 0; step < c.rows.size(); ++step) {
      SCOPED_TRACE(step);
      if (step > 0) r.NextStationRow(kFarEndTimeCode, endOfData);
      ASSERT_EQ(endOfData, 0);
      EXPECT_EQ(r.fileDate, c.rows[step].date);
      EXPECT_EQ(r.allValuesEqual, c.rows[step].allEqual);
      for (int i = 1; i <= r.stationCount; ++i) EXPECT_EQ(r.stationValues[i], c.rows[step].values[i - 1]);
    }
    r.NextStationRow(kFarEndTimeCode, endOfData);
    EXPECT_EQ(endOfData, 1);
    EXPECT_EQ(r.fileDate, c.lastDate);
    r.NextStationRow(kFarEndTimeCode, endOfData);
    EXPECT_EQ(r.fileDate, c.lastDate);
  }
}

TEST(StationFile, ARowReadAtTheStartEqualsTheSameRowReachedLater) {
  // Rows hold 32-bit values: a run begun on a row takes the bits and the
  // all-equal flag that a run begun earlier takes there.
  const std::string file = meteoData("stations_decimals.txt");
  const ModelDate dates[] = {{24, 6, 5, 2014}, {1, 7, 5, 2014}, {2, 7, 5, 2014}, {3, 7, 5, 2014}, {4, 7, 5, 2014}};
  const std::int16_t allEqual[] = {0, 0, 1, 1, 0};
  const double firstValue[] = {static_cast<double>(1.3f), static_cast<double>(0.1f), static_cast<double>(0.7f),
                               static_cast<double>(0.3f), static_cast<double>(5.55f)};
  std::ostringstream out;
  StationFileReader whole(out, "temperature", file, 0, 9999.0f);
  whole.ReadStationDescription();
  whole.FindStationStartDate(dates[0]);
  for (std::size_t d = 0; d < std::size(dates); ++d) {
    SCOPED_TRACE(d);
    std::int16_t endOfData = 0;
    if (d > 0) whole.NextStationRow(kFarEndTimeCode, endOfData);
    ASSERT_EQ(endOfData, 0);
    StationFileReader begun(out, "temperature", file, 0, 9999.0f);
    begun.ReadStationDescription();
    begun.FindStationStartDate(dates[d]);
    ASSERT_EQ(begun.fileDate, whole.fileDate);
    EXPECT_EQ(begun.stationValues[1], firstValue[d]);
    for (int i = 1; i <= begun.stationCount; ++i)
      EXPECT_EQ(std::bit_cast<std::uint64_t>(begun.stationValues[i]), std::bit_cast<std::uint64_t>(whole.stationValues[i]))
          << "station " << i;
    EXPECT_EQ(begun.allValuesEqual, allEqual[d]);
    EXPECT_EQ(whole.allValuesEqual, allEqual[d]);
  }
}

TEST(StationFile, MessagesOfDescriptionAndSearch) {
  std::ostringstream out;
  const std::string file = meteoData("stations_plain.txt");
  StationFileReader r(out, "temperature", file, 0, 9999.0f);
  r.ReadStationDescription();
  r.FindStationStartDate({24, 31, 12, 1999});
  // The start row holds 99999 for station 2: beyond the bound, said once.
  EXPECT_EQ(out.str(), "reading station description for temperature from " + file +
                           " ... (3) Stationen \nlooking for starting date 31.12.1999 for "
                           "temperature in " + file + "\n\nwarning: station file " + file +
                           ", station 2: values beyond the no-data bound 9999 are taken as missing, the first in "
                           "line 7 (99999); if they are real, raise the nodata value of temperature\n\n");
}

// The values of three stations in the start row and the two rows after it.
void expectThreeRows(StationFileReader& r, const double (&rows)[3][3]) {
  std::int16_t endOfData = 0;
  for (int step = 0; step < 3; ++step) {
    SCOPED_TRACE(step);
    if (step > 0) r.NextStationRow(kFarEndTimeCode, endOfData);
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(r.stationValues[i], rows[step][i - 1]) << "station " << i;
  }
}

// The no-data value itself, of either sign, is a gap as its name says; a value
// beyond it is missing too but said, once per station, with its first line.
TEST(StationFile, TheNoDataValueIsAGap_ValuesBeyondItAreMissingAndSaidOncePerStation) {
  ScratchDir dir("stations_bound");
  const std::string file = dir.file("s.txt");
  writeFile(file,
            "title\nYY MM DD HH 500 600 700\nYY MM DD HH 1 2 3\nYY MM DD HH 1 2 3\nYY MM DD HH A B C\n"
            "2000 1 1 0 9999 -9999 9998.9\n"
            "2000 1 1 1 10000 -10000.5 -9998.9\n"
            "2000 1 1 2 12000 5 nan\n");
  std::ostringstream out;
  StationFileReader r(out, "global_radiation", file, 0, 9999.0f);
  r.ReadStationDescription();
  r.FindStationStartDate({0, 1, 1, 2000});
  const double gap = -10000.0;
  const double rows[3][3] = {{gap, gap, 9998.9f}, {gap, gap, -9998.9f}, {gap, 5, gap}};
  expectThreeRows(r, rows);
  const std::string said = out.str();
  const auto noteOf = [&](int station, const char* line) {
    return "warning: station file " + file + ", station " + std::to_string(station) +
           ": values beyond the no-data bound 9999 are taken as missing, the first in line " + line;
  };
  EXPECT_NE(said.find(noteOf(1, "7 (10000)")), std::string::npos) << said;
  EXPECT_NE(said.find(noteOf(2, "7 (-10000.5)")), std::string::npos) << said;
  EXPECT_NE(said.find(noteOf(3, "8 (nan)")), std::string::npos) << said;
  EXPECT_EQ(said.find("line 6"), std::string::npos) << said;  // 9999 and -9999 are gaps, not faults
  EXPECT_EQ(said.find("station 1", said.find("station 1") + 1), std::string::npos) << said;  // once
}

TEST(StationFile, AbsentStartDate_Gives51) {
  std::ostringstream out;
  const std::string file = meteoData("stations_plain.txt");
  StationFileReader r(out, "temperature", file, 0, 9999.0f);
  r.ReadStationDescription();
  out.str("");
  EXPECT_EQ(thrownCode([&] { r.FindStationStartDate({0, 1, 1, 1980}); }), 51);
  EXPECT_NE(out.str().find("\nfile " + file + " dosnt contain date 1.1.1980, hour 0(feof)!\n"),
            std::string::npos)
      << out.str();
}

TEST(StationFile, MissingFile_Gives49) {
  std::ostringstream out;
  StationFileReader r(out, "temperature", "/nonexistent/stations.txt", 0, 9999.0f);
  EXPECT_EQ(thrownCode([&] { r.ReadStationDescription(); }), 49);
  EXPECT_EQ(out.str(), "reading station description for temperature from /nonexistent/stations.txt"
                       " ...\nerror opening /nonexistent/stations.txt\n"
                       "reason: No such file or directory\n");
  EXPECT_EQ(thrownCode([&] { r.FindStationStartDate({0, 1, 1, 2000}); }), 49);
}

// The file with an additional column, standing on its start row.
StationFileReader addcolAtStart(std::ostream& out) {
  StationFileReader r(out, "precipitation", meteoData("stations_addcol.txt"), 1, 9999.0f);
  r.ReadStationDescription();
  r.FindStationStartDate({0, 1, 5, 2001});
  return r;
}

TEST(StationFile, EndDateRowIsTheLastOneUsed) {
  std::ostringstream out;
  StationFileReader r = addcolAtStart(out);
  std::int16_t endOfData = 0;
  const std::int64_t end = TimeCode(2001, 5, 1, 1);
  r.NextStationRow(end, endOfData);
  EXPECT_EQ(endOfData, 0);
  EXPECT_EQ(r.fileDate, (ModelDate{1, 1, 5, 2001}));
  r.NextStationRow(end, endOfData);
  EXPECT_EQ(endOfData, 1);
  EXPECT_EQ(r.fileDate, (ModelDate{1, 1, 5, 2001}));
  EXPECT_EQ(r.stationValues[1], 3.0);
}

TEST(StationFile, EndOfDataOfAnotherFileStopsThisOne) {
  std::ostringstream out;
  StationFileReader r = addcolAtStart(out);
  std::int16_t endOfData = 1;
  r.NextStationRow(kFarEndTimeCode, endOfData);
  EXPECT_EQ(r.fileDate, (ModelDate{0, 1, 5, 2001}));
  EXPECT_EQ(r.stationValues[1], 1.0);
}

// Head lines with surplus text or a leading blank: the count of stations and
// the altitudes come from the same words.
TEST(StationFile, HeadCountAndAltitudesAgree) {
  ScratchDir dir("stations_head");
  const std::string file = dir.file("s.txt");
  writeFile(file,
            "title\n  YY MM DD HH 500 600 names follow\nYY MM DD HH 1 n/a\n"
            "YY MM DD HH\n 3 4\nA B\n2000 1 1 0 1 2\n");
  std::ostringstream out;
  StationFileReader r(out, "t", file, 0, 9999.0f);
  r.ReadStationDescription();
  ASSERT_EQ(r.stationCount, 2);
  EXPECT_EQ(r.stationAltitude[1], 500);
  EXPECT_EQ(r.stationAltitude[2], 600);
  EXPECT_EQ(r.stationX[2], 0);  // a coordinate that is no number
  EXPECT_EQ(r.stationY[1], 3);  // lines 3 and 4 are one stream of words
  EXPECT_EQ(r.stationY[2], 4);

  writeFile(file, "title\nYY MM DD HH 500 600\nYY MM DD HH 1 2\n");
  std::ostringstream shortOut;
  StationFileReader cut(shortOut, "t", file, 0, 9999.0f);
  EXPECT_EQ(thrownCode([&] { cut.ReadStationDescription(); }), 55);
  EXPECT_NE(shortOut.str().find("\nerror in station file " + file + ", line 4: the head"),
            std::string::npos)
      << shortOut.str();
}

struct MalformedRowCase {
  const char* name;
  const char* row;
  const char* message;
  int codeAsStartRow;  // the search skips a row without a date, so it is not found
};

const MalformedRowCase kMalformedRows[] = {
    {"too few values", "2000 1 1 2 5.0 6.0\n", ", line 8: 2 values after the date and 0 additional"
                                               " columns, but the head describes 3 stations\n", 55},
    {"too many values", "2000 1 1 2 5.0 6.0 7.0 8.0\n",
     ", line 8: 4 values after the date and 0 additional columns, but the head describes 3 stations\n",
     55},
    {"text in a value", "2000 1 1 2 5.0 x 7.0\n", ", line 8: 1 values after", 55},
    {"no hour", "2000 1 1\n", ", line 8: year, month, day and hour cannot be read\n", 51},
};

// A row with a wrong count of values is reported with its file and line when
// its step comes, instead of shifting the rows after it.
TEST(StationFile, MalformedRow_StopsWith55NamingFileAndLine) {
  ScratchDir dir("stations_rows");
  const std::string head = "t\nYY MM DD HH 1 2 3\nYY MM DD HH 1 2 3\nYY MM DD HH 1 2 3\nA B C\n";
  for (const auto& c : kMalformedRows) {
    SCOPED_TRACE(c.name);
    const std::string file = dir.file("s.txt");
    writeFile(file, head + "2000 1 1 0 1 2 3\n2000 1 1 1 1 2 3 # note\n" + c.row +
                        "2000 1 1 3 1 2 3\n");
    std::ostringstream out;
    StationFileReader r(out, "t", file, 0, 9999.0f);
    r.ReadStationDescription();
    r.FindStationStartDate({0, 1, 1, 2000});
    std::int16_t endOfData = 0;
    r.NextStationRow(kFarEndTimeCode, endOfData);
    EXPECT_EQ(r.fileDate.hour, 1);
    out.str("");
    EXPECT_EQ(thrownCode([&] { r.NextStationRow(kFarEndTimeCode, endOfData); }), 55);
    EXPECT_NE(out.str().find("\nerror in station file " + file + c.message), std::string::npos)
        << out.str();

    // The same row beyond the end of the model period is never used, never reported.
    StationFileReader early(out, "t", file, 0, 9999.0f);
    early.ReadStationDescription();
    early.FindStationStartDate({0, 1, 1, 2000});
    endOfData = 0;
    early.NextStationRow(TimeCode(2000, 1, 1, 1), endOfData);
    early.NextStationRow(TimeCode(2000, 1, 1, 1), endOfData);
    EXPECT_EQ(endOfData, 1);

    // As the start row it is reported by the search.
    StationFileReader start(out, "t", file, 0, 9999.0f);
    start.ReadStationDescription();
    EXPECT_EQ(thrownCode([&] { start.FindStationStartDate({2, 1, 1, 2000}); }), c.codeAsStartRow);
  }
}

// Reference: each data row taken on its own, as the file says.
std::vector<std::vector<double>> readLineByLine(const std::string& text, int n, float nodata) {
  std::istringstream in(text);
  std::string line;
  for (int i = 0; i < 5; ++i) std::getline(in, line);
  std::vector<std::vector<double>> rows;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::vector<double> row(4 + static_cast<std::size_t>(n));
    std::string w;
    for (std::size_t i = 0; i < row.size(); ++i) {
      words >> w;
      float v = std::strtof(w.c_str(), nullptr);
      if (i >= 4 && !(v >= -nodata && v <= nodata)) v = -nodata - 1;
      row[i] = v;
    }
    rows.push_back(row);
  }
  return rows;
}

TEST(StationFile, RowsAcrossBufferRefills_EqualALineByLineReading) {
  const int n = 100;
  const int rowCount = 2000;
  ASSERT_LT(stationBufferCapacity(n) * 3, rowCount);
  std::ostringstream text;
  text << "many stations\n";
  for (const char* label : {"YY MM DD HH", "YY MM DD HH", "YY MM DD HH"}) {
    text << label;
    for (int i = 1; i <= n; ++i) text << " " << 100 * i;
    text << "\n";
  }
  text << "names\n";
  for (int row = 0; row < rowCount; ++row) {
    const int day = row / 24 % 28 + 1;
    const int month = row / (24 * 28) % 12 + 1;
    text << 2010 << " " << month << " " << day << " " << row % 24;
    for (int i = 1; i <= n; ++i) {
      const int v = (row * 37 + i * 11) % 2100 - 1000;
      text << (i % 2 == 0 ? "\t" : " ") << (v > 950 ? 10000.5 : v / 8.0);
    }
    text << "\n";
  }
  ScratchDir dir("stations_refill");
  const std::string file = dir.file("many.txt");
  writeFile(file, text.str());
  const auto expected = readLineByLine(text.str(), n, 9999.0f);

  // The time loop looks ahead once per step (peek): that must not change the rows read.
  for (const bool peek : {false, true}) {
    SCOPED_TRACE(peek ? "with look-ahead" : "without look-ahead");
    std::ostringstream out;
    StationFileReader r(out, "t", file, 0, 9999.0f);
    r.ReadStationDescription();
    ASSERT_EQ(r.stationCount, n);
    EXPECT_EQ(r.bufferCapacity(), 0);
    const std::size_t first = 37;
    const auto& s = expected[first];
    r.FindStationStartDate({static_cast<std::int64_t>(s[3]), static_cast<std::int64_t>(s[2]),
                            static_cast<std::int64_t>(s[1]), static_cast<std::int64_t>(s[0])});
    std::int16_t endOfData = 0;
    for (std::size_t row = first; row < expected.size(); ++row) {
      if (row > first) r.NextStationRow(kFarEndTimeCode, endOfData);
      ASSERT_EQ(endOfData, 0) << row;
      const auto& e = expected[row];
      ASSERT_EQ(r.fileDate, (ModelDate{static_cast<std::int64_t>(e[3]), static_cast<std::int64_t>(e[2]),
                                       static_cast<std::int64_t>(e[1]), static_cast<std::int64_t>(e[0])}))
          << row;
      for (int i = 1; i <= n; ++i) ASSERT_EQ(r.stationValues[i], e[3 + static_cast<std::size_t>(i)]) << row;
      if (peek) {
        ASSERT_EQ(r.HasFollowingRow(), row + 1 < expected.size()) << row;
        ASSERT_EQ(r.HasFollowingRow(), row + 1 < expected.size()) << row;  // asking twice changes nothing
      }
    }
    if (!peek) {  // the last look-ahead finds the buffer used up
      EXPECT_EQ(r.bufferCapacity(), (rowCount - 1 - static_cast<int>(first)) % stationBufferCapacity(n));
    }
    r.NextStationRow(kFarEndTimeCode, endOfData);
    EXPECT_EQ(endOfData, 1);
    r.NextStationRow(kFarEndTimeCode, endOfData);  // stays at the end
    EXPECT_EQ(endOfData, 1);
  }
}

TEST(StationFile, BufferCapacityFollowsTheStationCount) {
  EXPECT_EQ(stationBufferCapacity(1), 262143 / 40);
  EXPECT_EQ(stationBufferCapacity(100), 601);
  EXPECT_EQ(stationBufferCapacity(70000), 1);
}

}  // namespace
}  // namespace tarnu

namespace tarnu {
namespace {

// A value inside the no-data bound but outside the quantity's range, times the
// scaling factor, is missing too, said once per station; gaps are not said.
TEST(StationFile, ValuesOutsideTheQuantityAreMissingAndSaidOncePerStation) {
  ScratchDir dir("stations_quantity");
  const std::string file = dir.file("s.txt");
  writeFile(file,
            "title\nYY MM DD HH 500 600 700\nYY MM DD HH 1 2 3\nYY MM DD HH 1 2 3\nYY MM DD HH A B C\n"
            "2000 1 1 0 -500 0 9999\n"
            "2000 1 1 1 -0.5 12 -9999\n"
            "2000 1 1 2 3 -1e-3 40\n");
  std::ostringstream out;
  StationFileReader r(out, "global_radiation", file, 0, 9999.0f);
  // Radiation of 0 or more, from tenths of Wh/m2 in the file.
  r.SetQuantityRange(Bounds::nonNegative(), 0.1f);
  r.ReadStationDescription();
  r.FindStationStartDate({0, 1, 1, 2000});
  const double gap = -10000.0;
  const double rows[3][3] = {{gap, 0, gap}, {gap, 12, gap}, {3, gap, 40}};
  expectThreeRows(r, rows);
  const std::string said = out.str();
  const auto noteOf = [&](int station, const char* line) {
    return "\nwarning: station file " + file + ", station " + std::to_string(station) +
           ": values outside the range of global_radiation (a number of 0 or more after the scaling factor 0.1) "
           "are taken as missing, the first in line " + line + "\n";
  };
  EXPECT_NE(said.find(noteOf(1, "6 (-500)")), std::string::npos) << said;
  EXPECT_NE(said.find(noteOf(2, "8 (-0.001)")), std::string::npos) << said;
  EXPECT_EQ(said.find("station 1", said.find("station 1") + 1), std::string::npos) << said;  // once
  EXPECT_EQ(said.find("station 3"), std::string::npos) << said;  // 9999 and -9999 are gaps
}

}  // namespace
}  // namespace tarnu
