// The settings object: its stages, the model-wide sections and the hand-over.
#include <gtest/gtest.h>

#include "control/defltuzr.h"
#include "settings_reader.h"

namespace tarnu {
namespace {

using test::ControlSections;
using test::SettingsReader;

TEST(ReadControlFileStep, RunsTwentyFourStagesThenHandsTheSettingsOver) {
  ControlSections c;
  c.body("[output_interval]") = "24   console\n1    warnings\n1    m3/s\n90   min_to_int_end\n";
  SettingsReader r(c.text());
  ASSERT_EQ(r.err, 0);
  int calls = 0;
  bool done = false;
  // The cap of 30 calls ends the loop if done is never set, so a stuck reader fails the count
  // check below instead of hanging the test run.
  while (!done && calls < 30) {
    r.ini->ReadControlFileStep(done);
    ++calls;
  }
  EXPECT_EQ(calls, kReadingStageCount);
  EXPECT_EQ(r.ini->controlFile, nullptr);  // the copy is closed again
  // The getter gives 1 although the section asks for 24. The 24 arrives in the handed-over
  // consoleInterval, so the two values are not interchangeable. In the same way the hour shift of
  // 1.5 is not the timeShift of 1.0 handed over.
  EXPECT_EQ(r.ini->GetConsoleInterval(), 1);
  EXPECT_FLOAT_EQ(r.ini->GetHourShift(), 1.5f);
  EXPECT_EQ(r.ini->endTimeCode, TimeCode(1999, 12, 31, 23));

  ModelSettings s;
  r.ini->GetSettings(s);
  EXPECT_EQ(s.controlFileCopyPath, r.dir.file("basin.$$$"));
  EXPECT_EQ(s.consoleInterval, 24);
  EXPECT_EQ(s.interpolationWarnings, 1);
  EXPECT_EQ(s.dischargeOutputUnit, 1);
  EXPECT_FLOAT_EQ(s.min_to_int_end, 90.0f);
  EXPECT_EQ(s.meteoCount, 2);
  EXPECT_FLOAT_EQ(s.latitude, 51.0f);
  EXPECT_FLOAT_EQ(s.longitude, 13.5f);
  EXPECT_FLOAT_EQ(s.referenceMeridian, 15.0f);
  EXPECT_FLOAT_EQ(s.timeShift, 1.0f);
  // Names count from 1: element 0 is an empty filler, so the vector is one longer than meteoCount
  // (3 elements for 2 variables).
  EXPECT_EQ(s.meteoNames, (std::vector<std::string>{"", "temperature", "precipitation"}));
  EXPECT_EQ(s.outputListCount, 2);
  // Element 0 holds the number of codes and the codes follow from element 1: 2, then 3 and 7. A
  // loop over the codes has to start at 1.
  EXPECT_EQ(s.outputListCodes, (std::vector<int>{2, 3, 7}));
  // ModelDate lists hour, day, month, year, while TimeCode above takes year, month, day, hour.
  // Swapping the two orders still compiles.
  EXPECT_EQ(s.startDate, (ModelDate{0, 1, 1, 1995}));
  EXPECT_EQ(s.endDate, (ModelDate{23, 31, 12, 1999}));
  // The derived relative cell area, cell sizes and coordinates count as standard grids.
  EXPECT_EQ(s.standardGridCount, 5);
  // The land-use table of one class, its head holding the count and the table-wide days.
  ASSERT_NE(s.landuseTable, nullptr);
  EXPECT_EQ(s.landuseTable[0].GetCode(), 1);
  EXPECT_EQ(s.landuseTable[0].GetJDVegetationResetForBalance(), 1);
  EXPECT_EQ(s.landuseTable[0].GetJDVegetationWriteForBalance(), 365);
  EXPECT_EQ(s.landuseTable[1].GetName(), "grass");
  // Tables and grids of the stages not built yet are handed over as none.
  EXPECT_EQ(s.irrigationTable, nullptr);
  // The raster of the zone grid and its two zones, 3 and 7, in ascending order.
  EXPECT_EQ(s.ncols, 4);
  EXPECT_EQ(s.nrows, 3);
  EXPECT_FLOAT_EQ(s.xll, 1000.0f);
  EXPECT_FLOAT_EQ(s.yll, 2000.0f);
  EXPECT_FLOAT_EQ(s.cellSize, 100.0f);
  EXPECT_FLOAT_EQ(s.nodata, -9999.0f);
  ASSERT_NE(s.zoneTable, nullptr);
  // The count and the highest code are different things: two zones, but codes up to 7. The table
  // is indexed by rank from 1 to zoneCount, so entry 2 holds code 7; using a zone code as the
  // index would run past it.
  EXPECT_EQ(s.zoneCount, 2);
  EXPECT_EQ(s.maxZoneCode, 7);
  EXPECT_DOUBLE_EQ(s.zoneTable[1].code, 3.0);
  EXPECT_DOUBLE_EQ(s.zoneTable[2].code, 7.0);
  ASSERT_NE(s.validColumnRange, nullptr);
  // The ranges are indexed by row from 1, and both ends are columns that belong to the range. Of
  // the four columns, row 2 uses 1 to 4 and row 3 only 2 to 3.
  EXPECT_EQ(s.validColumnRange[2].first, 1);
  EXPECT_EQ(s.validColumnRange[2].last, 4);
  EXPECT_EQ(s.validColumnRange[3].first, 2);
  EXPECT_EQ(s.validColumnRange[3].last, 3);
  EXPECT_FLOAT_EQ(r.ini->GetMaxElevation(), 480.0f);
  // The names and the output list now belong to the receiver.
  EXPECT_TRUE(r.ini->settings.meteoNames.empty());
  EXPECT_TRUE(r.ini->settings.outputListCodes.empty());
  EXPECT_TRUE(r.ini->pathBuffer.empty());
  // Every stage whose readers are missing says so; the others run silently.
  for (const ReadingStageInfo& info : kReadingStages) {
    const std::string notice = "reading stage " + std::to_string(info.stage) + " (" + info.name + ")";
    // Comparing two truth values checks both directions at once: an unbuilt stage that stays
    // silent fails, and so does a built stage that prints the notice.
    EXPECT_EQ(r.console.str().find(notice) != std::string::npos, !info.built) << info.name;
  }
}

// The section holds the symbol $lat instead of a number. A latitude of 47.25 can only come from
// text in which the symbol was already replaced, which is the copy.
TEST(ReadControlFileStep, CopyIsReadNotTheControlFile) {
  ControlSections c;
  // A section is a header with a body. The $set line goes in as a header with an empty body, ahead
  // of the section that uses the symbol.
  c.sections.insert(c.sections.begin(), {"$set $lat = 47.25", ""});
  c.body("[coordinates]") = "$lat  latitude\n13.5\n15.0\n0.0\n";
  SettingsReader r(c.text());
  ASSERT_EQ(r.run(), 0) << r.console.str();
  EXPECT_FLOAT_EQ(r.ini->settings.latitude, 47.25f);
}

// Each round leaves out one section that the reader cannot do without and expects the same error
// code, a message naming that header, and a closed copy. The expected text runs the header, (EOF)
// and "not found!" together without blanks.
TEST(ReadControlFileStep, MissingSectionFailsWithSeventeenAndClosesTheCopy) {
  const char* headers[] = {"[output_interval]", "[output_list]", "[coordinates]", "[meteo_data_count]",
                           "[meteo_names]",     "[zone_grid]",   "[elevation_model]", "[standard_grids]",
                           "[model_time]",      "[radiation_correction]", "[variable_grids]"};
  // Taken before the first reader exists and compared after the last one is destroyed, so a file
  // left open by a failing run shows up in the total.
  const int before = test::openFileCount();
  for (const char* header : headers) {
    ControlSections c;
    c.drop(header);
    SettingsReader r(c.text());
    EXPECT_EQ(r.run(), kErrControlFile) << header;
    EXPECT_NE(r.console.str().find(std::string("error in control file, ") + header + "(EOF)not found!\n"),
              std::string::npos)
        << r.console.str();
    EXPECT_EQ(r.ini->controlFile, nullptr) << header;
  }
  EXPECT_EQ(test::openFileCount(), before);
}

// The announced count is far larger than the list, so the reader has to stop at what is really
// there and report it: 2 found of 2000000000. The end of the list is tried in both forms, the end
// of the file and the header of the next section, and both must give the same message.
TEST(ReadControlFileStep, OutputListCountBeyondTheCodesStopsWithWhatWasFound) {
  struct Case {
    const char* what;
    bool lastInFile;
  };
  const Case cases[] = {{"the file ends", true}, {"the next section follows", false}};
  for (const Case& k : cases) {
    ControlSections c;
    // Dropping the section and appending it again moves it to the end of the file; otherwise its
    // body is replaced in place and another section still follows.
    if (k.lastInFile) {
      c.drop("[output_list]");
      c.sections.emplace_back("[output_list]", "2000000000\n3\n7\n");
    } else {
      c.body("[output_list]") = "2000000000\n3\n7\n";
    }
    // The capture starts before the reader is built, so output from its construction counts too.
    // GoogleTest allows one stdout capture at a time, so each round must fetch its text before the
    // next one starts.
    testing::internal::CaptureStdout();
    SettingsReader r(c.text());
    const int code = r.run();
    const std::string diagnostic = testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, kErrControlFile) << k.what;
    // The count is the one fault: no second message that the codes were not found.
    EXPECT_NE(r.console.str().find("error in [output_list]: announced 2000000000 subbasin codes, found 2\n"),
              std::string::npos)
        << k.what << "\n"
        << r.console.str();
    EXPECT_EQ(r.console.str().find("not found!"), std::string::npos) << k.what << "\n" << r.console.str();
    // An unreadable count prints a diagnostic block on stdout. A count that was read but is too
    // high must not, so stdout has to stay empty here.
    EXPECT_EQ(diagnostic, "") << k.what;
    EXPECT_EQ(r.ini->controlFile, nullptr) << k.what;
  }
}

TEST(ReadControlFileStep, UnreadableValueNamesItsDescription) {
  struct Case {
    const char* header;
    const char* body;
    const char* description;
  };
  // Each body breaks off or turns unreadable at one value, and the description must be that of
  // this value. [coordinates] has three of its four numbers, so the time shift is named.
  // [model_time] reads start hour, day, month, year, then the same four for the end: with seven
  // numbers the end year is missing, and "last" in sixth place is the end day.
  const Case cases[] = {
      {"[output_interval]", "x\n", "output control"},
      {"[output_list]", "two\n", "number of subbasins in output list"},
      {"[coordinates]", "51.0\n13.5\n15.0\n", "time shift of data time to lokal time"},
      {"[meteo_data_count]", "\n", "number of meteorological variables"},
      {"[model_time]", "0\n1\n1\n95\n23\n31\n12\n", "end year in "},
      {"[model_time]", "0\n1\n1\n95\n23\nlast\n12\n99\n", "and day in "},
      {"[standard_grids]", "many\n", "Anzahl der Grids fuer "},
      {"[zone_grid]", "", " Name fuer "},
  };
  for (const Case& k : cases) {
    ControlSections c;
    // Last in the file, so a value read beyond the section finds the end of the file.
    c.drop(k.header);
    c.sections.emplace_back(k.header, k.body);
    SettingsReader r(c.text());
    EXPECT_EQ(r.run(), kErrControlFile) << k.header << " " << k.description;
    EXPECT_NE(r.console.str().find(std::string("error in control file, ") + k.description + "defaultsnot found!\n"),
              std::string::npos)
        << k.description << "\n"
        << r.console.str();
  }
}

// The word "two" does not match %d, so the read converts nothing and reports status 0. Unlike a
// count that is merely too high, this case prints the diagnostic block on stdout.
TEST(ReadControlFileStep, UnreadableOutputListCountPrintsTheDiagnosticBlock) {
  ControlSections c;
  c.body("[output_list]") = "two   number of sub-basins\n3\n7\n";
  testing::internal::CaptureStdout();
  SettingsReader r(c.text());
  const int code = r.run();
  const std::string diagnostic = testing::internal::GetCapturedStdout();
  EXPECT_EQ(code, kErrControlFile);
  EXPECT_NE(diagnostic.find(" Status of read statement: 0\n     Format of input read: %d\n"), std::string::npos)
      << diagnostic;
  // Only the first word of the line is shown; the description that follows it in the section is
  // not part of the expected text.
  EXPECT_NE(diagnostic.find("  Next line in Tarnu control file: \ntwo\n"), std::string::npos) << diagnostic;
}

TEST(ReadOutputAndCoordinates, OutputIntervalValuesAreHeldToTheirRange) {
  struct Case {
    const char* body;
    int warnings;
    int unit;
    float minutes;
  };
  // Warnings end up as 0 or 1: both 5 and -1 become 1. Negative minutes become 0, so -60 gives 0
  // while 30 stays 30.
  const Case cases[] = {
      {"1\n0\n1\n30\n", 0, 1, 30.0f},  {"1\n5\n0\n-60\n", 1, 0, 0.0f}, {"1\n-1\n0\n0\n", 1, 0, 0.0f},
      {"1\n", 0, 0, 0.0f},  // the last three may be missing
      {"1\n1\n", 1, 0, 0.0f},
      {"1\n1\nunit\n30\n", 1, 0, 0.0f},  // after an unreadable value the rest keep 0
  };
  for (const Case& k : cases) {
    ControlSections c;
    c.body("[output_interval]") = k.body;
    SettingsReader r(c.text());
    ASSERT_EQ(r.run(StageSymbolsAndOutput), 0) << k.body << r.console.str();
    EXPECT_EQ(r.ini->settings.interpolationWarnings, k.warnings) << k.body;
    EXPECT_EQ(r.ini->settings.dischargeOutputUnit, k.unit) << k.body;
    EXPECT_FLOAT_EQ(r.ini->settings.min_to_int_end, k.minutes) << k.body;
  }
}

// The codes must rise from one to the next: 5 after 5 is refused with 97 just as 4 after 5 is.
// Accepted lists are stored with their count in front, so "1, 42" is kept as {1, 42}. A count of 0
// or below leaves the vector empty, without even a count in it.
TEST(ReadOutputAndCoordinates, OutputListMustRiseStrictly) {
  struct Case {
    const char* body;
    int code;
    std::vector<int> codes;
  };
  const Case cases[] = {
      {"3\n3\n5\n5\n", 97, {}},
      {"3\n3\n5\n4\n", 97, {}},
      {"2\n9\n1\n", 97, {}},
      {"1\n42\n", 0, {1, 42}},
      {"0\n", 0, {}},
      {"-2\n", 0, {}},
      {"3 4\n5\n6\n", 0, {3, 4, 5, 6}},  // the first code may follow the count on its line
      {"2\n4 5\n6\n", 0, {2, 4, 6}},     // one code per line: the rest of a line is skipped
  };
  for (const Case& k : cases) {
    ControlSections c;
    c.body("[output_list]") = k.body;
    SettingsReader r(c.text());
    EXPECT_EQ(r.run(StageSymbolsAndOutput), k.code) << k.body;
    if (k.code == 97) {
      EXPECT_NE(r.console.str().find("\nError in control file: order of subbasin codes in output_list!\n"
                                     "if output should be written for a specified set of subbasins,\n"
                                     "(specified by a statcode of 5 for averaging in time or 6 for summing in time)\n"
                                     "than the codes has to be arranged in ascendend order\n.look in [output_list]\n"),
                std::string::npos)
          << r.console.str();
    } else {
      EXPECT_EQ(r.ini->settings.outputListCodes, k.codes) << k.body;
    }
  }
}

// As the first code may stand on the line of the count, the reader takes the next word there for a
// code. "number" is none, so it stops with 0 found although 3 and 7 follow. The other sections do
// allow a description after a value.
TEST(ReadOutputAndCoordinates, DescriptionAfterTheCountFailsAtTheFirstCode) {
  ControlSections c;
  c.body("[output_list]") = "2   number of sub-basins\n3\n7\n";
  SettingsReader r(c.text());
  EXPECT_EQ(r.run(StageSymbolsAndOutput), kErrControlFile);
  EXPECT_NE(r.console.str().find(
                "error in [output_list]: announced 2 subbasin codes, found 0, then \"number\", which is no code\n"),
            std::string::npos)
      << r.console.str();
  EXPECT_EQ(r.console.str().find("not found!"), std::string::npos) << r.console.str();
}

// Both sides of the limit are tried: 200 characters pass and 201 fail. The variable count is set
// to 1 so that a single name completes the section.
TEST(ReadOutputAndCoordinates, MeteoNameLongerThanTwoHundredCharactersIsRefused) {
  ControlSections c;
  c.body("[meteo_data_count]") = "1\n";
  c.body("[meteo_names]") = std::string(200, 'a') + "\n";
  SettingsReader ok(c.text());
  EXPECT_EQ(ok.run(StageSymbolsAndOutput), 0);
  c.body("[meteo_names]") = std::string(201, 'a') + "\n";
  SettingsReader tooLong(c.text());
  EXPECT_EQ(tooLong.run(StageSymbolsAndOutput), kErrControlFile);
  EXPECT_EQ(tooLong.ini->controlFile, nullptr);
}

TEST(ClampModelPeriod, YearsMonthsAndDaysAreLimited) {
  struct Case {
    const char* what;
    ModelDate start, end;
    ModelDate wantStart, wantEnd;
    int february;
  };
  // The years 5 and 95 gain 1900, and 1000 is left alone. The month is limited before the day,
  // because the day's limit depends on it: day 35 of month 13 becomes 31 December. One February
  // length serves both dates and follows the end year, so 29 February 2004 becomes the 28th when
  // the run ends in 2005.
  const Case cases[] = {
      {"two-digit years", {0, 1, 1, 95}, {23, 31, 12, 99}, {0, 1, 1, 1995}, {23, 31, 12, 1999}, 28},
      {"one-digit year", {0, 1, 1, 5}, {0, 1, 1, 2001}, {0, 1, 1, 1905}, {0, 1, 1, 2001}, 28},
      {"year 1000 stays", {0, 1, 1, 1000}, {0, 1, 1, 1000}, {0, 1, 1, 1000}, {0, 1, 1, 1000}, 28},
      {"30 February of 2000 (common here)", {0, 1, 1, 2000}, {0, 30, 2, 2000}, {0, 1, 1, 2000}, {0, 28, 2, 2000}, 28},
      {"30 February of 2004", {0, 1, 1, 2004}, {0, 30, 2, 2004}, {0, 1, 1, 2004}, {0, 29, 2, 2004}, 29},
      {"29 February 2004 with end year 2005", {0, 29, 2, 2004}, {0, 1, 1, 2005}, {0, 28, 2, 2004}, {0, 1, 1, 2005},
       28},
      {"month 0 and 13", {0, 31, 0, 2001}, {0, 35, 13, 2001}, {0, 31, 1, 2001}, {0, 31, 12, 2001}, 28},
      {"day 0 and 31 April", {5, 0, 4, 2001}, {24, 31, 4, 2001}, {5, 1, 4, 2001}, {24, 30, 4, 2001}, 28},
      {"hours as read", {-3, 1, 1, 2001}, {99, 1, 1, 2001}, {-3, 1, 1, 2001}, {99, 1, 1, 2001}, 28},
  };
  for (const Case& k : cases) {
    ModelDate s = k.start, e = k.end;
    // clampModelPeriod writes the February length into the table it is given, so each case works
    // on a fresh copy and cannot pass its 29 on to the next one.
    MonthTable months = kMonthLengths;
    clampModelPeriod(s, e, months);
    EXPECT_EQ(s, k.wantStart) << k.what;
    EXPECT_EQ(e, k.wantEnd) << k.what;
    EXPECT_EQ(months[2], k.february) << k.what;
  }
}

// The end day of 30 February is cut to 29 as 2004 is a leap year, and the object keeps that month
// length. The end time code is built from the limited date, day 29 and not 30, with hour 24 kept
// as read.
TEST(ReadModelTime, SetsFebruaryOfTheObjectAndTheEndTimeCode) {
  ControlSections c;
  c.body("[model_time]") = "0 start hour\n29 day\n2 month\n2004\n24 end hour\n30 and day\n2\n2004 end year\n";
  SettingsReader r(c.text());
  ASSERT_EQ(r.run(StageModelTime), 0) << r.console.str();
  EXPECT_EQ(r.ini->settings.startDate, (ModelDate{0, 29, 2, 2004}));
  EXPECT_EQ(r.ini->settings.endDate, (ModelDate{24, 29, 2, 2004}));
  EXPECT_EQ(r.ini->monthLength[2], 29);
  EXPECT_EQ(r.ini->endTimeCode, TimeCode(2004, 2, 29, 24));
}

// The pool fills in reading order: the zone grid takes entry 1, the elevation model entry 2 and
// the standard grids follow from 3 in the order of their lines. Entry 2 is not overridden here, so
// its path lies in the scratch folder.
TEST(ReadGridList, NamesGoToPoolEntriesWithFillCodesAndPeriodicity) {
  ControlSections c;
  c.body("[zone_grid]") = "grids/zones.asc  the zone grid\n";
  c.body("[standard_grids]") =
      "3   count\n"
      "grids/landuse.asc  landuse 1\n"
      "grids/lai.asc      lai     0   periodicity = 2 D 3\n"
      "grids/soil.asc\n  soil_types\n 1\n";
  SettingsReader r(c.text());
  ASSERT_EQ(r.run(StageGridList), 0) << r.console.str();
  EXPECT_EQ(r.pool[1].fileName, "grids/zones.asc");
  EXPECT_EQ(r.pool[1].internalName, "[zone_grid]");
  EXPECT_EQ(r.pool[2].fileName, r.dir.file("grids/dem.asc"));
  EXPECT_EQ(r.pool[2].internalName, "[elevation_model]");
  const auto& g = r.ini->standardGrids;
  ASSERT_EQ(g.size(), 3u);
  EXPECT_EQ(r.pool[3].internalName, "landuse");
  EXPECT_EQ(r.pool[4].fileName, "grids/lai.asc");
  EXPECT_EQ(r.pool[5].internalName, "soil_types");
  EXPECT_EQ(g[0].fillCode, 1);
  // -1 in both the length and the step marks a grid whose line gives no periodicity.
  EXPECT_EQ(g[0].periodLength, -1);
  EXPECT_EQ(g[0].periodStep, -1);
  EXPECT_EQ(g[1].fillCode, 0);
  EXPECT_EQ(g[1].periodLength, 2);
  EXPECT_EQ(g[1].periodUnit, "D");
  EXPECT_EQ(g[1].periodStep, 3);
  EXPECT_EQ(g[1].lastWatchedValue, 9999);
  EXPECT_EQ(g[2].fillCode, 1);  // "%s%s%d" reads across line ends

  // The first and the last entry used stand for the whole list. The checks through g come before
  // this call, since g refers to data inside the object being released.
  r.ini->ReleaseMemory();
  EXPECT_TRUE(r.pool[1].isFree());
  EXPECT_TRUE(r.pool[5].isFree());
}

// The second line lacks its fill code. The message carries the number of the grid in the list,
// counted from 1, so it says 2.
TEST(ReadGridList, StandardGridLineWithoutFillCodeNamesItsNumber) {
  ControlSections c;
  c.body("[standard_grids]") = "2\na.asc a 1\nb.asc b\n";
  SettingsReader r(c.text());
  EXPECT_EQ(r.run(StageGridList), kErrControlFile);
  EXPECT_NE(r.console.str().find("error in control file, \nFehler beim Lesen des Standard-Gridnamens oder des "
                                 "Groessenbezeichners 2 in\ndefaultsnot found!\n"),
            std::string::npos)
      << r.console.str();
  EXPECT_EQ(r.ini->controlFile, nullptr);
}

// The zone grid and the elevation model take entries 1 and 2, which leaves 3 to 999, or 997
// entries; 998 is one too many. No grid lines follow the count, so the refusal has to come from
// the count itself, before a name is read.
TEST(ReadGridList, MoreStandardGridsThanThePoolHoldsAreRefused) {
  ControlSections c;
  c.body("[standard_grids]") = "998\n";
  SettingsReader r(c.text());
  EXPECT_EQ(r.run(StageGridList), kErrPoolFull);
}

TEST(Tokenize, SplitsAtDelimitersAndKeepsQuotedTokensWhole) {
  struct Case {
    const char* text;
    const char* delimiters;
    bool keepEmpty;
    std::vector<std::string> tokens;
  };
  const Case cases[] = {
      {"a;;b", ";", false, {"a", "", "b"}},
      {";a", ";", false, {"a"}},
      {"a;", ";", false, {"a"}},
      {"a;", ";", true, {"a", ""}},
      {"", ";", false, {}},
      {"", ";", true, {""}},
      {" x  y ", " ", false, {"x", "", "y"}},
      {"\"a;b\";c", ";", false, {"\"a;b\"", "c"}},
      {"\"a\\\"b\";c", ";", false, {"\"a\\\"b\"", "c"}},
      {"\"a\\\\\";c", ";", false, {"\"a\\\\\"", "c"}},
      {"\"ab\"xc", ";", false, {"\"ab\"", "c"}},  // the character after a quoted token is skipped
      {"\"open;end", ";", false, {"\"open;end"}},
      {"\"a\";b", "\";", false, {"a", "", "b"}},  // a quote among the delimiters is one of them
  };
  for (const Case& k : cases) {
    // The vector starts with one element to show that Tokenize appends and returns the size of the
    // whole vector: "a;;b" adds three tokens and returns 4.
    std::vector<std::string> tokens{"kept"};
    const int n = Tokenize(k.text, k.delimiters, tokens, k.keepEmpty);
    std::vector<std::string> want{"kept"};
    want.insert(want.end(), k.tokens.begin(), k.tokens.end());
    EXPECT_EQ(tokens, want) << k.text;
    EXPECT_EQ(n, static_cast<int>(want.size())) << k.text;
  }
}

}  // namespace
}  // namespace tarnu
