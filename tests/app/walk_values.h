// Pieces the walks over the declarations share: a number a range refuses, a
// control file cut to its first step, a basin laid out to spoil, and runs
// side by side.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framework/value_bounds.h"
#include "support/test_support.h"

namespace tarnu::test {

// A number the range refuses: below its lowest end, else above its highest, else no number.
inline std::string beyond(const Bounds& b) {
  if (std::isfinite(b.lowest())) return boundText(b.lowest() - std::max(1.0, std::fabs(b.lowest())));
  if (std::isfinite(b.highest())) return boundText(b.highest() + std::max(1.0, std::fabs(b.highest())));
  return "nan";
}

// The control file with its end at its start: one step.
inline std::string shortened(std::string text) {
  for (const char* part : {"hour", "day", "month", "year"}) {
    const std::size_t start = text.find(std::string("start ") + part);
    const std::size_t end = text.find(std::string("end ") + part);
    if (start == std::string::npos || end == std::string::npos) continue;
    const std::size_t startLine = text.rfind('\n', start) + 1;
    const std::string value = text.substr(startLine, text.find_first_of(" \t", startLine) - startLine);
    const std::size_t endLine = text.rfind('\n', end) + 1;
    text.replace(endLine, text.find_first_of(" \t", endLine) - endLine, value);
  }
  return text;
}

// A fresh folder `to` holding the basin of `source` with `text` as its control
// file `control`: the files it reads linked, in folders of its own (a run
// writes its outputs and derived grids beside them).
inline void layOutLinked(const std::filesystem::path& source, const std::filesystem::path& to,
                         const std::string& control, const std::string& text) {
  namespace fs = std::filesystem;
  fs::create_directories(to);
  for (const auto& e : fs::recursive_directory_iterator(source)) {
    const fs::path rel = fs::relative(e.path(), source);
    if (e.is_directory()) {
      fs::create_directories(to / rel);
    } else if (rel != control && e.path().extension() != ".$$$") {
      fs::create_symlink(fs::absolute(e.path()), to / rel);
    }
  }
  writeFile((to / control).string(), text);
}

// Runs `work` for every index below `count`, four at a time (each a program
// run); every text it returns that is not empty fails the test.
inline void sideBySide(std::size_t count, const std::function<std::string(std::size_t)>& work) {
  std::atomic<std::size_t> next{0};
  std::mutex lock;
  std::vector<std::string> failures;
  const auto worker = [&] {
    for (std::size_t k; (k = next++) < count;) {
      std::string failure = work(k);
      if (failure.empty()) continue;
      const std::lock_guard<std::mutex> hold(lock);
      failures.push_back(std::move(failure));
    }
  };
  std::vector<std::thread> team;
  for (int t = 0; t < 4; ++t) team.emplace_back(worker);
  for (std::thread& t : team) t.join();
  for (const std::string& f : failures) ADD_FAILURE() << f;
}

}  // namespace tarnu::test
