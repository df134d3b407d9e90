// The state file as a whole: written under a temporary name and renamed when
// closed, so that a full disk leaves the file from before as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <vector>
#include <string>

#include "framework/state_file.h"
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

}  // namespace
}  // namespace tarnu::test
