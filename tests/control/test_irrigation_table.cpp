// The irrigation table: schemes expanded into events, the table of the control file and the code grid.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "control/defltuzr.h"
#include "control/irrigation_table.h"
#include "settings_reader.h"

namespace tarnu {
namespace {

using test::ControlSections;
using test::SettingsReader;

// Checks the path from the irrigation rows of the control text to the grid cells that use them.
// Scheme texts are first expanded on their own into dated events. Whole tables then go through the
// staged settings reader, which either hands them over or stops with a code, a console message and
// a closed control file. Last comes the code grid, in which codes are replaced by the place of
// their type in the table, so the table has to be known by then. Types and events are both
// numbered from 1.
struct Event {
  std::int64_t month;
  std::int64_t day;
  double amount;  // [mm/day]
};

std::vector<Event> eventsOf(const IrrigationType& t) {
  std::vector<Event> events;
  for (int e = 1; e <= t.eventCount; ++e) {
    const auto i = static_cast<std::size_t>(e);
    events.push_back({t.eventMonth[i], t.eventDay[i], t.eventAmount[i]});
  }
  return events;
}

void expectEvents(const IrrigationType& t, const std::vector<Event>& expected, const std::string& what) {
  const std::vector<Event> got = eventsOf(t);
  ASSERT_EQ(got.size(), expected.size()) << what;
  // One more than the number of events, because place 0 is a filler with month 0 and event e
  // stands at index e. A type without events has empty lists instead and would fail here, so it is
  // checked without this helper.
  ASSERT_EQ(t.eventMonth.size(), expected.size() + 1) << what;
  EXPECT_EQ(t.eventMonth[0], 0) << what;
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].month, expected[i].month) << what << ", event " << i + 1;
    EXPECT_EQ(got[i].day, expected[i].day) << what << ", event " << i + 1;
    EXPECT_DOUBLE_EQ(got[i].amount, expected[i].amount) << what << ", event " << i + 1;
  }
}

// Month lengths of a common year.
constexpr MonthTable kCommonYear = kMonthLengths;

TEST(IrrigationSchemes, ExpandToTheirEventDates) {
  struct Case {
    const char* text;
    std::vector<Event> events;
  };
  // In the form with "to" the amounts run in equal steps from the first to the last event: 10, 15,
  // 20 for three events. In the form with "times" the amount stays the same. Dates carry over by
  // the month lengths: 20 December plus 10 days is the 30th, and 10 more make 40 - 31 = 9 January.
  const Case cases[] = {
      // 22 May lies after the end and is not added.
      {"starting from 05 01 with 10 mm to 05 20 with 20 mm every 7 day", {{5, 1, 10}, {5, 8, 15}, {5, 15, 20}}},
      {"starting from 04 25 with 10 mm to 05 03 with 20 mm every 7 day", {{4, 25, 10}, {5, 2, 20}}},
      // The candidate 5 May lies after the end: one event, with the last amount.
      {"starting from 04 25 with 10 mm to 05 01 with 20 mm every 10 day", {{4, 25, 20}}},
      {"starting from 12 20 with 5 mm 3 times every 10 days", {{12, 20, 5}, {12, 30, 5}, {1, 9, 5}}},
      // Two schemes in one row: one event list.
      {"starting from 05 01 with 10 mm to 05 20 with 20 mm every 7 day; "
       "starting from 07 01 with 4 mm to 07 03 with 8 mm every 1 day",
       {{5, 1, 10}, {5, 8, 15}, {5, 15, 20}, {7, 1, 4}, {7, 2, 6}, {7, 3, 8}}},
      {"starting from 06 01 with 3 mm 2 times every 5 days; starting from 08 30 with 4 mm 2 times every 3 days",
       {{6, 1, 3}, {6, 6, 3}, {8, 30, 4}, {9, 2, 4}}},
      // Day 31 of April becomes 30, month 14 becomes 12.
      {"starting from 04 31 with 5 mm 1 times every 1 days", {{4, 30, 5}}},
      {"starting from 14 05 with 5 mm 1 times every 1 days", {{12, 5, 5}}},
      // Steps across the end of the year and across several month ends.
      {"starting from 12 25 with 2 mm to 01 10 with 2 mm every 7 day", {{12, 25, 2}, {1, 1, 2}, {1, 8, 2}}},
      {"starting from 01 31 with 5 mm 2 times every 60 days", {{1, 31, 5}, {4, 1, 5}}},
      // An interval that jumps past the whole end month still ends the scheme.
      {"starting from 04 30 with 1 mm to 05 31 with 3 mm every 62 day", {{4, 30, 3}}},
      // A start after the end in the same month: the start alone, counted.
      {"starting from 05 25 with 1 mm to 05 20 with 3 mm every 2 day", {{5, 25, 3}}},
  };
  for (const Case& k : cases) {
    IrrigationType t;
    t.method = 2;
    // The month lengths passed in decide the dates: 60 days from 31 January pass 28 days of
    // February and 31 of March, which is 59, and end on 1 April. A February of 29 days would give
    // 31 March.
    EXPECT_EQ(expandIrrigationSchemes(k.text, kCommonYear, t), SchemeStatus::Expanded) << k.text;
    expectEvents(t, k.events, k.text);
  }
}

TEST(IrrigationSchemes, FaultyTextsAndIntervalsOrCountsBelowOneAreRefused) {
  struct Case {
    const char* text;
    SchemeStatus status;
  };
  // An interval of 0 or less would not reach the end date, so it has to be refused. NoFormKeyword
  // is for a text that starts correctly but has neither "to" nor "times" after "with"; the "to" in
  // that case stands too early to count. TooManyEvents covers one huge repeat count as well as
  // schemes that pass the limit of 100000 together, here with 100000 + 1 events.
  const Case cases[] = {
      {"", SchemeStatus::Faulty},
      {"from 05 01 with 10 mm 3 times every 2 days", SchemeStatus::Faulty},
      {"starting from 05 01 with 10 mm every 2 days", SchemeStatus::Faulty},
      {"starting from 05 with 10 mm 3 times every 2 days", SchemeStatus::Faulty},
      {"starting from 05 01 with x mm 3 times every 2 days", SchemeStatus::Faulty},
      {"starting from 05 01 with 10 mm to 05 20 with 20 mm every 0 day", SchemeStatus::Faulty},
      {"starting from 05 01 with 10 mm to 05 20 with 20 mm every -7 day", SchemeStatus::Faulty},
      {"starting from 05 01 with 10 mm to 05 20 with 20 mm", SchemeStatus::Faulty},
      {"starting from 05 01 with 10 mm to 05 20 with mm every 2 day", SchemeStatus::Faulty},
      {"starting from 05 01 with 10 mm 0 times every 2 days", SchemeStatus::Faulty},
      {"starting from 05 01 with 10 mm -3 times every 2 days", SchemeStatus::Faulty},
      {"starting from 05 01 with 10 mm 3 times every 0 days", SchemeStatus::Faulty},
      {"starting from 05 01 with 10 mm 3 times", SchemeStatus::Faulty},
      {"starting from 05 01 to with 3 mm", SchemeStatus::NoFormKeyword},
      {"starting from 05 01 with 10 mm 2000000000 times every 2 days", SchemeStatus::TooManyEvents},
      {"starting from 05 01 with 1 mm 100000 times every 1 days; starting from 05 01 with 1 mm 1 times every 1 days",
       SchemeStatus::TooManyEvents},
  };
  for (const Case& k : cases) {
    IrrigationType t;
    EXPECT_EQ(expandIrrigationSchemes(k.text, kCommonYear, t), k.status) << k.text;
  }
}

// Control sections with irrigation switched on and the given table.
ControlSections withIrrigationTable(const std::string& table) {
  ControlSections c;
  // The switch has to be 1, because with irrigation off the table is not looked for.
  c.body("[irrigation]") = "1   irrigation switch\n60  time step\n";
  c.body("[irrigation_table]") = table;
  return c;
}

TEST(ReadIrrigationTable, TypesOfEveryMethodAreReadAndHandedOver) {
  // The first number is the count of types. The three events of row 11 go on over a line break, so
  // the end of a line does not end a date table. Row 12 carries two schemes on one line, and row
  // 13 has nothing after its suctions, as method 3 works without dates.
  ControlSections c = withIrrigationTable(
      "3\n"
      "11 sprinkler 1 2 -30.5 -10.0\n"
      "3   05 01 4.0  06 15 5.5\n"
      "07 01 6.0\n"
      "12 drip 2 1 -40 -5 starting from 05 01 with 10 mm to 05 20 with 20 mm every 7 day;"
      " starting from 07 01 with 4 mm to 07 03 with 8 mm every 1 day\n"
      "13 moist 3 1 -1 -2\n");
  SettingsReader r(c.text());
  ASSERT_EQ(r.run(), 0) << r.console.str();
  ModelSettings s;
  r.ini->GetSettings(s);
  ASSERT_NE(s.irrigationTable, nullptr);
  const IrrigationType* t = s.irrigationTable;
  // Place 0 holds the number of types in its code field; the rows follow from 1 in the order of
  // the text.
  EXPECT_EQ(t[0].code, 3);
  EXPECT_EQ(t[1].code, 11);
  EXPECT_EQ(t[1].name, "sprinkler");
  EXPECT_EQ(t[1].method, 1);
  EXPECT_EQ(t[1].origin, 2);
  EXPECT_DOUBLE_EQ(t[1].psi_dry, -30.5);
  EXPECT_DOUBLE_EQ(t[1].psi_wet, -10.0);
  expectEvents(t[1], {{5, 1, 4.0}, {6, 15, 5.5}, {7, 1, 6.0}}, "date table");
  EXPECT_EQ(t[2].name, "drip");
  EXPECT_DOUBLE_EQ(t[2].psi_wet, -5.0);
  expectEvents(t[2], {{5, 1, 10}, {5, 8, 15}, {5, 15, 20}, {7, 1, 4}, {7, 2, 6}, {7, 3, 8}}, "two schemes");
  EXPECT_EQ(t[3].code, 13);
  EXPECT_EQ(t[3].eventCount, 0);
  // Without events the lists stay empty, filler included, so eventCount has to be looked at before
  // an index is used.
  EXPECT_TRUE(t[3].eventMonth.empty());
}

TEST(ReadIrrigationTable, SwitchOffOrModelVariantOneLeavesNoTable) {
  // Switched off: [irrigation_table] is not even looked for.
  ControlSections off;
  SettingsReader r(off.text());
  ASSERT_EQ(r.run(), 0) << r.console.str();
  EXPECT_EQ(r.ini->irrigationOn, 0);
  EXPECT_EQ(r.ini->settings.irrigationTable, nullptr);

  // The row has method 0 and origin 0, which would stop the run with code 17 if the table were
  // read. A result of 0 therefore shows that it was passed over, although the switch in the
  // section is 1.
  SettingsReader variant(withIrrigationTable("1\n11 a 0 0 0 0\n").text());
  variant.ini->modelVariant = 1;
  ASSERT_EQ(variant.run(), 0) << variant.console.str();
  EXPECT_EQ(variant.ini->irrigationOn, 0);
  EXPECT_EQ(variant.ini->settings.irrigationTable, nullptr);
}

// Compared character by character, including the blanks before line breaks, so a change of the
// program's help text has to be made here as well.
const char* const kSchemeHelp =
    "there are 2 possibilities:\n"
    "1.: \"starting from MM DD with XX mm to MM DD with YY mm every ZZ day\"\n"
    "2.: \"starting from MM DD with XX mm AA times every ZZ days\"\n"
    " where MM and DD are Month and day, XX is the first irrigation amount \n"
    " per irrigation event in mm/day, ZZ is the time step (e.g. every 4 days..),\n"
    " YY is the last irrigation amount in mm/day (it is linearly interpolated)\n"
    " and AA is a repeat counter (only in the secound format).\n"
    " The model recognises both formats by the different formats by analysing the\n"
    " key-words \"starting from\", \"to\" and \"times\"\n"
    " note: there may be defined multiple irrigation schemes in one row,\n"
    " but they have to be of the same type (1. or 2.) \n"
    " and they have to be seperated by a semicolon (;)\n";

TEST(ReadIrrigationTable, FaultyRowsStopWithTheirMessageAndCode) {
  // Messages name a type by its place in the table: 2 is the second row, whose code is 12.
  const std::string schemeError =
      std::string("irrigation description for irrigation type 2 is wrong \n") + kSchemeHelp;
  struct Case {
    const char* name;
    std::string table;
    // True puts the table at the very end of the control text, so that the reader runs into the
    // end of the file instead of the end of the section.
    bool lastInFile;
    int code;
    std::string message;
  };
  // Counts such as 200000000 are held against the rows really there, and the message gives the
  // number found, 1. Dates are checked against their month, so 31 June is refused with the range
  // 1..30. A number of types that cannot be read gives 17, while the other cases give 29.
  const Case cases[] = {
      {"five values", "1\n11 sprinkler 1 2 -30.5\n", true, 29,
       "for irrigation code 1: code, name, method, origin, psi_dry, psi_wet\ncould not be read correctly\n"},
      {"unreadable event", "1\n11 a 1 2 -3 -1 2 05 01 4.0 06 x 5.5\n", false, 29,
       "for irrigation code 1 month[2] or day[2] or amount[2] could not be read\n"},
      {"event in month 13", "1\n11 a 1 2 -3 -1 1 13 01 4.0\n", false, 29,
       "for irrigation code 1 month[1] or day[1]: month 13 is not in 1..12\n"},
      {"event on 31 June", "1\n11 a 1 2 -3 -1 1 06 31 4.0\n", false, 29,
       "for irrigation code 1 month[1] or day[1]: day 31 is not in 1..30 of month 6\n"},
      {"no starting from", "2\n11 a 1 2 0 0 0\n12 b 2 1 -3 -1 from 05 01 with 10 mm 3 times every 2 days\n", false,
       29, schemeError},
      {"interval 0", "2\n11 a 1 2 0 0 0\n12 b 2 1 -3 -1 starting from 05 01 with 10 mm 3 times every 0 days\n",
       false, 29, schemeError},
      {"repeat count 0", "2\n11 a 1 2 0 0 0\n12 b 2 1 -3 -1 starting from 05 01 with 10 mm 0 times every 2 days\n",
       false, 29, schemeError},
      {"neither to nor times after with", "2\n11 a 1 2 0 0 0\n12 b 2 1 -3 -1 starting from 05 01 to with 3 mm\n",
       false, 29, "none of the keywords \"to\" or \"times\" could be found!\n" + schemeError},
      {"scheme row at the end of the file", "2\n11 a 1 2 0 0 0\n12 b 2 1 -3 -1", true, 29, schemeError},
      {"more types announced than the file holds", "200000000\n11 a 1 2 0 0 0\n", true, 29,
       "error in [irrigation_table]: announced 200000000 irrigation types, found 1\n"},
      {"more types announced than the section holds", "200000000\n11 a 1 2 0 0 0\n", false, 29,
       "error in [irrigation_table]: announced 200000000 irrigation types, found 1\n"},
      {"more events announced than the file holds", "1\n11 a 1 2 -3 -1 400000000 05 01 4.0\n", true, 29,
       "error in [irrigation_table]: irrigation type 1 announced 400000000 events (tabcnt), found 1\n"},
      {"more events announced than the section holds", "1\n11 a 1 2 -3 -1 400000000 05 01 4.0\n", false, 29,
       "error in [irrigation_table]: irrigation type 1 announced 400000000 events (tabcnt), found 1\n"},
      {"repeat count beyond the event limit",
       "2\n11 a 1 2 0 0 0\n12 b 2 1 -3 -1 starting from 05 01 with 10 mm 2000000000 times every 2 days\n", false, 29,
       "error in [irrigation_table]: the schemes of irrigation type 2 give more than 100000 events\n" + schemeError},
      {"negative number of types", "-1\n", false, 29,
       "the number of irrigation types in [irrigation_table] is -1, it must not be negative\n"},
      {"unreadable number of types", "many\n", false, 17,
       "error in control file, number of irrigation types in defaultsnot found!\n"},
  };
  for (const Case& k : cases) {
    ControlSections c = withIrrigationTable(k.table);
    if (k.lastInFile) {
      // The section is taken out and put back last with an empty body, so that the text ends with
      // its header and the rows can be added below with nothing after them.
      c.drop("[irrigation_table]");
      c.sections.emplace_back("[irrigation_table]", "");
    }
    std::string text = c.text();
    if (k.lastInFile) text += k.table;
    SettingsReader r(text);
    // The run ends with the stage that reads the irrigation table, so later stages cannot change
    // the code or add to the console.
    EXPECT_EQ(r.run(StageIrrigationAndRadiation), k.code) << k.name;
    EXPECT_NE(r.console.str().find(k.message), std::string::npos) << k.name << "\n" << r.console.str();
    EXPECT_EQ(r.ini->controlFile, nullptr) << k.name;
  }
}

// Rows no irrigation can have stop with the control-file error 17 as they are
// read, naming the row and the value; the rows before them are sound.
TEST(ReadIrrigationTable, RowsOfNoMethodOriginOrReversedSuctionsAreRefused) {
  struct Case {
    const char* name;
    const char* table;
    std::string problem;  // after "error in control file <copy>, "
  };
  // The refused value stands before these endings as it was read, for example origin = 1.5 or
  // method = nan, so a fraction is not cut to a whole number before the check.
  const std::string method = ": it must be 1 (date table), 2 (schemes) or 3 (soil-moisture control)\n";
  const std::string origin = ": it must be 1 (groundwater) or 2 (rivers)\n";
  // The message gives both place and name of the row, and a sound row in front does not hide the
  // refused one. Suctions have to lie within -10000 to 10000 even where the method does not use
  // them: nan in psi_wet stops a date table too. For method 3 psi_dry must also reach psi_wet, so
  // 0.1 against 0.5 is refused.
  const Case cases[] = {
      {"origin 3", "2\n11 a 1 2 0 0 0\n12 sprinklers 3 3 0.5 0.1\n",
       "[irrigation_table], row 2 (sprinklers): origin = 3" + origin},
      {"origin 0 of a date table", "1\n11 a 1 0 0 0 1 05 01 4.0\n", "[irrigation_table], row 1 (a): origin = 0" + origin},
      {"negative origin", "1\n11 a 3 -1 0.5 0.1\n", "[irrigation_table], row 1 (a): origin = -1" + origin},
      {"method 0", "1\n11 a 0 2 0 0\n", "[irrigation_table], row 1 (a): method = 0" + method},
      {"method 4", "2\n11 a 1 2 0 0 0\n12 b 4 2 0.5 0.1\n", "[irrigation_table], row 2 (b): method = 4" + method},
      {"negative method", "1\n11 a -2 1 0 0\n", "[irrigation_table], row 1 (a): method = -2" + method},
      {"method no number", "1\n11 a nan 1 0 0\n", "[irrigation_table], row 1 (a): method = nan" + method},
      {"origin a fraction", "1\n11 a 3 1.5 0 0\n", "[irrigation_table], row 1 (a): origin = 1.5" + origin},
      // Irrigation would start at the water content of suction 0.1 and fill up
      // to the lower one of 0.5.
      {"suctions the other way round", "1\n11 a 3 2 0.1 0.5\n",
       "[irrigation_table], row 1 (a): psi_dry = 0.1: it must be psi_wet = 0.5 or more (irrigation starts at the "
       "suction psi_dry and fills the soil up to psi_wet)\n"},
      // Suctions no soil has, whether the method uses them or not: they give every type's moisture grids.
      {"psi_dry not a number", "1\n11 a 3 2 nan 0.5\n",
       "[irrigation_table], row 1 (a): psi_dry = nan: it must be a number from -10000 to 10000 (a suction [m of "
       "water])\n"},
      {"psi_dry infinite", "1\n11 a 3 2 inf 0.5\n", "[irrigation_table], row 1 (a): psi_dry = inf: it must be a number"},
      {"psi_wet far below 0", "1\n11 a 3 2 0.5 -1e30\n",
       "[irrigation_table], row 1 (a): psi_wet = -1e+30: it must be a number from -10000 to 10000"},
      {"psi_wet of a date table no number", "1\n11 a 1 2 0 nan 1 05 01 4.0\n",
       "[irrigation_table], row 1 (a): psi_wet = nan: it must be a number from -10000 to 10000"},
  };
  for (const Case& k : cases) {
    SettingsReader r(withIrrigationTable(k.table).text());
    // 17 and not 29, because these rows can be read but hold values the table does not allow.
    EXPECT_EQ(r.run(StageIrrigationAndRadiation), 17) << k.name;
    const std::string out = r.console.str();
    EXPECT_NE(out.find("\nerror in control file " + r.ini->controlFilePath + ", " + k.problem), std::string::npos)
        << k.name << "\n" << out;
    EXPECT_EQ(r.ini->controlFile, nullptr) << k.name;
  }
  // Equal suctions fill the soil back to where irrigation starts; the order
  // matters for soil-moisture control alone.
  for (const char* table : {"1\n11 wells 3 1 0 0\n", "1\n11 a 1 2 0.1 0.5 1 05 01 4.0\n",
                            "1\n11 b 2 1 0.1 0.5 starting from 05 01 with 10 mm 3 times every 2 days\n"}) {
    // The second and third table have psi_dry 0.1 and psi_wet 0.5, the pair refused above for
    // method 3; methods 1 and 2 take it.
    SettingsReader r(withIrrigationTable(table).text());
    EXPECT_EQ(r.run(StageIrrigationAndRadiation), 0) << table << r.console.str();
  }
}

TEST(ReadIrrigationTable, UnreadableEventCountLeavesTheTypeWithoutEvents_ANegativeOneIsRefused) {
  ControlSections c = withIrrigationTable("2\n11 a 1 2 -3 -1 many\n12 b 0 0 0 0\n");
  SettingsReader r(c.text());
  // The count is no number: the word stays and the next row cannot be read.
  EXPECT_EQ(r.run(StageIrrigationAndRadiation), 29);
  // The console names row 1, where the count failed, although the run stops at the row after it.
  EXPECT_NE(r.console.str().find("for irrigation code 1: tabcnt could not be read correctly\n"), std::string::npos)
      << r.console.str();
  // A negative count would take its events for the next row: it is refused.
  ControlSections d = withIrrigationTable("2\n11 a 1 2 -3 -1 -1 05 01 4.0\n12 b 1 2 0 0 0\n");
  SettingsReader s(d.text());
  // -1 can be read as a number, so it gets the code 17 of a value out of range, not the 29 of a
  // row that cannot be read.
  EXPECT_EQ(s.run(StageIrrigationAndRadiation), 17) << s.console.str();
  EXPECT_NE(s.console.str().find("[irrigation_table], row 1 (a): tabcnt = -1: it must be a whole number from 0 to "
                                 "2147483647 (the number of events)\n"),
            std::string::npos)
      << s.console.str();
  // A count written in any form of a number is the number: 1e0 is one event.
  ControlSections e = withIrrigationTable("1\n11 a 1 2 -3 -1 1e0 05 01 4.0\n");
  // 1e0 has to be taken whole; if reading stopped at the letter, e0 would be left over and taken
  // for the month of the event.
  SettingsReader t(e.text());
  ASSERT_EQ(t.run(StageIrrigationAndRadiation), 0) << t.console.str();
  EXPECT_EQ(t.ini->irrigationTable[1].eventCount, 1);
}

// Control sections with the code grid of tests/data/irrigation as a standard grid.
struct CodeGridRun {
  // Prepares the inputs but does not start the run. The order counts: first the sections with a
  // table of the codes 5, 12 and 3, then the reader on their text, then the grid files, which go
  // into the folder the reader brings with it.
  explicit CodeGridRun(const std::string& gridFile, int irrigationSwitch = 1)
      : sections(withIrrigationTable("3\n5 a 1 2 0 0 0\n12 b 1 2 0 0 0\n3 c 1 2 0 0 0\n")) {
    // Replaces the body set by withIrrigationTable, so that a switch of 0 can be tested with the
    // same table and grid.
    sections.body("[irrigation]") = std::to_string(irrigationSwitch) + "   irrigation switch\n60  time step\n";
    sections.body("[standard_grids]") = "1\n@/irrigation/" + gridFile + "   irrigation_codes   0\n";
    reader = std::make_unique<SettingsReader>(sections.text());
    // Without options the copy takes the files of the folder but no folders below it. It has to be
    // done before run(), which opens the grid under @/irrigation.
    std::filesystem::copy(test::dataPath("irrigation"), reader->dir.file("irrigation"));
  }
  // Call it after a run that has read the standard grids, since the grid is looked up in the pool
  // by name. The reference is to the pool's own grid, so replaced codes show in it.
  const FloatMatrix& grid() const {
    return *reader->pool[reader->ini->FindGrid("irrigation_codes")].grid;
  }
  ControlSections sections;
  std::unique_ptr<SettingsReader> reader;
};

TEST(CheckIrrigationCodes, CodesBecomeTableIndicesAndValuesOfZeroOrBelowStay) {
  // The table lists the codes 5, 12 and 3, so 5 becomes 1 and 12 becomes 2: the order of the rows
  // decides, not the size of the code.
  CodeGridRun run("codes.asc");
  SettingsReader& r = *run.reader;
  ASSERT_EQ(r.run(), 0) << r.console.str();
  const std::string file = r.dir.file("irrigation/codes.asc");
  EXPECT_NE(r.console.str().find("1.: checking codes in irrigation grid\n"
                                 "2.:replacing codes in irrigation grid " + file + "\n"
                                 "5 replaced by 1 ...\n12 replaced by 2 ...\n"),
            std::string::npos)
      << r.console.str();
  // 5.5 holds code 5; 7 and 99 lie outside the model area and are no codes; 0 and below mean no irrigation.
  const float expected[4][5] = {{}, {0, 2, 2, 0, -3}, {0, 1, 1, -1, 0}, {0, 7, 2, 0, 99}};
  // Cells are numbered from 1; the empty row and the first value of each row in expected are
  // fillers. Cell (3,1) keeps its 7, a code the table does not list, without stopping the run.
  for (int row = 1; row <= 3; ++row)
    for (int col = 1; col <= 4; ++col)
      EXPECT_FLOAT_EQ(run.grid()[row][col], expected[row][col]) << row << "," << col;
  EXPECT_EQ(r.ini->irrigationCodeGrid, &run.grid());
  ModelSettings s;
  r.ini->GetSettings(s);
  ASSERT_NE(s.irrigationTable, nullptr);
  // A cell with 2 now leads to place 2 of the table, whose code is the 12 that stood in the grid
  // file.
  EXPECT_EQ(s.irrigationTable[2].code, 12);
}

TEST(CheckIrrigationCodes, CodeMissingFromTheTableStopsWithThirtyOneBeforeAnyReplacement) {
  CodeGridRun run("codes_missing.asc");
  SettingsReader& r = *run.reader;
  EXPECT_EQ(r.run(), 31);
  const std::string file = r.dir.file("irrigation/codes_missing.asc");
  EXPECT_NE(r.console.str().find("\n\n-----------------------------------------------------------------------\n"
                                 "irrigation type 4 in grid " + file + " (irrigation_codes)\n"
                                 "is not present in the irrigation table in the control file \n"
                                 "-----------------------------------------------------------------------\n\n"),
            std::string::npos)
      << r.console.str();
  // Both codes are in the table and yet unchanged, because the whole grid is checked before the
  // first value is replaced. A stop therefore does not leave codes and table places mixed in one
  // grid.
  EXPECT_FLOAT_EQ(run.grid()[1][2], 12.0f);
  EXPECT_FLOAT_EQ(run.grid()[2][1], 5.0f);
}

TEST(CheckIrrigationCodes, IrrigationOffLeavesTheGridAsRead) {
  // This grid with its unlisted code 4 stopped the run in the test before; with the switch at 0 it
  // passes, as neither the check nor the replacement takes place.
  CodeGridRun run("codes_missing.asc", 0);
  SettingsReader& r = *run.reader;
  ASSERT_EQ(r.run(), 0) << r.console.str();
  EXPECT_EQ(r.console.str().find("checking codes in irrigation grid"), std::string::npos);
  EXPECT_FLOAT_EQ(run.grid()[2][3], 4.0f);
  EXPECT_EQ(r.ini->settings.irrigationTable, nullptr);
}

}  // namespace
}  // namespace tarnu
