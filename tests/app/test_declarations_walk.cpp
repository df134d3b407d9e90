// Walks every grid and control-file value that the modules of a basin declare
// where they ask for it (the program lists its declarations when
// TARNU_DECLARATIONS names a file): for each grid the basin reads from a file,
// one run with a no-data cell and one with a value beyond its range; for each
// value found on its line of the control file, one run with a value beyond its
// range. Every such run must stop at set-up, naming the grid and its cell or
// the section, the key and the value; a no-data cell whose grid gives no data
// a meaning must pass the declarations (it may meet a rule of another kind,
// such as a glacier sub-basin's cell without ice). The names come from the
// program, not from a list here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "framework/value_bounds.h"
#include "app/soil_options_layout.h"
#include "support/test_support.h"
#include "text_grid.h"
#include "walk_values.h"

namespace tarnu {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::writeFile;
using test::beyond;
using test::shortened;

std::vector<std::string> splitTabs(const std::string& line) {
  std::vector<std::string> f;
  std::size_t start = 0;
  for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
    f.push_back(line.substr(start, tab - start));
  f.push_back(line.substr(start));
  return f;
}

std::string trimmed(const std::string& s) {
  const std::size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}

Bounds boundsOf(const std::vector<std::string>& f, std::size_t at) {
  Bounds b = Bounds::any();
  const double low = std::strtod(f[at].c_str(), nullptr);
  const double high = std::strtod(f[at + 2].c_str(), nullptr);
  if (std::isfinite(low)) b = f[at + 1] == "1" ? b.atLeast(low) : b.above(low);
  if (std::isfinite(high)) b = f[at + 3] == "1" ? b.atMost(high) : b.below(high);
  if (f[at + 4] == "1") b = b.wholeNumbers();
  return b;
}

struct GridRule {
  bool nodataAllowed = true;
  Bounds bounds = Bounds::any();
  std::string modules;
};

struct ValueRule {
  std::string module, section, key, value, rest;
  Bounds bounds;
};

struct Declarations {
  std::map<std::string, GridRule> grids;  // by pool name, every reader's rule at once
  std::vector<ValueRule> values;
};

Declarations readDeclarations(const std::string& path) {
  Declarations d;
  std::istringstream in(readFile(path));
  for (std::string line; std::getline(in, line);) {
    const std::vector<std::string> f = splitTabs(line);
    if (f[0] == "grid" && f.size() == 9) {
      GridRule& r = d.grids[f[2]];
      r.nodataAllowed = r.nodataAllowed && f[3] != "values";
      r.bounds = r.bounds.both(boundsOf(f, 4));
      r.modules += (r.modules.empty() ? "" : ", ") + f[1];
    } else if (f[0] == "value" && f.size() == 11) {
      d.values.push_back(ValueRule{f[1], f[2], f[3], f[4], f[5], boundsOf(f, 6)});
    }
  }
  return d;
}

// A basin to spoil: its control file, shortened to its first hour, and the files
// it reads, linked (a run writes its own outputs and derived grids beside them).
struct Basin {
  fs::path source;
  std::string control;
  std::string text;  // the control file, shortened
};

// A fresh folder holding `basin` with `text` as its control file.
void layOut(const Basin& basin, const fs::path& to, const std::string& text) {
  test::layOutLinked(basin.source, to, basin.control, text);
}

// The control file's lines and the $set variables they use.
struct ControlText {
  std::vector<std::string> lines;
  std::map<std::string, std::string> vars;
  explicit ControlText(const std::string& text) {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      lines.push_back(line);
      std::istringstream words(line);
      std::string set, name, eq, value;
      if (words >> set >> name >> eq >> value && set == "$set" && eq == "=") vars[name] = value;
    }
  }
  std::string resolved(std::string word) const {
    for (const auto& [name, value] : vars)
      for (std::size_t at; (at = word.find(name)) != std::string::npos;) word.replace(at, name.size(), value);
    for (std::size_t at; (at = word.find("//")) != std::string::npos;) word.replace(at, 2, "/");
    return word;
  }
  // The line index of the section header, or npos.
  std::size_t section(const std::string& header) const {
    for (std::size_t i = 0; i < lines.size(); ++i)
      if (trimmed(lines[i]).rfind(header, 0) == 0) return i;
    return std::string::npos;
  }
  std::string text() const {
    std::string t;
    for (const std::string& l : lines) t += l + "\n";
    return t;
  }
};

constexpr int kRuns = -2;
constexpr int kStops = -3;  // stops at set-up, not by a crash; the message says which file and cell

struct Spoilt {
  std::string what;
  std::string control;  // the control file of the run
  std::string extraFile, extraText;
  int code;  // kRuns: runs, or meets a rule of another kind (not a crash, not 10 or 25); kStops; or the exit code
  std::vector<std::string> message;  // pieces the output must hold
};

// Runs every case in a folder of its own, a few at a time.
void runAll(const Basin& basin, const std::vector<Spoilt>& cases, const fs::path& root) {
  test::sideBySide(cases.size(), [&](std::size_t k) {
    const Spoilt& c = cases[k];
    const fs::path dir = root / ("case" + std::to_string(k));
    layOut(basin, dir, c.control);
    if (!c.extraFile.empty()) writeFile((dir / c.extraFile).string(), c.extraText);
    const test::RunResult r =
        test::runProgramWithEnvironment("OMP_NUM_THREADS=1 OMP_WAIT_POLICY=passive", basin.control, dir.string());
    const bool stopped = r.exitCode > 0 && r.exitCode < 128;
    bool ok = c.code == kRuns    ? r.exitCode == 0 || (stopped && r.exitCode != 10 && r.exitCode != 25)
              : c.code == kStops ? stopped
                                 : r.exitCode == c.code;
    for (const std::string& piece : c.message) ok = ok && r.output.find(piece) != std::string::npos;
    fs::remove_all(dir);
    if (ok) return std::string();
    const std::string tail = r.output.size() > 600 ? r.output.substr(r.output.size() - 600) : r.output;
    return c.what + ": exit " + std::to_string(r.exitCode) + ", wanted " + std::to_string(c.code) + "\n" + tail;
  });
}

// The intact basin's declarations, from a run of its first hour.
Declarations declarationsOf(const Basin& basin, const fs::path& root) {
  const fs::path dir = root / "intact";
  layOut(basin, dir, basin.text);
  const std::string log = (root / "declarations.txt").string();
  const test::RunResult r = test::runProgramWithEnvironment("TARNU_DECLARATIONS='" + log + "'", basin.control, dir.string());
  EXPECT_EQ(r.exitCode, 0) << r.output;
  fs::remove_all(dir);
  return readDeclarations(log);
}

Basin basinOf(const std::string& source, const std::string& control) {
  Basin b{fs::path(test::dataPath(source)), control, ""};
  b.text = shortened(readFile((b.source / control).string()));
  return b;
}

void walkGrids(const Basin& basin) {
  test::ScratchDir scratch("walk_grids");
  const Declarations d = declarationsOf(basin, scratch.path());
  const ControlText ct(basin.text);
  const std::size_t list = ct.section("[standard_grids]");
  ASSERT_NE(list, std::string::npos);
  const std::size_t zoneHeader = ct.section("[zone_grid]");
  ASSERT_NE(zoneHeader, std::string::npos);
  std::istringstream zoneLine(ct.lines[zoneHeader + 1]);
  std::string zoneFile;
  zoneLine >> zoneFile;
  const test::TextGrid zones = test::readTextGrid((basin.source / ct.resolved(zoneFile)).string());
  const auto nodataOf = [](const test::TextGrid& g) {
    const std::size_t at = g.header.find("NODATA_value");
    return at == std::string::npos ? std::string("-9999") : trimmed(g.header.substr(at + 12, g.header.find('\n', at) - at - 12));
  };
  const std::string zoneNodata = nodataOf(zones);

  std::vector<Spoilt> cases;
  int walked = 0;
  for (std::size_t i = list + 1; i < ct.lines.size() && trimmed(ct.lines[i]).rfind('[', 0) != 0; ++i) {
    std::istringstream words(ct.lines[i]);
    std::string file, name, fill;
    if (!(words >> file >> name >> fill) || file[0] == '#') continue;
    const auto rule = d.grids.find(name);
    if (rule == d.grids.end()) continue;  // read, but asked for by no module of this basin
    ++walked;
    const test::TextGrid grid = test::readTextGrid((basin.source / ct.resolved(file)).string());
    const std::string nodata = nodataOf(grid);
    // The first model cell that holds a value (of a grid with none, such as
    // flags set nowhere, the first model cell: its no-data is the intact run).
    int row = 0, col = 0;
    for (const bool valued : {true, false})
      for (std::size_t r = 0; r < zones.rows.size() && row == 0; ++r)
        for (std::size_t c = 0; c < zones.rows[r].size() && row == 0; ++c)
          if (zones.rows[r][c] != zoneNodata && (!valued || grid.rows[r][c] != nodata)) {
            row = static_cast<int>(r) + 1;
            col = static_cast<int>(c) + 1;
          }
    ASSERT_GT(row, 0) << name;
    const bool holdsNoData = grid.rows[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(col - 1)] == nodata;
    const std::string spoiltFile = "walk_" + name + ".asc";
    ControlText spoilt = ct;
    const std::streamoff afterFill = words.tellg();
    spoilt.lines[i] = spoiltFile + " " + name + " 0" +
                      (afterFill < 0 ? std::string() : ct.lines[i].substr(static_cast<std::size_t>(afterFill)));
    for (const bool noData : {true, false}) {
      if (noData && holdsNoData) continue;
      test::TextGrid g = grid;
      g.rows[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(col - 1)] = noData ? nodata : beyond(rule->second.bounds);
      std::ostringstream text;
      text << g.header;
      for (const auto& r : g.rows) {
        for (std::size_t c = 0; c < r.size(); ++c) text << (c > 0 ? " " : "") << r[c];
        text << "\n";
      }
      Spoilt s{name + (noData ? " no data" : " beyond " + rule->second.bounds.describe()) + " (" + rule->second.modules + ")",
               spoilt.text(), spoiltFile, text.str(), kRuns, {}};
      // A grid with codes may meet its own check first (a glacier code that is
      // no code); it too must name the file and the cell.
      if (!noData || !rule->second.nodataAllowed) {
        s.code = kStops;
        s.message = {spoiltFile, "row " + std::to_string(row) + ", column " + std::to_string(col)};
      }
      cases.push_back(std::move(s));
    }
  }
  EXPECT_GT(walked, 0);
  std::cout << basin.control << ": " << walked << " grids of the list declared by the modules, " << cases.size()
            << " spoilt runs\n";
  runAll(basin, cases, scratch.path());
}

void walkValues(const Basin& basin) {
  test::ScratchDir scratch("walk_values");
  const Declarations d = declarationsOf(basin, scratch.path());
  const ControlText ct(basin.text);
  std::vector<Spoilt> cases;
  int unplaced = 0;
  for (const ValueRule& v : d.values) {
    // The value's line: in its section, the rest of the line as read, led by
    // the value; a line that is not the only one so (bare numbers) is left out.
    std::size_t found = std::string::npos;
    int matches = 0;
    const std::size_t header = ct.section(v.section);
    for (std::size_t i = header == std::string::npos ? ct.lines.size() : header + 1;
         i < ct.lines.size() && trimmed(ct.lines[i]).rfind('[', 0) != 0; ++i) {
      const std::string line = trimmed(ct.lines[i]);
      const std::size_t gap = line.find_first_of(" \t");
      const std::string first = line.substr(0, gap);
      const std::string rest = gap == std::string::npos ? "" : trimmed(line.substr(gap));
      char* end = nullptr;
      const double value = std::strtod(first.c_str(), &end);
      if (end == first.c_str() || *end != '\0' || rest != trimmed(v.rest)) continue;
      const double logged = std::strtod(v.value.c_str(), nullptr);
      if (std::fabs(value - logged) > 1e-6 * std::max(1.0, std::fabs(logged))) continue;
      found = i;
      ++matches;
    }
    if (matches != 1) {
      ++unplaced;
      continue;
    }
    ControlText spoilt = ct;
    const std::string line = spoilt.lines[found];
    const std::size_t a = line.find_first_not_of(" \t");
    const std::string bad = beyond(v.bounds);
    spoilt.lines[found] = line.substr(0, a) + bad + line.substr(line.find_first_of(" \t", a) == std::string::npos
                                                                      ? line.size()
                                                                      : line.find_first_of(" \t", a));
    cases.push_back(Spoilt{v.section + " " + trimmed(v.key) + " = " + bad + " (" + v.module + ")", spoilt.text(), "", "",
                           17, {", " + v.section + ": " + trimmed(v.key) + " = "}});
  }
  std::cout << basin.control << ": " << d.values.size() << " values declared, " << cases.size() << " found on their line ("
            << unplaced << " not: a table row, a line of several values or with variables, or a bare number met twice)\n";
  runAll(basin, cases, scratch.path());
}

struct Layout {
  const char* source;
  const char* control;
  bool soilOptions = false;  // ponds, drains, the clay layer and travel times on
};
constexpr Layout kLayouts[] = {
    {"app/tiny_basin", "basin.cntrl"},
    {"../../examples", "basin.cntrl"},
    {"../../examples", "basin.cntrl", true},
    {"../../examples", "full_basin.cntrl"},
};

// The layout's basin; one with options switched on is written into `scratch`.
Basin layoutBasin(const Layout& l, const test::ScratchDir& scratch) {
  if (!l.soilOptions) return basinOf(l.source, l.control);
  const fs::path folder = scratch.path() / "basin";
  fs::copy(test::dataPath(l.source), folder, fs::copy_options::recursive);
  std::string control = readFile((folder / l.control).string());
  test::switchSoilOptionsOn(control, folder.string());
  writeFile((folder / l.control).string(), control);
  Basin b{folder, l.control, shortened(control)};
  return b;
}

class DeclarationWalk : public ::testing::TestWithParam<Layout> {};

TEST_P(DeclarationWalk, EveryDeclaredGridOfTheListStopsOnANoDataCellAndOnAValueBeyondItsRange) {
  const test::ScratchDir scratch("walk_layout");
  walkGrids(layoutBasin(GetParam(), scratch));
}

TEST_P(DeclarationWalk, EveryDeclaredValueOnItsLineStopsWith17BeyondItsRange) {
  const test::ScratchDir scratch("walk_layout");
  walkValues(layoutBasin(GetParam(), scratch));
}

INSTANTIATE_TEST_SUITE_P(Layouts, DeclarationWalk, ::testing::ValuesIn(kLayouts),
                         [](const ::testing::TestParamInfo<Layout>& layout) {
                           std::string name = std::string(layout.param.source) + "_" + layout.param.control +
                                              (layout.param.soilOptions ? "_soil_options" : "");
                           for (char& ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

}  // namespace
}  // namespace tarnu
