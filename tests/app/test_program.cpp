// Runs of the tarnuvcz binary: banner, usage, exit codes, several control files.
#include <gtest/gtest.h>

#include <elf.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>

#include "app/background_run.h"
#include "support/test_support.h"

namespace tarnu {
namespace {

using test::dataPath;
using test::runProgram;
using test::ScratchDir;

const char* const kBanner =
    "\n----------------------------------------------------------------------------\n"
    "Tarnu-Zul \n"
    "Version: 8.03.02, last change: Date: 17.03.09 0:13 , Revision: 97 , compiled at Mar 22 2009, 22:39:25\n"
    "distributed hydrological model of river basins\n"
    "water balance of every raster cell, routed discharge of every sub-basin\n"
    "---------------------------------------------------------------------------\n";

// The build stamp differs from build to build.
std::string withoutBuildStamps(const std::string& s) {
  static const std::regex stamp(
      "(\nfile [a-z_]+), compiled at [A-Z][a-z]{2} [ 0-9]{2} [0-9]{4}, [0-9]{2}:[0-9]{2}:[0-9]{2}\n");
  return std::regex_replace(s, stamp, "$1, compiled at DATE, TIME\n");
}

// The control file and, beside it, the grids it names.
std::string copyFixture(const ScratchDir& dir, const std::string& name) {
  const std::string target = dir.file(name);
  if (!std::filesystem::exists(dir.file("grids")))
    std::filesystem::copy(dataPath("control/grids"), dir.file("grids"));
  test::writeFile(target, test::readFile(dataPath("app/" + name)));
  return target;
}

TEST(Program, NoArgumentPrintsUsageAndExitsTwo) {
  ScratchDir dir("noarg");
  const auto r = runProgram("", dir.path().string());
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(withoutBuildStamps(r.output),
            std::string(kBanner) +
                "file modapuzr, compiled at DATE, TIME\n"
                "\nusage: tarnuvcz <1.cntrl-file> [<2.cntrl-file> ... [n.cntrl-file]]\n"
                "exceptions in ModellApplication::init() caught!\n"
                "Execption 2 caught at top level!\n"
                "Program aborted with exit code 2\n");
}

TEST(Program, MissingControlFileFailsWithOpenError) {
  ScratchDir dir("missing");
  const auto r = runProgram("absent.cntrl", dir.path().string());
  EXPECT_EQ(r.exitCode, 28);
  EXPECT_NE(r.output.find("error opening absent.cntrl\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("exceptions in ModellApplication::init() caught!\n"
                          "Execption 28 caught at top level!\nProgram aborted with exit code 28\n"),
            std::string::npos);
  EXPECT_EQ(r.output.find("exitcode"), std::string::npos);
}

TEST(Program, TwoNormalRunsEndWithOneExitcodeLine) {
  ScratchDir dir("two");
  copyFixture(dir, "inactive.cntrl");
  const auto r = runProgram("inactive.cntrl inactive.cntrl", dir.path().string());
  EXPECT_EQ(r.exitCode, 0) << r.output;
  const std::string end =
      "reached end of simulation sucessfully\nif () free memory ...o.k.\n\ndeleting modules...";
  const std::size_t first = r.output.find(end);
  ASSERT_NE(first, std::string::npos) << r.output;
  const std::size_t second = r.output.find(end, first + 1);
  ASSERT_NE(second, std::string::npos);
  EXPECT_EQ(r.output.substr(second + end.size()), "exitcode 0\no.k.\n\nthe end.\n");
  EXPECT_NE(r.output.find("initializing module routing_model\n"), std::string::npos);
  EXPECT_NE(r.output.find("end of initialization reached...\n"), std::string::npos);
  EXPECT_NE(r.output.find("WARNING --> no LAKE-grid was found in evapotranspiration\n"
                          "Lake modelling is switched off for evapotranspiration.\n"),
            std::string::npos);
}

TEST(Program, SecondControlFileFailingStopsWithItsCodeAndNoExitcodeLine) {
  ScratchDir dir("second");
  copyFixture(dir, "inactive.cntrl");
  copyFixture(dir, "missing_section.cntrl");
  const auto r = runProgram("inactive.cntrl missing_section.cntrl", dir.path().string());
  EXPECT_EQ(r.exitCode, 17);
  EXPECT_NE(r.output.find("deleting modules..."), std::string::npos);
  EXPECT_NE(r.output.find("error in control file, [interception_model](EOF)not found!\n"), std::string::npos);
  EXPECT_EQ(r.output.find("exitcode"), std::string::npos);
  EXPECT_NE(r.output.find("Program aborted with exit code 17\n"), std::string::npos);
}

// Silting-up needs the surface water grid, which no module makes: a basin
// that does not list it stops at construction, naming it.
TEST(Program, SiltingUpWithoutSurfaceWaterGridStopsNamingIt) {
  ScratchDir dir("siltingup");
  copyFixture(dir, "siltingup_active.cntrl");
  const auto r = runProgram("siltingup_active.cntrl", dir.path().string());
  EXPECT_EQ(r.exitCode, 33) << r.output;
  EXPECT_NE(r.output.find("SurfStorSiltingUp not found in memory,\nThese data are needed within SiltingUpModel"),
            std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("initializing module SiltingUpModel\n"), std::string::npos);
}

}  // namespace
}  // namespace tarnu

namespace tarnu {
namespace {

using test::runProgramWithEnvironment;
using test::ScratchDir;

// How often the runtime started (it shows its settings at each start) and the
// spin count the last start waits with.
struct RuntimeStarts {
  int starts = 0;
  std::string spinCount;
};

RuntimeStarts runtimeStarts(const std::string& output) {
  RuntimeStarts s;
  for (std::size_t at = output.find("OPENMP DISPLAY ENVIRONMENT BEGIN"); at != std::string::npos;
       at = output.find("OPENMP DISPLAY ENVIRONMENT BEGIN", at + 1))
    ++s.starts;
  static const std::regex spin("GOMP_SPINCOUNT = '([0-9]+)'");
  for (std::sregex_iterator it(output.begin(), output.end(), spin), end; it != end; ++it) s.spinCount = (*it)[1];
  return s;
}

// Without a wait setting of the caller's the program starts once more with
// short spins before a thread sleeps (spin count 10000), or with sleeping
// waits (0) when OMP_DYNAMIC fixes the team; any setting of the caller's is kept as it is,
// and the program starts once. Either way it runs to its usual end.
TEST(Program, WaitPolicy_OwnDefaultOnlyWhenTheCallerSetNone) {
  struct Case {
    const char* what;
    const char* environment;
    int starts;
    const char* spinCount;
  };
  const Case cases[] = {
      {"nothing set", "env -u OMP_WAIT_POLICY -u GOMP_SPINCOUNT -u OMP_DYNAMIC", 2, "10000"},
      {"a team of fixed size", "env -u OMP_WAIT_POLICY -u GOMP_SPINCOUNT OMP_DYNAMIC=false", 2, "0"},
      {"active waits", "env -u GOMP_SPINCOUNT OMP_WAIT_POLICY=active", 1, "30000000000"},
      {"passive waits", "env -u GOMP_SPINCOUNT OMP_WAIT_POLICY=passive", 1, "0"},
      {"a spin count", "env -u OMP_WAIT_POLICY GOMP_SPINCOUNT=1000", 1, "1000"},
  };
  ScratchDir dir("waits");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto r = runProgramWithEnvironment(std::string(c.environment) + " OMP_DISPLAY_ENV=verbose", "",
                                             dir.path().string());
    EXPECT_EQ(r.exitCode, 2);
    const RuntimeStarts s = runtimeStarts(r.output);
    EXPECT_EQ(s.starts, c.starts) << r.output;
    EXPECT_EQ(s.spinCount, c.spinCount) << r.output;
    // The banner comes from the start that runs: printed once.
    const std::size_t banner = r.output.find("Tarnu-Zul \n");
    ASSERT_NE(banner, std::string::npos);
    EXPECT_EQ(r.output.find("Tarnu-Zul \n", banner + 1), std::string::npos);
  }
}

// The program's interpreter (PT_INTERP): the dynamic loader it is started with.
std::string programInterpreter() {
  std::ifstream in(TARNU_BINARY, std::ios::binary);
  Elf64_Ehdr head{};
  in.read(reinterpret_cast<char*>(&head), sizeof head);
  for (int i = 0; in && i < head.e_phnum; ++i) {
    Elf64_Phdr ph{};
    in.seekg(static_cast<std::streamoff>(head.e_phoff + static_cast<Elf64_Off>(i) * head.e_phentsize));
    in.read(reinterpret_cast<char*>(&ph), sizeof ph);
    if (ph.p_type != PT_INTERP) continue;
    std::string path(ph.p_filesz, '\0');
    in.seekg(static_cast<std::streamoff>(ph.p_offset));
    in.read(path.data(), static_cast<std::streamsize>(path.size()));
    return path.c_str();
  }
  return {};
}

// Wrappers and relocated installs start the program through the dynamic
// loader (with its options): the restart with the program's own wait default
// starts the same again, and the run goes on with every argument.
TEST(Program, WaitPolicy_StartedThroughTheLoaderRestartsAndKeepsEveryArgument) {
  const std::string loader = programInterpreter();
  ASSERT_FALSE(loader.empty());
  ScratchDir dir("loader");
  copyFixture(dir, "inactive.cntrl");
  const std::string libraryFolder = std::filesystem::path(TARNU_BINARY).parent_path().string();
  struct Case {
    const char* what;
    std::string loaderWords;
  };
  const Case cases[] = {
      {"the loader alone", "'" + loader + "'"},
      {"the loader with a library path", "'" + loader + "' --library-path '" + libraryFolder + "'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto r = runProgramWithEnvironment(
        "env -u OMP_WAIT_POLICY -u GOMP_SPINCOUNT -u OMP_DYNAMIC OMP_DISPLAY_ENV=verbose " + c.loaderWords,
        "inactive.cntrl inactive.cntrl", dir.path().string());
    EXPECT_EQ(r.exitCode, 0) << r.output;
    const RuntimeStarts s = runtimeStarts(r.output);
    EXPECT_EQ(s.starts, 2) << r.output;
    EXPECT_EQ(s.spinCount, "10000");
    // Both control files ran.
    const std::string end = "reached end of simulation sucessfully\n";
    const std::size_t first = r.output.find(end);
    ASSERT_NE(first, std::string::npos) << r.output;
    EXPECT_NE(r.output.find(end, first + 1), std::string::npos);
  }
}

// Ctrl-C (or kill -INT) in a batch job, whose input is at its end: the run
// ends as with menu answer 1, with its outputs and state written, result 99.
TEST(Program, CtrlCWithInputAtItsEnd_EndsTheRunWithItsStateAnd99) {
  ScratchDir dir("ctrlc_eof");
  std::filesystem::copy(test::dataPath("../../examples"), dir.path(), std::filesystem::copy_options::recursive);
  std::string text = test::readFile(dir.file("basin.cntrl"));
  test::replaceOnce(text, "\n31      end day", "\n2       end day");
  test::writeFile(dir.file("basin.cntrl"), text);

  test::BackgroundRun run("", "basin.cntrl", dir.path().string());
  ASSERT_TRUE(run.waitFor("end of initialization reached...\n")) << run.output();
  // Held while the press arrives, so that it comes before the period's end.
  run.signal(SIGSTOP);
  run.signal(SIGINT);
  run.signal(SIGCONT);
  EXPECT_EQ(run.wait(), 99) << run.output();
  const std::string output = run.output();
  EXPECT_NE(output.find("choose one of the above options: \nend of input: no answer can come; the run ends as with "
                        "1, after this step, with all grids, buffers and the state written\n"),
            std::string::npos)
      << output;
  EXPECT_NE(output.find("exitcode 99\n"), std::string::npos);
  EXPECT_GT(std::filesystem::file_size(dir.file("out/storage.ftz")), 0u);
  EXPECT_FALSE(std::filesystem::exists(dir.file("out/storage.ftz.part")));
  // Ended within the first of the two days.
  EXPECT_LT(test::statisticsRows(dir.file("out/temperature.sta")).size(), 2u);
}

}  // namespace
}  // namespace tarnu
