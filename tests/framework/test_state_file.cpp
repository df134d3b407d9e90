// The state file as a whole: written under a temporary name and renamed when
// closed, so that a full disk leaves the file from before as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <vector>
#include <string>

#include "framework/errors.h"
#include "framework/state_file.h"
#include "framework/state_set.h"
#include "support/test_support.h"

namespace tarnu::test {
namespace {

TEST(StateFile, AFullDiskLeavesTheFileFromBeforeAndNoTemporaryFile) {
  ScratchDir dir("state_full");
  const std::string path = dir.file("storage.ftz");
  const std::string part = statePartPath(path);
  const std::string before = "[routing_model]\n1 (routing subbasin with tributaries\n0 (number of reservoirs)\n\n\n";
  writeFile(path, before);
  ASSERT_TRUE(beginStateFile(part));
  // The blocks reach the disk; the closing part finds it full.
  writeFile(part, readFile(part) + std::string(3000, 'x') + "\n");
  const std::vector<StateGridRecord> grids{{"out/uz_theta.stack", 2121648, 0x1234abcdULL}};
  bool closed = true;
  {
    FileSizeLimit full(3100);
    closed = closeStateFile(part, path, ModelDate{3, 1, 5, 2014}, grids);
  }
  EXPECT_FALSE(closed);
  EXPECT_EQ(readFile(path), before);
  EXPECT_FALSE(std::filesystem::exists(part));

  // With room, the same file is closed, renamed, and its closing part reads back.
  ASSERT_TRUE(beginStateFile(part));
  ASSERT_TRUE(closeStateFile(part, path, ModelDate{3, 1, 5, 2014}, grids));
  EXPECT_FALSE(std::filesystem::exists(part));
  EXPECT_EQ(readFile(path),
            "[storage content file] complete only with its closing line\n"
            "[state text] 59 3dd01231c1e7bbad\n"
            "[state grid] 2014 5 1 3 2121648 000000001234abcd out/uz_theta.stack\n"
            "[end of storage content file] state of 2014 5 1 3 (year month day hour)\n");
  std::ostringstream out;
  StateFile f = openStateFileForReading(out, path);
  const StateFileClosing closing = readStateFileClosing(out, f.get(), path);
  EXPECT_TRUE(closing.closed);
  EXPECT_EQ(closing.date, (ModelDate{3, 1, 5, 2014}));
  ASSERT_EQ(closing.grids.size(), 1u);
  EXPECT_EQ(closing.grids[0].path, "out/uz_theta.stack");
  EXPECT_EQ(closing.grids[0].bytes, 2121648u);
  EXPECT_EQ(closing.grids[0].checksum, 0x1234abcdULL);
  EXPECT_EQ(out.str(), "");
}

// The closing part holds the size and checksum of the text before it (the
// figures worked out by hand for FNV-1a over the lines): a block changed,
// lost or put in from another state is refused; the same text copied with CR
// LF line ends or a byte-order mark, and a file of the release before the
// checksum, read as they are.
TEST(StateFile, ItsChecksumCoversItsOwnBlocks) {
  ScratchDir dir("state_text");
  const std::string path = dir.file("storage.ftz");
  const std::string part = statePartPath(path);
  const std::string header = "[storage content file] complete only with its closing line\n";
  // A last block without its line end: the closing part begins on a line of its own all the same.
  ASSERT_TRUE(beginStateFile(part));
  writeFile(part, readFile(part) + "[routing_model]\n1 (code)");
  ASSERT_TRUE(closeStateFile(part, path, ModelDate{6, 1, 5, 2014}, {}));
  const std::string state = readFile(path);
  const std::string closing = "[end of storage content file] state of 2014 5 1 6 (year month day hour)\n";
  ASSERT_EQ(state, header + "[routing_model]\n1 (code)\n[state text] 84 d2fe38d9cd92ed72\n" + closing);

  const std::string blocks = header + "[routing_model]\n1 (code)\n";
  const std::string refused = "error in storage content file " + path +
                              ": its blocks are not the ones written with the state of 1.5.2014 6 h (the checksum "
                              "of its text differs: a block was changed, lost or put in from another state)\nstart "
                              "from the state file as the run wrote it, or without reading the state (read flag 0)\n";
  const std::string sealed = "[state text] 84 d2fe38d9cd92ed72\n" + closing;
  std::string crlf;
  for (char c : state) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  struct Case {
    const char* what;
    std::string text;
    bool reads;
    bool checked;
  };
  const Case cases[] = {
      {"as written", state, true, true},
      {"a number changed, the size the same", header + "[routing_model]\n2 (code)\n" + sealed, false, true},
      {"a block lost", header + sealed, false, true},
      {"a block of another state put in",
       blocks + "[surface_routing_velocities]\n0.5 (row 1)\n" + sealed, false, true},
      {"the checksum changed", blocks + "[state text] 84 d2fe38d9cd92ed73\n" + closing, false, true},
      {"the size changed", blocks + "[state text] 85 d2fe38d9cd92ed72\n" + closing, false, true},
      {"copied with CR LF line ends", crlf, true, true},
      {"with a byte-order mark in front", "\xEF\xBB\xBF" + state, true, true},
      {"of the release before the checksum", blocks + closing, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile(path, c.text);
    std::ostringstream out;
    int code = 0;
    StateFileClosing read;
    try {
      StateFile f = openStateFileForReading(out, path);
      read = readStateFileClosing(out, f.get(), path);
    } catch (const ModelError& e) {
      code = e.code();
    }
    if (c.reads) {
      EXPECT_EQ(code, 0) << out.str();
      EXPECT_EQ(out.str(), "");
      EXPECT_EQ(read.text.present, c.checked);
      EXPECT_EQ(read.date, (ModelDate{6, 1, 5, 2014}));
    } else {
      EXPECT_EQ(code, 71);
      EXPECT_EQ(out.str(), refused + "Tarnu throws...\n");
    }
  }
  // The checksum of a text held whole is the one of the file.
  EXPECT_EQ(sumStateText(state).checksum, 0xd2fe38d9cd92ed72ULL);
  EXPECT_EQ(sumStateText(state).bytes, 84u);
}

// A set whose last rename fails goes back to the set before: the replaced
// file has its old bytes, the file that was new is gone, no part file is left;
// a set that takes its names leaves only the new files.
TEST(StateFile, AStateSetTakesItsNamesWholeOrNotAtAll) {
  ScratchDir dir("state_set");
  const std::string grid = dir.file("theta.stack"), fresh = dir.file("qb.bin"), state = dir.file("storage.ftz");
  const auto staged = [&](StagedFiles& set, bool stateWritten) {
    writeFile(grid, "old grid");
    writeFile(state, "old state");
    std::filesystem::remove(fresh);
    writeFile(grid + ".part", "new grid");
    writeFile(fresh + ".part", "new qb");
    if (stateWritten) writeFile(state + ".part", "new state");
    set.expectCommit();
    set.hold();
    set.add(grid + ".part", grid, grid);
    set.add(fresh + ".part", fresh, fresh);
  };
  const auto leftOver = [&] {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
      const std::string n = e.path().filename().string();
      if (n.find(".part") != std::string::npos || n.find(".prev") != std::string::npos) names.push_back(n);
    }
    return names;
  };

  StagedFiles failing;
  staged(failing, false);  // the state file's part is missing: its rename fails
  EXPECT_EQ(failing.writtenPathOf(grid), grid + ".part");
  EXPECT_FALSE(failing.commit(state + ".part", state));
  EXPECT_EQ(failing.failedPath(), state);
  EXPECT_EQ(readFile(grid), "old grid");
  EXPECT_FALSE(std::filesystem::exists(fresh));
  EXPECT_EQ(readFile(state), "old state");
  EXPECT_EQ(leftOver(), std::vector<std::string>{});

  StagedFiles whole;
  staged(whole, true);
  EXPECT_TRUE(whole.commit(state + ".part", state));
  EXPECT_EQ(readFile(grid), "new grid");
  EXPECT_EQ(readFile(fresh), "new qb");
  EXPECT_EQ(readFile(state), "new state");
  EXPECT_EQ(leftOver(), std::vector<std::string>{});

  // Not committed: the part files it holds go with the set (the state file's is not among them).
  {
    StagedFiles dropped;
    staged(dropped, true);
  }
  EXPECT_EQ(readFile(grid), "old grid");
  EXPECT_EQ(leftOver(), std::vector<std::string>{"storage.ftz.part"});
}

// A set as a stopped run leaves it, made whole by the next set-up: with its
// list and the state file's part still there the set before comes back;
// with the list and no part (the state file took its name) the new set
// stays; without a list only part files are left, and go. Files of another
// state file's set in the same folder are not touched.
TEST(StateFile, ASetThatAStoppedRunLeftHalfInPlaceIsMadeWhole) {
  ScratchDir dir("state_repair");
  const std::string state = dir.file("storage.ftz");
  const std::string head = "[state set] files that take their names before the state file takes its own\n";
  // Another set beside it, as another control file's run left it.
  const std::vector<std::string> others{dir.file("other.ftz.commit"), dir.file("other.ftz.part"),
                                        dir.file("other.bin.prev"), dir.file("other.bin.part")};
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;  // name in the folder, content
    StateSetRepair::Found found;
    int count;
    std::vector<std::pair<std::string, std::string>> after;  // name, content ("" for none)
  };
  const Case cases[] = {
      {"stopped after the grid took its name, before the state file",
       {{"storage.ftz.commit", head + "kept theta.stack\nnew qb.bin\n"}, {"storage.ftz", "old state"},
        {"storage.ftz.part", "new state"}, {"theta.stack", "new grid"}, {"theta.stack.prev", "old grid"},
        {"qb.bin", "new qb"}},
       StateSetRepair::Found::OldPutBack, 2,
       {{"storage.ftz", "old state"}, {"theta.stack", "old grid"}, {"qb.bin", ""}, {"theta.stack.prev", ""},
        {"storage.ftz.part", ""}, {"storage.ftz.commit", ""}}},
      {"stopped as the grid was kept, before any rename",
       {{"storage.ftz.commit", head + "kept theta.stack\nnew qb.bin\n"}, {"storage.ftz", "old state"},
        {"storage.ftz.part", "new state"}, {"theta.stack", "old grid"}, {"theta.stack.part", "new grid"},
        {"qb.bin.part", "new qb"}},
       StateSetRepair::Found::OldPutBack, 0,
       {{"theta.stack", "old grid"}, {"theta.stack.part", ""}, {"qb.bin.part", ""}, {"qb.bin", ""},
        {"storage.ftz.part", ""}}},
      {"stopped after the state file took its name",
       {{"storage.ftz.commit", head + "kept theta.stack\nnew qb.bin\n"}, {"storage.ftz", "new state"},
        {"theta.stack", "new grid"}, {"theta.stack.prev", "old grid"}, {"qb.bin", "new qb"}},
       StateSetRepair::Found::NewWhole, 1,
       {{"storage.ftz", "new state"}, {"theta.stack", "new grid"}, {"qb.bin", "new qb"}, {"theta.stack.prev", ""},
        {"storage.ftz.commit", ""}}},
      {"stopped while writing the set",
       {{"storage.ftz.commit.part", head + "kept theta.stack\nnew qb.b"}, {"storage.ftz", "old state"},
        {"storage.ftz.part", "new sta"}, {"theta.stack", "old grid"}, {"theta.stack.part", "new grid"}},
       StateSetRepair::Found::PartsLeft, 3,
       {{"storage.ftz", "old state"}, {"theta.stack", "old grid"}, {"theta.stack.part", ""},
        {"storage.ftz.part", ""}, {"storage.ftz.commit.part", ""}}},
      {"a list this program did not write",
       {{"storage.ftz.commit", "theta.stack\n"}, {"storage.ftz", "old state"}, {"theta.stack", "new grid"},
        {"theta.stack.prev", "old grid"}},
       StateSetRepair::Found::Unreadable, 0,
       {{"theta.stack", "new grid"}, {"theta.stack.prev", "old grid"}, {"storage.ftz.commit", "theta.stack\n"}}},
      {"a whole set", {{"storage.ftz", "old state"}, {"theta.stack", "old grid"}}, StateSetRepair::Found::Nothing, 0,
       {{"theta.stack", "old grid"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) std::filesystem::remove(e.path());
    for (const std::string& o : others) writeFile(o, "not of this set");
    for (const auto& [name, content] : c.files) writeFile(dir.file(name), content);
    std::vector<std::string> claimed;
    const StateSetRepair r = repairStateSet(state, [&](const std::string& f) { claimed.push_back(f); });
    EXPECT_EQ(r.found, c.found);
    EXPECT_EQ(r.files, c.count);
    for (const auto& [name, content] : c.after) {
      if (content.empty()) {
        EXPECT_FALSE(std::filesystem::exists(dir.file(name))) << name;
      } else {
        EXPECT_EQ(readFile(dir.file(name)), content) << name;
      }
    }
    for (const std::string& o : others) EXPECT_EQ(readFile(o), "not of this set") << o;
    EXPECT_EQ(claimed.empty(), c.found == StateSetRepair::Found::Nothing || c.found == StateSetRepair::Found::Unreadable);
    // Once whole, the set is left as it is.
    if (c.found != StateSetRepair::Found::Unreadable) {
      EXPECT_EQ(repairStateSet(state, [](const std::string&) {}).found, StateSetRepair::Found::Nothing);
    }
  }
}

}  // namespace
}  // namespace tarnu::test

namespace tarnu {
namespace {

// A channel the run emptied may hold -1e-17 m3, which the run went on with
// and wrote; reading that state back refused it (71), so a joined tributary's
// run could not go on from its own state.
TEST(StateFile, AStoreARunLeftAFewUlpsBelowZeroGoesOnAsWritten_WaterBelowZeroIsRefused) {
  struct Case {
    double value;
    double most;
    bool admitted;
  };
  const Case cases[] = {
      {-1.04083e-17, 2.6e6, true},   // an emptied channel storage [m3]
      {-1e-13, HUGE_VAL, true},      // a store without a top: round-off of 1
      {-1e-9, 10000.0, true},        // a sub-basin store [mm]: 1e-12 of 10 m
      {-1e-7, 10000.0, false},
      {-1e-3, 2.6e6, false},
      {-1e30, 2.6e6, false},
      {0.0, 2.6e6, true},
  };
  for (const Case& c : cases) {
    std::ostringstream out;
    int code = 0;
    try {
      checkStateValue(out, "wqtab[1].storages[subchannel 3]: main channel 1", c.value, true, c.most);
    } catch (const ModelError& e) {
      code = e.code();
    }
    EXPECT_EQ(code, c.admitted ? 0 : kErrStateFileContent) << c.value << " of at most " << c.most;
    if (!c.admitted) {
      EXPECT_NE(out.str().find("which no amount of water can be"), std::string::npos) << out.str();
    }
  }
}

}  // namespace
}  // namespace tarnu
