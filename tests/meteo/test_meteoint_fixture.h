// A tiny basin for the meteorological input: a pool with the zone grid, the
// elevation model, RelCellArea and the coordinate grids, a one-zone table,
// and a writer of the variable sections.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "framework/gridpool.h"
#include "framework/statistics_registry.h"
#include "framework/teilmodellklasse.h"
#include "meteo/meteoint.h"
#include "meteo_test_support.h"

namespace tarnu::test {

// Values of one variable section, line by line as the section holds them.
struct Section {
  std::string name = "temperature";
  std::string method = "1";
  std::vector<std::string> stationLines = {meteoData("daily_temperature.txt")};
  std::vector<std::string> regressionFiles = {meteoData("regression_region1.txt")};
  std::string resultGrid = "temperature.grd";
  std::string writeCode = "0";
  std::string scaling = "1.0";
  std::string statistics;  // file and code; empty: "<scratch>/<name>.sta 2001"
  std::string nodata = "9999";
  std::string idwWeight = "2";
  std::string idwFraction = "0.5";
  std::string maxDistance = "10000";
  std::string slope = "0";
  std::string ratio = "1";
  std::vector<std::string> limits = {"-100", "-100", "100", "100"};
  std::string scenario = "0";  // SzenUse and what follows it
  // Lines after the section (another section or nothing).
  std::string cutAfter;  // when set, the section ends after the first line that begins with it

  std::string text(const std::string& statisticsDefault) const {
    std::vector<std::string> lines = {"[" + name + "]", method + " interpolation method"};
    for (const auto& s : stationLines) lines.push_back(s);
    for (const auto& r : regressionFiles) lines.push_back(r + " regression file");
    lines.push_back(resultGrid + " result grid");
    lines.push_back(writeCode + " write code");
    lines.push_back(scaling + " scaling factor");
    lines.push_back((statistics.empty() ? statisticsDefault : statistics) + " statistics file");
    lines.push_back(nodata + " nodata");
    lines.push_back(idwWeight + " idw weight");
    lines.push_back(idwFraction + " idw fraction");
    lines.push_back(maxDistance + " maximum distance");
    lines.push_back(slope + " anisotropy slope");
    lines.push_back(ratio + " anisotropy ratio");
    for (const auto& l : limits) lines.push_back(l + " limit");
    lines.push_back(scenario);
    std::string out;
    for (const auto& l : lines) {
      out += l + "\n";
      if (!cutAfter.empty() && l.rfind(cutAfter, 0) == 0) break;
    }
    return out;
  }
};

class MeteoBasin : public ::testing::Test {
protected:
  static constexpr int kRows = 2;
  static constexpr int kCols = 3;
  static constexpr float kNodata = -9999.0f;

  void SetUp() override {
    helper = std::make_unique<modelobject>(out, "x");
    helper->gridPool = &pool;
    addGrid(1, "zones.asc", "[zone_grid]", zones, 1.0f);
    addGrid(2, "dem.asc", "[elevation_model]", elevation, 550.0f);
    addGrid(3, "area", "RelCellArea", area, 1.0f);
    addGrid(4, "x", "CoordX", coordX, 0.0f);
    addGrid(5, "y", "CoordY", coordY, 0.0f);
    for (int i = 1; i <= kRows; ++i)
      for (int j = 1; j <= kCols; ++j) {
        coordX[i][j] = 4500000.0f + 1000.0f * static_cast<float>(j) - 500.0f;
        coordY[i][j] = 5600000.0f + 1000.0f * static_cast<float>(kRows - i) + 500.0f;
      }
    zoneIndex.assign(32768, 0);
    zoneIndex[1] = 1;
    zoneTable.resize(2);
    zoneTable[0].areaFraction = 6.0;
    zoneTable[1] = ZoneRecord{6.0, 6.0, 1.0, 1.0, 6.0};
    columns.assign(kRows + 1, ColumnRange{1, kCols});
    outputCodes = {1, 1};
  }

  // A fresh pool, registry and console for the next case of a table.
  void resetBasin() {
    out.str("");
    pool = GridPool{};
    registry = StatisticsRegistry{kStatisticsRegistryCapacity};
    SetUp();
  }

  void addGrid(int entry, const std::string& file, const std::string& name, FloatMatrix& grid, float value) {
    grid = FloatMatrix::allocate(out, kRows, kCols, "row\n");
    grid.fill(value);
    helper->RegisterGrid(entry, file, &grid, nullptr, 0, name, 0);
  }

  // A station file of the three fixture stations with the given rows
  // ("2001 1 1 24 v1 v2 v3"); returns its path.
  std::string stationFile(const std::string& name, const std::vector<std::string>& rows) {
    std::string text =
        "test stations\nYY MM DD HH 500 600 700\nYY MM DD HH 4500000 4501000 4500000\n"
        "YY MM DD HH 5600000 5600000 5601000\nYY MM DD HH North East South\n";
    for (const auto& r : rows) text += r + "\n";
    const std::string file = dir.file(name);
    writeFile(file, text);
    return file;
  }

  std::string controlFile(const std::vector<Section>& sections) {
    std::string text = "# sections of the meteorological inputs\n";
    for (const auto& s : sections) text += s.text(dir.file(s.name + ".sta") + " 2001");
    const std::string path = dir.file("control.$$$");
    writeFile(path, text);
    return path;
  }

  // Builds the input of `name` from the control file; err receives the code.
  std::unique_ptr<meteointerpol> build(const std::string& path, const std::string& name, int& err,
                                       ModelDate start = {24, 1, 1, 2001}, ModelDate end = {24, 4, 1, 2001}) {
    err = 0;
    std::unique_ptr<meteointerpol> input;
    try {
      input = std::make_unique<meteointerpol>(
          err, out, &registry, kStatisticsRegistryCapacity, name, 0.0f, 4500000.0f, 5600000.0f, 1000.0f,
          kNodata, path, 1, 1, outputCodes.data(), &pool, pool.firstFreeEntry(), zoneIndex.data(),
          zoneTable.data(), columns.data(), 1, 1, nullptr, 0, 0, nullptr, kCols, kRows, start.hour,
          start.day, start.month, start.year, end.hour, end.day, end.month, end.year, nullptr, nullptr);
    } catch (const ModelError& e) {
      EXPECT_EQ(e.code(), err) << "the thrown code and the out-parameter agree";
    }
    return input;
  }

  std::unique_ptr<meteointerpol> buildOk(const std::vector<Section>& sections, const std::string& name,
                                         ModelDate start = {24, 1, 1, 2001}, ModelDate end = {24, 4, 1, 2001}) {
    int err = 0;
    auto input = build(controlFile(sections), name, err, start, end);
    EXPECT_EQ(err, 0) << out.str();
    return input;
  }

  ScratchDir dir{"meteoint"};
  std::ostringstream out;
  GridPool pool;
  StatisticsRegistry registry{kStatisticsRegistryCapacity};
  std::unique_ptr<modelobject> helper;
  FloatMatrix zones, elevation, area, coordX, coordY;
  std::vector<std::int32_t> zoneIndex;
  std::vector<ZoneRecord> zoneTable;
  std::vector<ColumnRange> columns;
  std::vector<int> outputCodes;
};

// The meteorological part of one pass of the time loop, pass after pass:
// the date of the first input, the step of every input, every input's next
// record, the end when every input has ended. Returns the dates of the steps.
inline std::vector<ModelDate> runInputs(const std::vector<meteointerpol*>& inputs) {
  std::vector<ModelDate> dates;
  for (bool allAtEnd = false; !allAtEnd && dates.size() < 100;) {
    ModelDate d;
    inputs[0]->GetCurrentDate(d);
    dates.push_back(d);
    for (auto* m : inputs) m->InterpolateTimeStep(d.hour, d.day, d.month, d.year);
    for (auto* m : inputs) m->ReadNextRecord();
    allAtEnd = true;
    for (auto* m : inputs) allAtEnd = allAtEnd && m->IsEndOfData();
  }
  return dates;
}

}  // namespace tarnu::test
