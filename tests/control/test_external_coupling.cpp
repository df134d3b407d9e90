// The coupling section of the settings object, its link to the pool and the registry, and the grids read from the partner.
#include <gtest/gtest.h>

#include <filesystem>

#include "control/defltuzr.h"
#include "control/external_coupling.h"
#include "external_coupling_fixture.h"

namespace tarnu {
namespace {

namespace fs = std::filesystem;
using test::LinkedSection;
using test::Reading;
using test::SettingsReader;
using test::couplingSection;
using test::readSection;

// Runs the stages of the settings reader on short control texts and checks what the coupling
// section leaves in the settings object. The path goes from reading the section, through linking
// its names to the grids of the pool and the statistics of the registry, to the exchange that
// reads the partner's grids. Linking needs a section read with code 0, and the exchange needs the
// link, because the grids are read into the memory found there. Refused input is checked by its
// code and by a piece of the console text.
TEST(ReadExternalCoupling, AbsentOrModeZero_CouplingOffNothingMoreRead) {
  const std::string modeZero = "0   Coupling mode\nthis is not read\n";
  const std::string* bodies[] = {nullptr, &modeZero};
  for (const std::string* body : bodies) {
    SCOPED_TRACE(body == nullptr ? "absent" : "mode 0");
    Reading r = readSection(body);
    ASSERT_EQ(r.code, 0) << r.reader->console.str();
    const defaultini& ini = *r.reader->ini;
    EXPECT_FALSE(ini.IsCoupled());
    EXPECT_EQ(r.coupling().couplingMode, 0);
    EXPECT_TRUE(r.coupling().waitSemaphoreFile.empty());
    EXPECT_TRUE(r.coupling().readGrids.empty());
    EXPECT_EQ(ini.GetWaitInterval(), 100);
    EXPECT_EQ(ini.GetExchangeMode(), 'I');
    EXPECT_NE(ini.controlFile, nullptr);  // left open for the last stage
  }
}

// Mode 1 couples; mode 2 reads the same section but does not couple.
TEST(ReadExternalCoupling, ModesOneAndTwo_ReadTheWholeSection) {
  for (const char* mode : {"1", "2"}) {
    SCOPED_TRACE(mode);
    const std::string body = couplingSection(mode);
    Reading r = readSection(&body);
    ASSERT_EQ(r.code, 0) << r.reader->console.str();
    const defaultini& ini = *r.reader->ini;
    const ExternalCouplingSettings& c = r.coupling();
    const std::string dir = r.reader->dir.path().string() + "/";
    EXPECT_EQ(ini.IsCoupled(), std::string(mode) == "1");
    EXPECT_EQ(ini.GetWaitSemaphoreName(), dir + "sync.txt");
    EXPECT_EQ(ini.GetWaitInterval(), 250);
    EXPECT_EQ(ini.GetExchangeMode(), 'D');
    EXPECT_EQ(ini.GetExternalTimeStep(), 60);
    // True because one of the read grids has the internal name GWTableExtern; the list in the test
    // with the long names lacks it and gives false.
    EXPECT_TRUE(ini.HasExternalGWTable());
    ASSERT_EQ(c.readGrids.size(), 2u);
    EXPECT_EQ(c.readGrids[1].fileName, dir + "inflow.asc");
    EXPECT_EQ(c.readGrids[1].internalName, "inflow");
    EXPECT_EQ(c.readGrids[0].fillCode, 1);
    EXPECT_EQ(c.readGrids[0].renameCode, 1);
    EXPECT_EQ(c.readGrids[1].renameCode, 0);
    ASSERT_EQ(c.writeGrids.size(), 3u);
    EXPECT_EQ(c.writeGrids[0].writeCode, "SumTotal_D");
    EXPECT_EQ(c.writeGrids[1].writeCode, "Mean");
    EXPECT_EQ(c.writeGrids[2].fileName, dir + "out/now.asc");
    // Accumulating codes get a grid of the model's size; the others none.
    EXPECT_EQ(c.writeGrids[0].accumulator.rowHigh(), ini.nrows);
    EXPECT_EQ(c.writeGrids[0].accumulator.colHigh(), ini.ncols);
    EXPECT_FALSE(c.writeGrids[1].accumulator.empty());
    // The third entry has the code Actual, which passes on the grid as it stands and so needs no
    // storage between steps.
    EXPECT_TRUE(c.writeGrids[2].accumulator.empty());
    ASSERT_EQ(c.writeStats.size(), 1u);
    EXPECT_EQ(c.writeStats[0].statisticName, "total_runoff");
    EXPECT_EQ(c.writeStats[0].writeCode, "Sum");
    EXPECT_EQ(ini.GetInformSemaphoreName(), dir + "inform.txt");
    EXPECT_EQ(ini.GetSemaphoreContent(), "ready");
  }
}

TEST(ReadExternalCoupling, NamesLongerThanTheOldLimit_KeptWhole) {
  const std::string longName = std::string(1500, 'g');
  // The values stand in the order in which they are read: mode, semaphore file, wait interval,
  // exchange letter, time step, three counts with their entries (1 read grid, 0 write grids, 0
  // statistics), and last the file and content that inform the partner.
  const std::string body = "1 mode\nsync.txt\n100\nI\n60\n1\n" + longName + ".asc " + longName +
                           " 0 2\n0\n0\ninform.txt\nready\n";
  Reading r = readSection(&body);
  ASSERT_EQ(r.code, 0) << r.reader->console.str();
  ASSERT_EQ(r.coupling().readGrids.size(), 1u);
  EXPECT_EQ(r.coupling().readGrids[0].fileName, longName + ".asc");
  EXPECT_EQ(r.coupling().readGrids[0].internalName, longName);
  EXPECT_EQ(r.coupling().readGrids[0].renameCode, 2);
  EXPECT_FALSE(r.reader->ini->HasExternalGWTable());
}

TEST(ReadExternalCoupling, FaultyEntries_StopWithTheirCodeAndMessage) {
  // Shared ending of the messages on entries. It follows the field list after a blank for read
  // grids and without one for write grids and statistics; the comparison is literal, so the
  // difference matters.
  const std::string reason = "defaults\npossible reason: parameter missing or a linefeed \nbefore the end of the parameter block\n";
  const std::string entryStart = "1 mode\nsync.txt\n100\nI\n60\n";
  // Exchange letters and grid or statistic entries give kErrCouplingEntry, while single values
  // such as the wait interval or the semaphore content give kErrControlFile. The letter has to be
  // a capital and the first character of its line: D passes, but a blank before D or a small d is
  // refused.
  const test::FaultCase cases[] = {
      {"letter after a blank", couplingSection("1", " D   exchange interval\n"), kErrCouplingEntry,
       "\n-----------------error------------\nerror reading Coupling Mode (I, H, D, M or Y) for external gw table grid " +
           reason},
      {"letter not an interval", couplingSection("1", "X   exchange interval\n"), kErrCouplingEntry,
       "error reading Coupling Mode (I, H, D, M or Y)"},
      {"lower-case letter", couplingSection("2", "d   exchange interval\n"), kErrCouplingEntry,
       "error reading Coupling Mode (I, H, D, M or Y)"},
      {"read entry without rename code", entryStart + "1\ngw.asc GWTableExtern 1 x\n0\n0\ninform.txt\nready\n",
       kErrCouplingEntry,
       "\n-----------------error------------\nerror reading external (read) grid name/entity/fill code/rename code " +
           reason},
      {"write entry short at the end", entryStart + "0\n2\nout.asc recharge Sum out2.asc\n", kErrCouplingEntry,
       "\n-----------------error------------\nerror reading external (write) grid name/entity/Writecode" + reason},
      {"statistic entry short at the end", entryStart + "0\n0\n1\nstat.txt total_runoff\n", kErrCouplingEntry,
       "\n-----------------error------------\nerror reading external (write) Statfile name/entity/writecode" + reason},
      {"wait interval not a number", "1 mode\nsync.txt\nsoon\n", kErrControlFile,
       "wait interval for scanning for external grids "},
      {"semaphore content missing", entryStart + "0\n0\n0\ninform.txt\n", kErrControlFile,
       "semaphore Content for informing the external model "},
  };
  for (const test::FaultCase& c : cases) {
    SCOPED_TRACE(c.what);
    Reading r = readSection(&c.input);
    EXPECT_EQ(r.code, c.code);
    EXPECT_NE(r.reader->console.str().find(c.message), std::string::npos) << r.reader->console.str();
    EXPECT_EQ(r.reader->ini->controlFile, nullptr);  // a failed stage closes the copy
  }
}

TEST(ReadExternalCoupling, CopyGone_StopsWith21) {
  const std::string body = couplingSection("1");
  test::ControlSections c;
  c.body(test::kHeader) = body;
  SettingsReader r(c.text());
  // The first run ends one stage early, with the copy of the control file still in place. Removing
  // it afterwards makes the coupling stage the one that finds it gone.
  ASSERT_EQ(r.run(StageExternalCoupling - 1), 0) << r.console.str();
  fs::remove(r.ini->controlFilePath);
  EXPECT_EQ(r.run(StageExternalCoupling), kErrControlCopyOpen);
  EXPECT_NE(r.console.str().find("error opening " + r.ini->controlFilePath + "\n"), std::string::npos);
}

TEST(LinkExternalData, FindsGridsAndTheFirstMatchingStatistic) {
  LinkedSection s(couplingSection("1"));
  ASSERT_EQ(s.reading.code, 0) << s.reading.reader->console.str();
  ASSERT_EQ(s.link(), 0) << s.reading.reader->console.str();
  const ExternalCouplingSettings& c = s.reading.coupling();
  // Addresses are compared, not contents: the link keeps pointers to the grids of the pool, so
  // these have to live as long as the settings use them.
  EXPECT_EQ(c.readGrids[0].data, &s.groundwater);
  EXPECT_EQ(c.readGrids[1].data, &s.inflow);
  EXPECT_EQ(c.writeGrids[2].data, &s.recharge);
  // "total_runoff" matches the first title once its blanks are read as '_'.
  EXPECT_EQ(c.writeStats[0].statisticsEntry.values, s.values[0]);
  EXPECT_EQ(c.writeStats[0].statisticsEntry.title, &s.titles[0]);
  EXPECT_EQ(c.registry, &s.registry);
}

TEST(LinkExternalData, UnknownNames_StopWith1004) {
  struct Case {
    const char* what;
    // The text in from is replaced by to, which misspells a name or changes the case of a letter.
    // Both are empty in the last case, where the section is right and the capacity of 0 alone
    // hides the registry entry.
    std::string from, to;
    int capacity;
    std::string message;
  } cases[] = {
      {"read grid", "GWTableExtern 1 1", "GWTableExtrn 1 1", 4,
       "error looking for internal grid to read from @/gw.asc, with internal name \"GWTableExtrn\"\n"
       "possible reason: internal name of the grid is wrong (case sensitive!)\n"},
      {"write grid", "recharge Actual", "Recharge Actual", 4,
       "error looking for internal grid to write to @/out/now.asc with internal name \"Recharge\"\n"},
      {"statistic", "total_runoff Sum", "total_Runoff Sum", 4,
       "error looking for zozanl statistic with internal name \"total_Runoff\"\n"
       "possible reason: name of the statistic entity is wrong (case sensitive!)\n"},
      {"registry searched up to its capacity only", "", "", 0, "error looking for zozanl statistic"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string body = couplingSection("1");
    if (!c.from.empty()) body.replace(body.find(c.from), c.from.size(), c.to);
    LinkedSection s(body);
    ASSERT_EQ(s.reading.code, 0);
    EXPECT_EQ(s.link(c.capacity), kErrCouplingLink);
    std::string message = c.message;
    const std::string dir = s.reading.reader->dir.path().string() + "/";
    if (message.find("@/") != std::string::npos) message.replace(message.find("@/"), 2, dir);
    EXPECT_NE(s.reading.reader->console.str().find(message), std::string::npos) << s.reading.reader->console.str();
  }
}


// After the read the grid is renamed with the date and the clock (1), deleted (0) or left (other
// codes); the synchronisation file goes last.
TEST(ReadExternalGrids, RenameCodesThenSynchronisationFileDeleted) {
  std::string body = couplingSection("1");
  // 23 is the length of the replaced entry. Its text is put back and a third entry follows, with
  // fill code 0 and rename code 7, for a file that is to be left alone.
  body.replace(body.find("@/inflow.asc inflow 0 0"), 23, "@/inflow.asc inflow 0 0 @/kept.asc recharge 0 7");
  // The count has to grow with the list; with 2 the added entry would be taken for the next value
  // of the section.
  body.replace(body.find("2     number external grids (to read)"), 1, "3");
  LinkedSection s(body);
  ASSERT_EQ(s.reading.code, 0) << s.reading.reader->console.str();
  ASSERT_EQ(s.link(), 0) << s.reading.reader->console.str();
  const SettingsReader& r = *s.reading.reader;
  const std::string grid = test::readFile(test::dataPath("control/grids/zones.asc"));
  for (const char* name : {"gw.asc", "inflow.asc", "kept.asc"}) test::writeFile(r.dir.file(name), grid);
  test::writeFile(r.dir.file("sync.txt"), "go");

  // The arguments are year, month, day and hour, as the name of the renamed file shows:
  // 2004_07_31_05.
  ASSERT_EQ(test::thrownCode([&] { r.ini->ReadExternalGrids(2004, 7, 31, 5); }), 0) << r.console.str();
  EXPECT_FLOAT_EQ(s.groundwater[2][3], 7.0f);
  EXPECT_FLOAT_EQ(s.inflow[1][2], 3.0f);
  EXPECT_FALSE(fs::exists(r.dir.file("gw.asc")));
  EXPECT_FALSE(fs::exists(r.dir.file("inflow.asc")));
  EXPECT_TRUE(fs::exists(r.dir.file("kept.asc")));
  EXPECT_FALSE(fs::exists(r.dir.file("sync.txt")));
  // The clock part of the new name cannot be foretold, so files are counted by the start of their
  // name; rfind with position 0 matches at the beginning alone.
  int renamed = 0;
  for (const auto& e : fs::directory_iterator(r.dir.path()))
    if (e.path().filename().string().rfind("gw.asc_2004_07_31_05_", 0) == 0) ++renamed;
  EXPECT_EQ(renamed, 1);

  // Without a synchronisation file to delete the exchange stops with 1001.
  for (const char* name : {"gw.asc", "inflow.asc"}) test::writeFile(r.dir.file(name), grid);
  // The first exchange took away gw.asc, inflow.asc and sync.txt. The two grids are back and
  // kept.asc was left in place, so the exchange gets as far as deleting sync.txt and stops there.
  EXPECT_EQ(test::thrownCode([&] { r.ini->ReadExternalGrids(2004, 7, 31, 6); }), kErrSyncFileDelete);
  // \366 is the single Latin-1 byte for o umlaut, so the text is compared in that encoding and not
  // in UTF-8.
  EXPECT_NE(r.console.str().find("Fehler beim L\366schen der Semaphor-Datei " + r.dir.file("sync.txt")),
            std::string::npos);
}

}  // namespace
}  // namespace tarnu
