// A copy of a basin of the test data (a fixture folder or the examples) in a
// scratch folder, to spoil one file of it and run the program there.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/test_support.h"

namespace tarnu::test {

struct BasinCopy {
  ScratchDir dir;
  // source: relative to the test data ("app/tiny_basin", "../../examples").
  BasinCopy(const std::string& tag, const std::string& source) : dir(tag) {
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
  RunResult run(const std::string& control = "basin.cntrl") const { return runProgram(control, dir.path().string()); }
};

}  // namespace tarnu::test
