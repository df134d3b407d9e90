// Runs of the program that continue from a state file that no run could have
// left whole: values that are no number, negative water or more water than
// their store holds, whole-number fields holding a fraction, a file cut short,
// a copy with CR line ends or a byte-order mark, a changed first line,
// state grids that a later run wrote beside an older state file, and a file
// written before state files were closed, which still reads; and runs whose
// own state could not be written, by a full disk or a kill, which leave the
// state before them to go on from. The example basin runs one hourly
// step, then goes on from its state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/continued_month.h"
#include "framework/state_file.h"
#include "support/state_cells_records.h"
#include "support/test_support.h"

namespace tarnu {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::writeFile;

constexpr const char* kStateFile = "out/storage.ftz";

// The example basin of 1 May 2014, one step (1 h), writing the soil's state
// grids at the end; second() goes on with the step of 2 h from what first() left.
struct ContinuedExample {
  test::ScratchDir dir{"state_faults"};
  std::string control;

  ContinuedExample() {
    fs::copy(test::dataPath("../../examples"), dir.path(), fs::copy_options::recursive);
    control = readFile(dir.file("basin.cntrl"));
    for (const char* grid : {"uz_theta.stack", "uz_hh.stack", "uz_hgeo.stack", "uz_gwstand.bin", "uz_gwtheta.bin",
                             "uz_gwlevel.bin", "uz_qb.bin"}) {
      const std::size_t at = control.find(std::string("$out//") + grid);
      const std::size_t code = control.find('\n', at) + 1;
      control.replace(code, control.find(' ', code) - code, "3");
    }
    test::replaceOnce(control, "31      end day", "1       end day");
  }
  std::string file(const std::string& name) const { return dir.file(name); }
  // `environment`: shell words before the program in place of the usual ones (runProgramWithEnvironment).
  // With everyModule, snow, interception and the variable grids read their state grids too.
  test::RunResult runHours(int from, int to, bool fromState, const std::string& environment = "",
                           bool everyModule = false) const {
    std::string c = everyModule && fromState ? test::readEveryState(control) : control;
    test::replaceOnce(c, "1       start hour", std::to_string(from) + "       start hour");
    test::replaceOnce(c, "24      end hour", std::to_string(to) + "       end hour");
    if (fromState && !everyModule)
      test::replaceOnce(c, "0                          readgrid: the initial state is computed",
                        "1                          readgrid: from the state of the last run");
    writeFile(file("basin.cntrl"), c);
    if (!environment.empty()) return test::runProgramWithEnvironment(environment, "basin.cntrl", dir.path().string());
    return test::runProgram("basin.cntrl", dir.path().string());
  }
  test::RunResult first() const { return runHours(1, 1, false); }
  test::RunResult second(const std::string& environment = "") const { return runHours(2, 2, true, environment); }
  static constexpr const char* stateFile = kStateFile;
  static constexpr const char* lockFile = "basin.lock";
};

// The full example (every module on) of 1 May to 6 h; second() goes on over
// 7 and 8 h with every module reading its state.
struct ContinuedFullExample {
  test::ScratchDir dir{"state_faults_full"};
  std::string control;

  ContinuedFullExample() {
    fs::copy(test::dataPath("../../examples"), dir.path(), fs::copy_options::recursive);
    control = readFile(dir.file("full_basin.cntrl"));
    test::replaceOnce(control, "31      end day", "1       end day");
  }
  std::string file(const std::string& name) const { return dir.file(name); }
  test::RunResult runHours(int from, int to, bool fromState) const {
    std::string c = fromState ? test::readEveryState(control) : control;
    test::replaceOnce(c, "1       start hour", std::to_string(from) + "       start hour");
    test::replaceOnce(c, "24      end hour", std::to_string(to) + "       end hour");
    writeFile(file("full_basin.cntrl"), c);
    return test::runProgram("full_basin.cntrl", dir.path().string());
  }
  test::RunResult first() const { return runHours(1, 6, false); }
  test::RunResult second() const { return runHours(7, 8, true); }
  static constexpr const char* stateFile = "out_full/storage.ftz";
  static constexpr const char* lockFile = "full_basin.lock";
};

// The text with token `token` (0 first, blank-separated) of the line `below`
// lines under the first line holding `label` replaced by `value`, without the
// checksum of the blocks (which refuses any change) so that the block's own
// reader meets the value.
std::string withValue(const std::string& text, const std::string& label, int below, int token,
                      const std::string& value) {
  std::size_t at = text.find(label);
  EXPECT_NE(at, std::string::npos) << label;
  if (at == std::string::npos) return text;
  std::size_t begin = text.rfind('\n', at) + 1;
  for (int k = 0; k < below; ++k) begin = text.find('\n', begin) + 1;
  for (int k = 0; k < token; ++k) begin = text.find(' ', begin) + 1;
  std::string t = text;
  t.replace(begin, t.find_first_of(" \n", begin) - begin, value);
  return test::withoutStateChecksum(t);
}

// The text of token `token` of the line `below` lines under the first line holding `label`.
std::string tokenOf(const std::string& text, const std::string& label, int below, int token) {
  std::size_t begin = text.rfind('\n', text.find(label)) + 1;
  for (int k = 0; k < below; ++k) begin = text.find('\n', begin) + 1;
  for (int k = 0; k < token; ++k) begin = text.find(' ', begin) + 1;
  return text.substr(begin, text.find_first_of(" \n", begin) - begin);
}

// The same text with CR LF line ends, as an editor or a checkout may leave it.
std::string withCrLf(const std::string& text) {
  std::string t;
  for (char c : text) {
    if (c == '\n') t.push_back('\r');
    t.push_back(c);
  }
  return t;
}

constexpr const char* kByteOrderMark = "\xEF\xBB\xBF";

// The failed run left the state file as it was, no temporary one, and no half-written grid.
template <class Example>
void expectNothingLeftLookingComplete(const Example& ex, const std::string& stateBefore) {
  EXPECT_EQ(readFile(ex.file(ex.stateFile)), stateBefore);
  EXPECT_FALSE(fs::exists(ex.file(std::string(ex.stateFile) + ".part")));
  EXPECT_FALSE(fs::exists(ex.file(ex.lockFile)));
}

// The run from state file c.input stops as the case says and leaves that file as it was.
template <class Example>
void expectRefused(const Example& ex, const test::FaultCase& c) {
  SCOPED_TRACE(c.what);
  writeFile(ex.file(ex.stateFile), c.input);
  const test::RunResult r = ex.second();
  EXPECT_EQ(r.exitCode, c.code) << r.output;
  EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("Program aborted with exit code " + std::to_string(c.code) + "\n"), std::string::npos);
  expectNothingLeftLookingComplete(ex, c.input);
}

const std::string kCutMessage =
    "error in storage content file out/storage.ftz: its last line is not its closing line \"[end of storage "
    "content file] state of ...\"\n(the run that wrote it did not finish writing it)\n";

TEST(StateFileFaults, ValuesThatNoStateCanHoldStopWith71AndTheirLabel) {
  ContinuedExample ex;
  const test::RunResult made = ex.first();
  ASSERT_EQ(made.exitCode, 0) << made.output;
  const std::string state = readFile(ex.file(kStateFile));

  const test::FaultCase cases[] = {
      {"outflow of the direct-flow storage is no number", withValue(state, "(QDd[0][1])", 0, 0, "nan"), 71,
       "error in storage file content reading QDd[0][1]:\nvalue in storage file is: nan, which is no number\n"},
      {"interflow storage outflow infinite", withValue(state, "(QIi[0][2])", 0, 0, "inf"), 71,
       "reading QIi[0][2]:\nvalue in storage file is: inf, which is no number\n"},
      {"water travelling in a zone far below 0", withValue(state, "(zone 1 and maxzeit)", 1, 1, "-1e30"), 71,
       "reading zoneFZT_QD[0][1][1].sx:\nvalue in storage file is: -1e+30, which no amount of water can be\n"},
      {"cell weight of a zone no number", withValue(state, "(zone 1 and maxzeit)", 2, 4, "nan"), 71,
       "reading zoneFZT_QI[0][1][1].RelCellSum:\nvalue in storage file is: nan, which is no number\n"},
      // A relative check |(v - c) / v| > 1e-5 is false for NaN: the parameter must not pass.
      {"storage constant of the run no number", withValue(state, "(kelsqd in min)", 0, 0, "nan"), 71,
       "error in storage file content reading m:\nvalue in actual control is:   120\nbut value in storage file is: "
       "nan\n"},
      {"routed discharge in a channel queue infinite",
       withValue(state, "(tracer/flow index and tributary subbasin)", 1, 0, "inf"), 71,
       "reading flowArrays[0][1][1]:\nvalue in storage file is: inf, which is no number\n"},
      {"outflow of a sub-channel far below 0", withValue(state, "].Qaus[subchannel 1][1..4])", 0, 0, "-1e30"), 71,
       "reading wqtab[1].Qaus[subchannel 1][1]:\nvalue in storage file is: -1e+30, which no amount of water can be\n"},
      {"water in a channel storage far below 0",
       withValue(state, "subChannelEnd and storages[subchannel 1]", 0, 1, "-1e30"), 71,
       "reading wqtab[1].storages[subchannel 1]: main channel 1:\nvalue in storage file is: -1e+30, which no amount "
       "of water can be\n"},
      // Finite, but more water than the store can hold: the run would go on with it.
      {"outflow of the interflow storage beyond any sub-basin", withValue(state, "(QIi[0][2])", 0, 0, "1e30"), 71,
       "reading QIi[0][2]:\nvalue in storage file is: 1e+30, which is more than its store can hold (at most 10000)\n"},
      {"outflow of the interflow storage of a million mm", withValue(state, "(QIi[0][2])", 0, 0, "1e6"), 71,
       "reading QIi[0][2]:\nvalue in storage file is: 1e+06, which is more than its store can hold (at most 10000)\n"},
      {"water travelling in a zone beyond any sub-basin", withValue(state, "(zone 1 and maxzeit)", 1, 1, "1e30"), 71,
       "reading zoneFZT_QD[0][1][1].sx:\nvalue in storage file is: 1e+30, which is more than its store can hold"},
      {"water in a channel storage beyond its table",
       withValue(state, "subChannelEnd and storages[subchannel 1]", 0, 1, "1e30"), 71,
       "reading wqtab[1].storages[subchannel 1]: main channel 1:\nvalue in storage file is: 1e+30, which is more "
       "than its store can hold (at most "},
      // A whole-number field holding a fraction was read as its whole part, the rest as the next value.
      {"queue end of a sub-channel a fraction",
       withValue(state, "subChannelEnd and storages[subchannel 1]", 0, 0,
                 tokenOf(state, "subChannelEnd and storages[subchannel 1]", 0, 0) + ".7"),
       71,
       "reading wqtab[1].subChannelEnd[subchannel 1]:\nvalue in storage file is: " +
           tokenOf(state, "subChannelEnd and storages[subchannel 1]", 0, 0) + ".7, which is no whole number\n"},
      {"number of reservoirs a fraction", withValue(state, "(number of reservoirs)", 0, 0, "1.5"), 71,
       "reading number of reservoirs:\nvalue in storage file is: 1.5, which is no whole number\n"},
      {"number of sub-basins a fraction", withValue(state, "(number of subasins)", 0, 0, "6.2"), 71,
       "reading number of subbasins:\nvalue in storage file is: 6.2, which is no whole number\n"},
  };
  for (const test::FaultCase& c : cases) {
    ASSERT_TRUE(c.input != state) << c.what;
    expectRefused(ex, c);
  }
}

// The blocks of the overland flow, the aquifer and the irrigation supply:
// a value finite but beyond any store ran on with exit 0 (a velocity of 1e30
// m/s gave a cell twice its surface water, a deficit of 1e30 m a head of
// -2e31 m, a debt of 1e30 m3 was carried on).
TEST(StateFileFaults, TheFullExamplesBlocksHoldNoValueBeyondTheirStores) {
  ContinuedFullExample ex;
  const test::RunResult made = ex.first();
  ASSERT_EQ(made.exitCode, 0) << made.output;
  const std::string state = readFile(ex.file(ex.stateFile));
  const std::string beyond = "value in storage file is: 1e+30, which is more than its store can hold (at most ";
  // The velocities and the aquifer's deficits are cell arrays beside the state file.
  struct CellCase {
    const char* what;
    std::string name;
    bool floats;
    const char* message;
  };
  const CellCase cellCases[] = {
      {"a velocity of 1e30 m/s", std::string(ex.stateFile) + ".SurfaceRoutingModel.velocities", true,
       "SurfaceRoutingModel.velocities of the cell at row "},
      {"a top-layer deficit of 1e30 m", std::string(ex.stateFile) + ".groundwater_flow.top_layer_deficit",
       false, "groundwater_flow.top_layer_deficit of the cell at row "},
  };
  for (const CellCase& c : cellCases) {
    SCOPED_TRACE(c.what);
    const std::string path = ex.file(c.name);
    const std::string kept = readFile(path);
    const std::string input =
        c.floats ? test::withCellValue(state, path, c.name, 1e30f) : test::withCellValue(state, path, c.name, 1e30);
    ASSERT_TRUE(input != state);
    writeFile(ex.file(ex.stateFile), input);
    const test::RunResult r = ex.second();
    EXPECT_EQ(r.exitCode, 71) << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("e+30: it must be "), std::string::npos) << r.output;
    expectNothingLeftLookingComplete(ex, input);
    writeFile(path, kept);
  }
  const test::FaultCase cases[] = {
      {"a river's debt of 1e30 m3", withValue(state, "(riverOwed[1]:", 0, 0, "1e30"), 71,
       "reading riverOwed[1]: what the river owes its takers [m3], its substance:\n" + beyond + "2.6906e+09)\n"},
      {"river water of 1e30 mm offered irrigation", withValue(state, "(maxirrig[2]:", 0, 0, "1e30"), 71,
       "reading maxirrig[2]: river water offered irrigation [mm per step], its concentrations:\n" + beyond +
           "10000)\n"},
  };
  for (const test::FaultCase& c : cases) {
    ASSERT_TRUE(c.input != state) << c.what;
    expectRefused(ex, c);
  }
  // The state as written goes on.
  writeFile(ex.file(ex.stateFile), state);
  const test::RunResult on = ex.second();
  EXPECT_EQ(on.exitCode, 0) << on.output;
}

TEST(StateFileFaults, AFileCutShortIsRefused_AFileWrittenBeforeFilesWereClosedStillReads) {
  ContinuedExample ex;
  const test::RunResult made = ex.first();
  ASSERT_EQ(made.exitCode, 0) << made.output;
  const std::string state = readFile(ex.file(kStateFile));
  const std::string header = "[storage content file] complete only with its closing line\n";
  const std::string closing = "[end of storage content file] state of 2014 5 1 1 (year month day hour)\n";
  ASSERT_EQ(state.rfind(header, 0), 0u);
  ASSERT_EQ(state.substr(state.size() - closing.size()), closing);
  // The blocks as a run before the closing line wrote them: routing's and the soil's, no header, no
  // checksum, no grid lines, no closing line.
  const std::size_t soil = state.find("[unsatzon_model]");
  const std::string blocks = state.substr(header.size(), state.find("\n[", soil) + 1 - header.size());
  // Cut inside the unsaturated zone's last number, as a full disk or a killed run leaves it.
  const std::size_t lastLabel = blocks.rfind(" (QIi[0][6])");
  ASSERT_NE(lastLabel, std::string::npos);
  const std::string lastValue = blocks.substr(blocks.rfind('\n', lastLabel) + 1, lastLabel - blocks.rfind('\n', lastLabel) - 1);
  ASSERT_GT(lastValue.size(), 2u) << "the last value is too short to cut: " << lastValue;

  const test::FaultCase cases[] = {
      {"cut inside the last number", header + blocks.substr(0, blocks.rfind('\n', lastLabel) + 3), 71, kCutMessage},
      {"cut inside the closing line", state.substr(0, state.size() - 24), 71, kCutMessage},
      {"closing line without its line end", state.substr(0, state.size() - 1), 71, kCutMessage},
      {"something after the closing line", state + "0.01\n", 71, kCutMessage},
  };
  for (const test::FaultCase& c : cases) expectRefused(ex, c);

  // A file of the format before the closing line, even one cut short, is read as it always was.
  writeFile(ex.file(kStateFile), blocks);
  const test::RunResult old = ex.second();
  ASSERT_EQ(old.exitCode, 0) << old.output;
  const std::string rewritten = readFile(ex.file(kStateFile));
  EXPECT_EQ(rewritten.rfind(header, 0), 0u);
  EXPECT_NE(rewritten.find("[end of storage content file] state of 2014 5 1 2 (year month day hour)\n"),
            std::string::npos);
}

// The text of the block "[name]" of a state file, up to the next block.
std::string blockOf(const std::string& state, const std::string& name) {
  const std::size_t at = state.find("\n[" + name + "]\n");
  EXPECT_NE(at, std::string::npos) << name;
  if (at == std::string::npos) return {};
  return state.substr(at + 1, state.find("\n[", at + 1) - at);
}

// The state file of 1 h with a block taken out, a block of the state of 2 h
// (another run's) put in its place or a number of the soil's block changed:
// its checksum refuses each, saying how to go on. A state of the release
// before the checksum with the block taken out goes on and says what starts anew.
TEST(StateFileFaults, ABlockLostOrPutInFromAnotherStateIsRefused_AStateOfTheReleaseBeforeGoesOnAndSaysSo) {
  ContinuedExample ex, other;
  ASSERT_EQ(ex.first().exitCode, 0);
  const std::string state = readFile(ex.file(kStateFile));
  ASSERT_EQ(other.first().exitCode, 0);
  ASSERT_EQ(other.second().exitCode, 0);
  const std::string stateOf2h = readFile(other.file(kStateFile));

  const std::string block = blockOf(state, "evapotranspiration"), later = blockOf(stateOf2h, "evapotranspiration");
  ASSERT_FALSE(block.empty());
  ASSERT_NE(block, later);
  std::string lost = state, spliced = state;
  lost.erase(lost.find(block), block.size());
  spliced.replace(spliced.find(block), block.size(), later);
  const std::string refused =
      "error in storage content file out/storage.ftz: its blocks are not the ones written with the state of "
      "1.5.2014 1 h (the checksum of its text differs: a block was changed, lost or put in from another state)\n"
      "start from the state file as the run wrote it, or without reading the state (read flag 0)\n";
  const std::string interflow = tokenOf(state, "(QIi[0][2])", 0, 0);
  std::string changed = state;
  changed.replace(changed.find(interflow + " (QIi[0][2])"), interflow.size(), interflow + "1");
  const test::FaultCase cases[] = {
      {"the evapotranspiration block taken out", lost, 71, refused},
      {"the evapotranspiration block of the state of 2 h put in", spliced, 71, refused},
      {"the routing block of the state of 2 h put in",
       stateOf2h.substr(0, stateOf2h.find("[unsatzon_model]")) + state.substr(state.find("[unsatzon_model]")),
       71, refused},
      {"a digit added to an outflow of the soil's block", changed, 71, refused},
  };
  for (const test::FaultCase& c : cases) {
    ASSERT_NE(c.input, state) << c.what;
    expectRefused(ex, c);
  }

  writeFile(ex.file(kStateFile), test::withoutStateChecksum(lost));
  const test::RunResult older = ex.second();
  EXPECT_EQ(older.exitCode, 0) << older.output;
  EXPECT_NE(older.output.find("WARNING --> in modul evapotranspiration: the storage content file holds no "
                              "[evapotranspiration]: the sunshine of the day so far starts as at a first start\n"),
            std::string::npos)
      << older.output;
}

TEST(StateFileFaults, StateGridsOfALaterRunBesideAnOlderStateFileAreRefused) {
  ContinuedExample ex;
  ASSERT_EQ(ex.first().exitCode, 0);
  const std::string stateOf1h = readFile(ex.file(kStateFile));
  EXPECT_NE(stateOf1h.find("[state grid] 2014 5 1 1 2121648 "), std::string::npos);
  EXPECT_NE(stateOf1h.find(" out/uz_theta.stack\n"), std::string::npos);
  // The next run writes its grids of 2 h, then dies before its state file is whole.
  const test::RunResult later = ex.second();
  ASSERT_EQ(later.exitCode, 0) << later.output;
  writeFile(ex.file(kStateFile), stateOf1h);

  const test::RunResult r = ex.second();
  EXPECT_EQ(r.exitCode, 71) << r.output;
  EXPECT_NE(r.output.find("error in storage content file out/storage.ftz: the state grid out/"), std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find(" is not the one written with the state of 1.5.2014 1 h"), std::string::npos) << r.output;
  expectNothingLeftLookingComplete(ex, stateOf1h);

  // The same with CR line ends: the grid lines are checked all the same.
  writeFile(ex.file(kStateFile), withCrLf(stateOf1h));
  const test::RunResult crlf = ex.second();
  EXPECT_EQ(crlf.exitCode, 71) << crlf.output;
  EXPECT_NE(crlf.output.find(" is not the one written with the state of 1.5.2014 1 h"), std::string::npos)
      << crlf.output;
}

TEST(StateFileFaults, ACopyWithCrLineEndsOrAByteOrderMarkIsTheSameFile_AChangedFirstLineIsRefused) {
  ContinuedExample ex;
  const test::RunResult made = ex.first();
  ASSERT_EQ(made.exitCode, 0) << made.output;
  const std::string state = readFile(ex.file(kStateFile));
  // Cut inside the unsaturated zone's last number.
  const std::size_t lastLabel = state.rfind(" (QIi[0][6])");
  ASSERT_NE(lastLabel, std::string::npos);
  const std::string cut = state.substr(0, state.rfind('\n', lastLabel) + 3);
  std::string changed = state;
  changed[changed.find("closing line")] = 'k';
  const std::string changedMessage =
      "error in storage content file out/storage.ftz: its first line \"[storage content file] complete only with its "
      "klosing line\" is not the line \"[storage content file] complete only with its closing line\" that begins a "
      "state file, nor the first line of a block\n";
  const test::FaultCase cases[] = {
      {"CR line ends, cut inside the last number", withCrLf(cut), 71, kCutMessage},
      {"byte-order mark, cut inside the last number", kByteOrderMark + cut, 71, kCutMessage},
      {"byte-order mark and CR line ends, cut", kByteOrderMark + withCrLf(cut), 71, kCutMessage},
      {"one character of the first line changed", changed, 71, changedMessage},
      {"CR line ends, one character of the first line changed", withCrLf(changed), 71, changedMessage},
      {"first line without its line end", state.substr(0, state.find('\n')), 71, kCutMessage},
  };
  for (const test::FaultCase& c : cases) expectRefused(ex, c);

  // Whole copies go on as the file itself does, each from the grids of 1 h.
  writeFile(ex.file(kStateFile), state);
  ASSERT_EQ(ex.second().exitCode, 0);
  const std::string continued = readFile(ex.file(kStateFile));
  for (const std::string& copy : {withCrLf(state), kByteOrderMark + state, kByteOrderMark + withCrLf(state)}) {
    ASSERT_EQ(ex.first().exitCode, 0);
    ASSERT_EQ(readFile(ex.file(kStateFile)), state);
    writeFile(ex.file(kStateFile), copy);
    const test::RunResult r = ex.second();
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(readFile(ex.file(kStateFile)), continued);
  }
}

// Files of the output folder whose names end so: what a run leaves under part or kept names.
std::vector<std::string> filesEndingIn(const ContinuedExample& ex, const std::string& end) {
  std::vector<std::string> found;
  for (const fs::directory_entry& e : fs::directory_iterator(ex.file("out"))) {
    const std::string name = e.path().filename().string();
    if (name.size() > end.size() && name.compare(name.size() - end.size(), end.size(), end) == 0) found.push_back(name);
  }
  return found;
}

// Files of the output folder that only a run stopped on its way leaves: part
// files, kept old files and the list of a state set being put in place.
std::vector<std::string> leftOnTheWay(const ContinuedExample& ex) {
  std::vector<std::string> found;
  for (const char* end : {".part", ".prev", ".commit"})
    for (const std::string& name : filesEndingIn(ex, end)) found.push_back(name);
  return found;
}

// The program with one call on one file failing as on a full disk, or dying there (the preloaded shim).
std::string withFault(const std::string& call, long nth, const std::string& file, bool kill) {
  return "OMP_WAIT_POLICY=passive LD_PRELOAD='" TARNU_FAULT_SHIM "' TARNU_FAULT=" + call + ":" + std::to_string(nth) +
         ":" + file + ":" + (kill ? "kill" : "enospc");
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kPreloadWorks = false;  // a sanitizer's run-time library must come first
#else
constexpr bool kPreloadWorks = true;
#endif

// A run from the state of 1 h fails while it writes its state of 2 h. Whatever
// it left, the state of 1 h is whole: redoing the run gives the state of 2 h
// of a run that never failed, and the stack's name never holds a 2-D grid.
TEST(StateFileFaults, AStateThatCannotBeWrittenWholeStopsTheRunAndLeavesTheStateBefore) {
  if (!kPreloadWorks) GTEST_SKIP() << "no preloaded library under a sanitizer";
  ContinuedExample ex;
  ASSERT_EQ(ex.first().exitCode, 0);
  const fs::path saved = ex.dir.path() / "out_of_1h";
  fs::copy(ex.file("out"), saved, fs::copy_options::recursive);
  const auto restore = [&] {
    fs::remove_all(ex.file("out"));
    fs::copy(saved, ex.file("out"), fs::copy_options::recursive);
  };
  ASSERT_EQ(ex.second().exitCode, 0);
  const std::string stateOf2h = readFile(ex.file(kStateFile));
  const std::uintmax_t stackBytes = fs::file_size(ex.file("out/uz_theta.stack"));

  struct Fault {
    const char* what;
    const char* call;
    long nth;
    const char* file;
    bool kill;
    int code;  // of the failing run; -1 for one killed
  };
  const Fault faults[] = {
      {"disk full at the state file's header", "write", 1, "storage.ftz.part", false, 61},
      {"disk full at the state file's second write", "write", 2, "storage.ftz.part", false, 61},
      {"disk full inside a block of the state file", "write", 200, "storage.ftz.part", false, 61},
      {"the state file's bytes cannot reach the disk", "fsync", 1, "storage.ftz.part", false, 61},
      {"the state file's header cannot be closed", "close", 1, "storage.ftz.part", false, 61},
      {"the list of the state set cannot reach the disk", "fsync", 1, "storage.ftz.commit.part", false, 61},
      // The notes of the files held, written as each is finished: a part file
      // that no note names would outlive a kill.
      {"disk full at the notes' first line", "write", 1, "storage.ftz.commit.part", false, 61},
      {"disk full at the note of the first file held", "write", 2, "storage.ftz.commit.part", false, 61},
      {"the notes cannot be closed", "close", 1, "storage.ftz.commit.part", false, 61},
      {"the state file cannot take its name, after every grid took its own", "rename", 1, "storage.ftz.part", false,
       61},
      {"a state grid cannot take its name, after others took theirs", "rename", 1, "uz_hh.stack.part", false, 61},
      {"disk full early in a stack", "write", 3, "uz_theta.stack.part", false, 18},
      // Beyond the size of a 2-D grid (163,248 bytes) and short of the stack's.
      {"disk full a megabyte into a stack", "bytes", 1000000, "uz_theta.stack.part", false, 18},
      {"a state grid's bytes cannot reach the disk", "fsync", 1, "uz_qb.bin.part", false, 18},
      {"killed at the state file's second write", "write", 2, "storage.ftz.part", true, -1},
      {"killed at the state file's fsync", "fsync", 1, "storage.ftz.part", true, -1},
      {"killed as the first state grid takes its name", "rename", 1, "uz_theta.stack.part", true, -1},
  };
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.what);
    restore();
    const test::RunResult failed = ex.second(withFault(f.call, f.nth, f.file, f.kill));
    if (f.kill) {
      EXPECT_NE(failed.exitCode, 0) << failed.output;
    } else {
      EXPECT_EQ(failed.exitCode, f.code) << failed.output;
      EXPECT_NE(failed.output.find("the state grids from before (if any) are left as they were\n"), std::string::npos)
          << failed.output;
      EXPECT_EQ(leftOnTheWay(ex), std::vector<std::string>{});
    }
    EXPECT_EQ(readFile(ex.file(kStateFile)), readFile((saved / "storage.ftz").string()));
    EXPECT_EQ(fs::file_size(ex.file("out/uz_theta.stack")), stackBytes);
    const test::RunResult redone = ex.second();
    EXPECT_EQ(redone.exitCode, 0) << redone.output;
    EXPECT_EQ(readFile(ex.file(kStateFile)), stateOf2h);
    // What a killed run left under part names is gone with the next set-up, which says so.
    EXPECT_EQ(leftOnTheWay(ex), std::vector<std::string>{});
    if (f.kill) {
      EXPECT_NE(redone.output.find("the state set of out/storage.ftz"), std::string::npos) << redone.output;
    }
  }
}

// A run from the state of 1 h is killed while its state of 2 h takes its
// names, or while it removes what it replaced. The next run finds one whole
// state, the one of 1 h or the one of 2 h, says which and why, and clears
// what the killed run left: from there both redoing the step of 2 h and going
// on with the step of 3 h end with 0, and give what a run that never failed
// gives.
TEST(StateFileFaults, AKillWhileTheStateTakesItsNamesLeavesOneWholeStateToGoOnFrom) {
  if (!kPreloadWorks) GTEST_SKIP() << "no preloaded library under a sanitizer";
  ContinuedExample ex;
  ASSERT_EQ(ex.first().exitCode, 0);
  const std::string stateOf1h = readFile(ex.file(kStateFile));
  const fs::path saved = ex.dir.path() / "out_of_1h";
  const fs::path killed = ex.dir.path() / "out_killed";
  const auto copyOut = [&](const fs::path& to) {
    fs::remove_all(to);
    fs::copy(ex.file("out"), to, fs::copy_options::recursive);
  };
  const auto restore = [&](const fs::path& from) {
    fs::remove_all(ex.file("out"));
    fs::copy(from, ex.file("out"), fs::copy_options::recursive);
  };
  copyOut(saved);
  ASSERT_EQ(ex.second().exitCode, 0);
  const std::string stateOf2h = readFile(ex.file(kStateFile));
  ASSERT_EQ(ex.runHours(3, 3, true).exitCode, 0);
  const std::string stateOf3h = readFile(ex.file(kStateFile));

  struct Kill {
    const char* what;
    const char* call;
    long nth;
    const char* file;
    bool newStateWhole;  // the state file took its name before the kill
    const char* says;    // the next run's line on what it found
  };
  const char* const putBack = "is put back to the state of 1.5.2014 1 h: the run that wrote the next one stopped";
  const char* const keptNew = "the state set of out/storage.ftz of 1.5.2014 2 h is whole: the run that wrote it stopped";
  const char* const partsOnly = ": the part files that a run left when it stopped before its state was whole are removed";
  const Kill kills[] = {
      {"as the list of the files written is begun", "write", 1, "storage.ftz.commit.part", false, partsOnly},
      {"as the list of the set is written to the disk", "fsync", 1, "storage.ftz.commit.part", false, partsOnly},
      {"as the list of the set takes its name", "rename", 1, "storage.ftz.commit.part", false, partsOnly},
      {"as the first file of the set is kept under its old name", "link", 1, "out/temperature.bin", false, putBack},
      {"as the last state grid is kept under its old name", "link", 1, "out/uz_qb.bin", false, putBack},
      {"as the first file of the set takes its name", "rename", 1, "temperature.bin.part", false, putBack},
      {"as the first state grid takes its name", "rename", 1, "uz_theta.stack.part", false, putBack},
      {"as a middle state grid takes its name", "rename", 1, "uz_gwstand.bin.part", false, putBack},
      {"as the last state grid takes its name", "rename", 1, "uz_qb.bin.part", false, putBack},
      {"as the state file takes its name", "rename", 1, "storage.ftz.part", false, putBack},
      {"as the first replaced file is removed", "remove", 1, "temperature.bin.prev", true, keptNew},
      {"as the last replaced state grid is removed", "remove", 1, "uz_qb.bin.prev", true, keptNew},
      {"as the list of the set is removed", "remove", 1, "storage.ftz.commit", true, keptNew},
  };
  for (const Kill& k : kills) {
    SCOPED_TRACE(std::string("killed ") + k.what);
    restore(saved);
    const test::RunResult failed = ex.second(withFault(k.call, k.nth, k.file, true));
    EXPECT_NE(failed.exitCode, 0) << failed.output;
    EXPECT_EQ(readFile(ex.file(kStateFile)), k.newStateWhole ? stateOf2h : stateOf1h);
    copyOut(killed);

    const test::RunResult redone = ex.second();
    EXPECT_EQ(redone.exitCode, 0) << redone.output;
    EXPECT_NE(redone.output.find(k.says), std::string::npos) << redone.output;
    EXPECT_EQ(leftOnTheWay(ex), std::vector<std::string>{});
    // Redone from the state of 1 h, the run gives the state of 2 h of a run that never failed.
    if (!k.newStateWhole) {
      EXPECT_EQ(readFile(ex.file(kStateFile)), stateOf2h);
    }

    restore(killed);
    const test::RunResult next = ex.runHours(3, 3, true);
    EXPECT_EQ(next.exitCode, 0) << next.output;
    EXPECT_EQ(leftOnTheWay(ex), std::vector<std::string>{});
    if (k.newStateWhole) {
      EXPECT_EQ(readFile(ex.file(kStateFile)), stateOf3h);
    }
  }
}

// Every module reads its state, snow, interception and the variable grids
// before the soil's set-up. A kill as any file of the set takes its name, or
// as the state file takes its own, leaves the state of 1 h to be put back:
// the next start puts it back before any grid is read, and goes on from it
// to the state of 2 h of a run that never failed.
TEST(StateFileFaults, AKillAsAnyFileOfTheSetTakesItsName_TheNextStartPutsItBackAndGoesOn) {
  if (!kPreloadWorks) GTEST_SKIP() << "no preloaded library under a sanitizer";
  ContinuedExample ex;
  ASSERT_EQ(ex.first().exitCode, 0);
  const fs::path saved = ex.dir.path() / "out_of_1h";
  fs::copy(ex.file("out"), saved, fs::copy_options::recursive);
  const test::RunResult whole = ex.runHours(2, 2, true, "", true);
  ASSERT_EQ(whole.exitCode, 0) << whole.output;
  const std::string stateOf2h = readFile(ex.file(kStateFile));
  // The grids of the set as the state file lists them, then the state file.
  std::vector<std::string> renamed;
  for (std::size_t at = stateOf2h.find("[state grid] "); at != std::string::npos;
       at = stateOf2h.find("[state grid] ", at + 1)) {
    const std::size_t end = stateOf2h.find('\n', at);
    const std::string line = stateOf2h.substr(at, end - at);
    renamed.push_back(fs::path(line.substr(line.rfind(' ') + 1)).filename().string());
  }
  for (const char* read : {"albedo.bin", "snow_solid.bin", "snow_storage.bin", "interception_storage.bin"})
    ASSERT_NE(std::find(renamed.begin(), renamed.end(), read), renamed.end()) << read;
  renamed.push_back("storage.ftz");
  for (const std::string& name : renamed) {
    SCOPED_TRACE("killed as " + name + " takes its name");
    fs::remove_all(ex.file("out"));
    fs::copy(saved, ex.file("out"), fs::copy_options::recursive);
    const test::RunResult killed = ex.runHours(2, 2, true, withFault("rename", 1, name + ".part", true), true);
    EXPECT_NE(killed.exitCode, 0) << killed.output;
    const test::RunResult next = ex.runHours(2, 2, true, "", true);
    EXPECT_EQ(next.exitCode, 0) << next.output.substr(next.output.size() > 3000 ? next.output.size() - 3000 : 0);
    EXPECT_NE(next.output.find("is put back to the state of 1.5.2014 1 h"), std::string::npos);
    EXPECT_EQ(readFile(ex.file(kStateFile)), stateOf2h);
    EXPECT_EQ(leftOnTheWay(ex), std::vector<std::string>{});
  }
}

// How often `text` stands in `output`.
int timesIn(const std::string& output, const std::string& text) {
  int n = 0;
  for (std::size_t at = output.find(text); at != std::string::npos; at = output.find(text, at + 1)) ++n;
  return n;
}

// A fault in a line of the soil section from its readgrid on (where the state
// file is named) stops the run with the section's one message, where the
// soil's set-up reads it, and no state set is touched: the section's pass
// names no state file it did not read to. Before, the readgrid line's fault
// let the application take routing's default "storage.ftz" and put that set
// in order (a second message, and the part file of another run removed); the
// sub-step's lines of method 3 missing, the set of the run's own name.
TEST(StateFileFaults, AFaultInTheSoilSectionsLinesOfTheStateFile_IsOneMessageAndTouchesNoStateSet) {
  struct Case {
    const char* what;
    std::string from, to;
    std::string message;
  } cases[] = {
      {"readgrid that is no number", "0                          readgrid: the initial state",
       "x                          readgrid: the initial state",
       "error in control file, read control parameter for storage grids for unsatzon_modelnot found!\n"},
      {"method 3 without the sub-step's lines", "2       method: finite differences", "3       method: finite differences",
       "error in control file, minimum dynamic time step in secounds unsatzon_modelnot found!\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ContinuedExample ex;
    test::replaceOnce(ex.control, k.from, k.to);
    // What stopped runs of either name left.
    writeFile(ex.file("storage.ftz.part"), "a part\n");
    writeFile(ex.file(std::string(kStateFile) + ".part"), "a part\n");
    const test::RunResult r = ex.first();
    EXPECT_EQ(r.exitCode, 17);
    EXPECT_EQ(timesIn(r.output, k.message), 1) << r.output;
    EXPECT_EQ(timesIn(r.output, "state set"), 0) << r.output;
    EXPECT_TRUE(fs::exists(ex.file("storage.ftz.part")));
    EXPECT_TRUE(fs::exists(ex.file(std::string(kStateFile) + ".part")));
  }
}

// A value line of the soil's sub-basin block going on on the next text line
// (the block is read as a stream of numbers) names the state file as one line
// does: the set a stopped run left is put in order before the first grid is
// read, where before it was put in order only at the soil's set-up, after the
// variable grids, snow and interception had read theirs; the run is the run of
// the block on one line, every table.
TEST(StateFileFaults, AValueLineOfTheSoilBlockGoingOnOnTheNextLine_PutsTheStateSetInOrderBeforeTheFirstGrid) {
  ContinuedExample oneLine;
  ASSERT_EQ(oneLine.first().exitCode, 0);
  ContinuedExample ex;
  test::replaceOnce(ex.control, "2.0   3.5   2.0   4.0   4.5   2.5     kelsqd [h]",
                    "2.0   3.5   2.0\n4.0   4.5   2.5     kelsqd [h], continued");
  writeFile(ex.file(std::string(kStateFile) + ".part"), "a part\n");
  const test::RunResult r = ex.first();
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const std::size_t inOrder = r.output.find("the state set of out/storage.ftz: the part files");
  ASSERT_NE(inOrder, std::string::npos) << r.output;
  EXPECT_LT(inOrder, r.output.find("settings taken over"));
  EXPECT_FALSE(fs::exists(ex.file(std::string(kStateFile) + ".part")));
  int tables = 0;
  for (const auto& entry : fs::directory_iterator(oneLine.file("out"))) {
    if (entry.path().extension() != ".sta") continue;
    SCOPED_TRACE(entry.path().filename().string());
    EXPECT_EQ(readFile(ex.file("out/" + entry.path().filename().string())), readFile(entry.path().string()));
    ++tables;
  }
  EXPECT_GT(tables, 10);
}

}  // namespace
}  // namespace tarnu
