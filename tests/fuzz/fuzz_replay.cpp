// Replays every file of corpus/<reader>/ through the reader's fuzz target: a
// file is read or cleanly refused (ModelError); a crash, a sanitizer report or
// any other exception fails the test, and a hang runs into the test's timeout.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

using FuzzEntry = int (*)(const std::uint8_t*, std::size_t);

#define TARNU_FUZZ_READER(name) extern "C" int tarnuFuzz_##name(const std::uint8_t*, std::size_t);
TARNU_FUZZ_READER(soil_table)
TARNU_FUZZ_READER(landuse_table)
TARNU_FUZZ_READER(irrigation_table)
TARNU_FUZZ_READER(timeseries_table)
TARNU_FUZZ_READER(rule_table)
TARNU_FUZZ_READER(routing_description)
TARNU_FUZZ_READER(routing_state)
TARNU_FUZZ_READER(unsat_state)
#undef TARNU_FUZZ_READER

namespace {

struct Reader {
  const char* name;
  FuzzEntry entry;
};

const Reader kReaders[] = {
    {"soil_table", tarnuFuzz_soil_table},
    {"landuse_table", tarnuFuzz_landuse_table},
    {"irrigation_table", tarnuFuzz_irrigation_table},
    {"timeseries_table", tarnuFuzz_timeseries_table},
    {"rule_table", tarnuFuzz_rule_table},
    {"routing_description", tarnuFuzz_routing_description},
    {"routing_state", tarnuFuzz_routing_state},
    {"unsat_state", tarnuFuzz_unsat_state},
};

// The test lists name the reader, not the bytes of its record.
void PrintTo(const Reader& reader, std::ostream* os) { *os << reader.name; }

class FuzzReplay : public testing::TestWithParam<Reader> {};

TEST_P(FuzzReplay, EveryCorpusFileIsReadOrCleanlyRefused) {
  const Reader& reader = GetParam();
  const std::filesystem::path folder = std::filesystem::path(TARNU_FUZZ_CORPUS) / reader.name;
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    if (e.is_regular_file()) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty()) << "no corpus in " << folder;
  EXPECT_NO_THROW(reader.entry(nullptr, 0)) << "an empty input";
  for (const auto& file : files) {
    SCOPED_TRACE(file.string());
    std::ifstream in(file, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_NO_THROW(reader.entry(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  }
}

INSTANTIATE_TEST_SUITE_P(Readers, FuzzReplay, testing::ValuesIn(kReaders),
                         [](const testing::TestParamInfo<Reader>& p) { return std::string(p.param.name); });

}  // namespace
