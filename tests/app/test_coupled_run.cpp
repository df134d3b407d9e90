// The tiny basin coupled to a partner process through files: one wait and one semaphore file per step.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "support/test_support.h"

namespace tarnu {
namespace {

namespace fs = std::filesystem;

// Exchange every step; the partner's grid is read into "temperature" (and renamed), the
// step's temperature grid is written back as a sum, the partner is told "ready".
const char* const kCouplingSection =
    "\n[ExternalCoupling]\n"
    "1            Coupling mode\n"
    "sync.txt     name of the semaphore file\n"
    "1000         wait interval for scanning for external grids\n"
    "I            Coupling mode for external grids (I, H, D, M or Y)\n"
    "1440         the external model's timestep in minutes\n"
    "1            number external grids (to read)\n"
    "partner_in.asc temperature 0 1\n"
    "1            number external grids (to write)\n"
    "out/exchange_temperature.asc temperature Sum\n"
    "0            number external Stats (to write)\n"
    "inform.txt   semaphore file name for informing the external model\n"
    "ready        semaphore Content for informing the external model\n";

// Per step: a grid and the synchronisation file, then it waits for the model's semaphore
// file, keeps a copy of it and removes it. A step the model never answers ends the partner.
// The end mark is renamed into place: the test polls for it and must not read it half written.
const char* const kPartner =
    "for step in 1 2 3 4 5; do\n"
    "  cp grids/zones.asc partner_in.asc\n"
    "  echo go > sync.tmp && mv sync.tmp sync.txt\n"
    "  n=0\n"
    "  while [ ! -f inform.txt ]; do\n"
    "    n=$((n+1)); [ $n -gt 3000 ] && { echo timeout > done.tmp; mv done.tmp partner.done; exit 1; }\n"
    "    sleep 0.01\n"
    "  done\n"
    "  [ -f sync.txt ] && echo \"sync file still there at step $step\" >> partner.log\n"
    "  mv inform.txt seen_$step.txt\n"
    "done\n"
    "echo ok > done.tmp && mv done.tmp partner.done\n";

TEST(CoupledRun, PartnerProcess_OneWaitAndOneSemaphoreFilePerStep) {
  test::ScratchDir dir("coupled");
  fs::copy(test::dataPath("app/tiny_basin"), dir.path(), fs::copy_options::recursive);
  test::writeFile(dir.file("basin.cntrl"), test::readFile(dir.file("basin.cntrl")) + kCouplingSection);
  test::writeFile(dir.file("partner.sh"), kPartner);
  const std::string start = "cd '" + dir.path().string() + "' && (sh partner.sh > partner.out 2>&1 &)";
  ASSERT_EQ(std::system(start.c_str()), 0);

  const auto r = test::runProgram("basin.cntrl", dir.path().string());
  // The partner ends once it has seen the last semaphore file (or gives up).
  for (int i = 0; i < 3000 && !fs::exists(dir.path() / "partner.done"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(r.exitCode, 0) << r.output;
  ASSERT_EQ(test::readFile(dir.file("partner.done")), "ok\n") << r.output;

  const std::string wait = "waiting for external synchronisation file sync.txt...";
  int waits = 0;
  for (std::size_t p = r.output.find(wait); p != std::string::npos; p = r.output.find(wait, p + 1)) {
    ++waits;
    // Whatever the wait printed, the line ends with the find.
    const std::size_t end = r.output.find('\n', p);
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(r.output.substr(end - 10, 11), "found it! \n");
  }
  EXPECT_EQ(waits, 5) << r.output;
  for (int step = 1; step <= 5; ++step)
    EXPECT_EQ(test::readFile(dir.file("seen_" + std::to_string(step) + ".txt")), "ready") << step;
  EXPECT_FALSE(fs::exists(dir.path() / "partner.log")) << test::readFile(dir.file("partner.log"));
  EXPECT_FALSE(fs::exists(dir.path() / "Tarnu_Zul_temporary_semaphore.file"));
  EXPECT_FALSE(fs::exists(dir.path() / "partner_in.asc"));
  int renamed = 0;
  for (const auto& e : fs::directory_iterator(dir.path()))
    if (e.path().filename().string().rfind("partner_in.asc_1995_01_0", 0) == 0) ++renamed;
  EXPECT_EQ(renamed, 5);
  EXPECT_TRUE(fs::exists(dir.path() / "out" / "exchange_temperature.asc"));
}

}  // namespace
}  // namespace tarnu
