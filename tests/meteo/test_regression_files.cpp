// Regression tables: text and binary forms, year rules, end of data.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "meteo/regression_files.h"
#include "meteo_test_support.h"

namespace tarnu {
namespace {
// The records of regression_region1.txt as they stand in the file.
std::vector<RegressionRecord> fixtureRecords() {
  // Dates are braced as hour, day, month, year. The years stand here unconverted, so a binary file
  // written from these records puts the year rules to the test too. The last record lies behind
  // the row of zeros, so a reader that runs past the end mark would show its parameters of 1.
  return {
      {{0, 1, 1, 95}, {1.5f, -0.006f, 800, 2.5f, -0.004f, 1500, 3, -0.002f, -9999, 0, 0}},
      {{1, 1, 1, 1995}, {1.25f, -0.0065f, 700, 2, -0.005f, 1400, 2.75f, -0.003f, 0.5f, 1e-6f, -2e-6f}},
      {{0, 1, 1, 999}, {-10000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {{0, 0, 0, 0}, {}},
      {{0, 1, 1, 2000}, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
  };
}

// Joins the encoded records with no head or separator between them. The stream closes when the
// function returns, so the file is complete before a reader opens it.
void writeBinary(const std::string& path, const std::vector<RegressionRecord>& records) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  for (const auto& r : records) {
    const auto bytes = encodeRegressionRecord(r);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
}

// A copy of what the reader shows after one call, kept because the next call overwrites the date,
// the parameters and the flag.
struct Step {
  ModelDate date;
  RegressionFileParameters parameters;
  std::int16_t endOfData;
};

// Start on 1.1.1995 hour 0, then move until the data end.
std::vector<Step> readAll(const std::string& file, bool& textForm) {
  std::ostringstream out;
  RegressionFileReader r(out, "temperature", file);
  ModelDate current;
  // The row holds year 95 but 1995 is asked for, so the search only succeeds if it compares
  // converted years.
  r.FindRegressionStartDate({0, 1, 1, 1995}, current);
  textForm = r.isTextForm();
  std::vector<Step> steps{{current, r.parameters, 0}};
  std::int16_t endOfData = 0;
  // Four calls for two remaining records: the third meets the end mark, and the fourth, entered
  // with the flag already 1, checks that the reader stays at the end.
  for (int i = 0; i < 4; ++i) {
    r.NextRegressionRecord(current, kFarEndTimeCode, true, endOfData);
    steps.push_back({current, r.parameters, endOfData});
  }
  return steps;
}

TEST(RegressionFile, TextAndBinaryFormsGiveTheSameRecords) {
  ScratchDir dir("regression");
  const std::string binary = dir.file("region1.bin");
  writeBinary(binary, fixtureRecords());
  bool textForm = false;
  const auto fromText = readAll(meteoData("regression_region1.txt"), textForm);
  EXPECT_TRUE(textForm);
  const auto fromBinary = readAll(binary, textForm);
  EXPECT_FALSE(textForm);

  // Year 95 is 1995 and 999 is 2899; the row of year, month and day 0 ends the
  // data with the date and parameters of the last record kept.
  const auto records = fixtureRecords();
  // The first entry is the state after the search, the other four follow one call each.
  const std::vector<Step> expected = {
      {{0, 1, 1, 1995}, records[0].parameters, 0},
      {{1, 1, 1, 1995}, records[1].parameters, 0},
      {{0, 1, 1, 2899}, records[2].parameters, 0},
      {{0, 1, 1, 2899}, records[2].parameters, 1},
      {{0, 1, 1, 2899}, records[2].parameters, 1},
  };
  // An assertion, because the loop indexes by the expected size. The binary run needs no check of
  // its own, since readAll returns five steps for either form.
  ASSERT_EQ(fromText.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    for (const auto* steps : {&fromText, &fromBinary}) {
      EXPECT_EQ((*steps)[i].date, expected[i].date);
      EXPECT_EQ((*steps)[i].parameters, expected[i].parameters);
      EXPECT_EQ((*steps)[i].endOfData, expected[i].endOfData);
    }
  }
}

TEST(RegressionFile, BinaryRecordLayoutIsLittleEndianWithoutPadding) {
  RegressionRecord r{{7, 31, 12, 2000}, {1.0f, -2.0f, 0, 0, 0, 0, 0, 0, 0, 0, 0.5f}};
  const auto b = encodeRegressionRecord(r);
  // Four date fields of 8 bytes and eleven parameters of 4 bytes: 32 + 44 = 76.
  ASSERT_EQ(b.size(), 76u);
  // 2000 is 0x07d0, so the low byte d0 comes first. The file order is year, month, day, hour, the
  // reverse of the braces in ModelDate.
  const unsigned char year[8] = {0xd0, 0x07, 0, 0, 0, 0, 0, 0};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(b[i], year[i]);
  EXPECT_EQ(b[8], 12);
  EXPECT_EQ(b[16], 31);
  EXPECT_EQ(b[24], 7);
  const unsigned char one[4] = {0x00, 0x00, 0x80, 0x3f};
  const unsigned char minusTwo[4] = {0x00, 0x00, 0x00, 0xc0};
  const unsigned char half[4] = {0x00, 0x00, 0x00, 0x3f};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(b[32 + i], one[i]);
    EXPECT_EQ(b[36 + i], minusTwo[i]);
    // The eleventh parameter starts at 32 + 10 * 4 = 72 and fills the last four bytes.
    EXPECT_EQ(b[72 + i], half[i]);
  }
  const RegressionRecord back = decodeRegressionRecord(b.data());
  EXPECT_EQ(back.date, r.date);
  EXPECT_EQ(back.parameters, r.parameters);
}

// The third character may be anything, as "jrXmo dd" shows, while a wrong first or fifth one makes
// the head binary. Four characters are too few to decide for text. The size is given separately
// because the head that starts with a zero byte would count as empty if measured as a C string.
TEST(RegressionFile, FormIsDecidedByCharactersOneTwoFourAndFive) {
  const struct {
    const char* head;
    std::size_t size;
    bool text;
  } cases[] = {
      {"jr mo", 5, true}, {"jrXmo dd", 8, true}, {"jr mx", 5, false},
      {"\0r mo", 5, false}, {"jr m", 4, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.head);
    EXPECT_EQ(isTextRegressionHeader(reinterpret_cast<const unsigned char*>(c.head), c.size), c.text);
  }
}

TEST(RegressionFile, EndDateEndsOnlyTheDecidingRegion) {
  std::ostringstream out;
  // TimeCode takes year, month, day, hour, so this is hour 1 of 1.1.1995, the date of the second
  // record.
  const std::int64_t end = TimeCode(1995, 1, 1, 1);
  for (bool decides : {true, false}) {
    SCOPED_TRACE(decides);
    RegressionFileReader r(out, "temperature", meteoData("regression_region1.txt"));
    ModelDate current;
    r.FindRegressionStartDate({0, 1, 1, 1995}, current);
    std::int16_t endOfData = 0;
    r.NextRegressionRecord(current, end, decides, endOfData);
    EXPECT_EQ(current, (ModelDate{1, 1, 1, 1995}));
    // The record on the end date was still delivered; the next one, in 2899, lies beyond it. A
    // deciding region reports the end and keeps its date, another one moves on to 2899 with the
    // flag still 0.
    r.NextRegressionRecord(current, end, decides, endOfData);
    EXPECT_EQ(endOfData, decides ? 1 : 0);
    EXPECT_EQ(current, decides ? (ModelDate{1, 1, 1, 1995}) : (ModelDate{0, 1, 1, 2899}));
  }
}

TEST(RegressionFile, AbsentStartDate_Gives51) {
  ScratchDir dir("regression_absent");
  const std::string binary = dir.file("region1.bin");
  writeBinary(binary, fixtureRecords());
  for (const std::string& file : {meteoData("regression_region1.txt"), binary}) {
    std::ostringstream out;
    RegressionFileReader r(out, "temperature", file);
    ModelDate current;
    // Hour 3 on 2.1.1995 is in neither form of the file, and both must give the same code and
    // message.
    EXPECT_EQ(thrownCode([&] { r.FindRegressionStartDate({3, 2, 1, 1995}, current); }), 51);
    EXPECT_NE(out.str().find("\n\nEOF reached: " + file + ", date 2.1.1995, 3. h not found!\n"),
              std::string::npos)
        << out.str();
  }
  std::ostringstream out;
  // Constructing a reader for an absent file must not throw; the failure to open shows up as code
  // 49 in the search.
  RegressionFileReader missing(out, "temperature", dir.file("none.txt"));
  ModelDate current;
  EXPECT_EQ(thrownCode([&] { missing.FindRegressionStartDate({0, 1, 1, 1995}, current); }), 49);
  EXPECT_NE(out.str().find("\nerror opening file " + dir.file("none.txt")), std::string::npos);
}

TEST(RegressionFile, TextRowWithWrongParameterCount_StopsWith55) {
  ScratchDir dir("regression_rows");
  const std::string file = dir.file("r.txt");
  writeFile(file, "jr mo\n2000 1 1 0 1 2 3 4 5 6 7 8 9 10 11\n2000 1 1 1 1 2 3 4 5 6 7 8 9 10\n");
  std::ostringstream out;
  RegressionFileReader r(out, "temperature", file);
  ModelDate current;
  // The search must succeed although a faulty row follows: the error belongs to the step that
  // reaches that row.
  r.FindRegressionStartDate({0, 1, 1, 2000}, current);
  std::int16_t endOfData = 0;
  EXPECT_EQ(thrownCode([&] { r.NextRegressionRecord(current, kFarEndTimeCode, true, endOfData); }), 55);
  EXPECT_NE(out.str().find("\nerror in regression file " + file +
                           ", line 3: 10 parameters after the date, but a row holds 11\n"),
            std::string::npos)
      << out.str();
}

TEST(RegressionFile, ManyRecordsAcrossRefills) {
  ScratchDir dir("regression_many");
  std::vector<RegressionRecord> records;
  std::ostringstream text;
  text << "jr mo dd hh\n";
  for (int i = 0; i < 8000; ++i) {
    // Days run from 1 to 28 only, so each date is valid in every month, and 8000 hours end in
    // month 12. For i = 700 this gives hour 4, day 2, month 2. Two parameters change with i, so a
    // skipped or repeated record shows in the values as well as in the date. The largest quarter
    // step, 1999.75, has six digits and is printed without rounding.
    const RegressionRecord rec{{i % 24, i / 24 % 28 + 1, i / (24 * 28) + 1, 2020},
                               {static_cast<float>(i) * 0.25f, -0.005f, 900, 2, -0.004f, 1800, 1,
                                -0.003f, 0, static_cast<float>(i), 0}};
    records.push_back(rec);
    text << rec.date.year << ' ' << rec.date.month << ' ' << rec.date.day << ' ' << rec.date.hour
         << ' ' << static_cast<float>(i) * 0.25f << " -0.005 900 2 -0.004 1800 1 -0.003 0 " << i
         << " 0\n";
  }
  // More than two full buffers of records, so that reading them all crosses several refills.
  ASSERT_GT(records.size(), 2 * static_cast<std::size_t>(kRegressionBufferRows));
  writeFile(dir.file("r.txt"), text.str());
  writeBinary(dir.file("r.bin"), records);
  for (const char* name : {"r.txt", "r.bin"}) {
   // The second run looks ahead after every step, also where the buffer is used up, and must still
   // read the same records.
   for (const bool peek : {false, true}) {
    SCOPED_TRACE(std::string(name) + (peek ? " with look-ahead" : ""));
    std::ostringstream out;
    RegressionFileReader r(out, "temperature", dir.file(name));
    ModelDate current;
    r.FindRegressionStartDate({0, 1, 1, 2020}, current);
    std::int16_t endOfData = 0;
    for (std::size_t i = 1; i < records.size(); ++i) {
      r.NextRegressionRecord(current, kFarEndTimeCode, true, endOfData);
      ASSERT_EQ(endOfData, 0) << i;
      ASSERT_EQ(current, records[i].date) << i;
      ASSERT_EQ(r.parameters, records[i].parameters) << i;
      if (peek) {
        // True up to the record before the last, then false, without moving the current record.
        ASSERT_EQ(r.HasFollowingRecord(), i + 1 < records.size()) << i;
      }
    }
    // No row of zeros was written here, so the plain end of the file has to set the flag.
    r.NextRegressionRecord(current, kFarEndTimeCode, true, endOfData);
    EXPECT_EQ(endOfData, 1);
   }
  }
}

}  // namespace
}  // namespace tarnu
