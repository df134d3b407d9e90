// A copy of a test basin or of the examples in a scratch folder, edited by the
// tests that spoil one input and run the program on it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/test_support.h"

namespace tarnu::test {

// The basins a case can spoil: the small test basin, and the examples with routing
// (basin.cntrl) and with every module, a reservoir and an abstraction (full_basin.cntrl).
inline constexpr const char* kTinyBasin = "app/tiny_basin";
inline constexpr const char* kExampleBasin = "../../examples";

// A copy of a basin (the small test basin unless named) in a scratch folder.
struct ExampleCopy {
  ScratchDir dir;
  explicit ExampleCopy(const std::string& tag, const char* source = kTinyBasin) : dir(tag) {
    std::filesystem::copy(dataPath(source), dir.path(), std::filesystem::copy_options::recursive);
  }
  std::string file(const std::string& name) const { return dir.file(name); }
  // Replaces the first occurrence of `from` in file `name`.
  void edit(const std::string& name, const std::string& from, const std::string& to) const {
    std::string text = readFile(file(name));
    const std::size_t p = text.find(from);
    ASSERT_NE(p, std::string::npos) << name << ": " << from;
    text.replace(p, from.size(), to);
    writeFile(file(name), text);
  }
  RunResult run(const std::string& args = "basin.cntrl") const { return runProgram(args, dir.path().string()); }
};

}  // namespace tarnu::test
