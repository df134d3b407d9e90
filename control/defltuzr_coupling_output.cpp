// defaultini: grids and zonal statistics accumulated every step and written for the coupled program at the end of an interval.
#include <cstdio>
#include <fstream>
#include <ostream>

#include "control/defltuzr.h"
#include "framework/cfile.h"
#include "framework/errors.h"
#include "framework/gridpool.h"
#include "framework/parallel_rows.h"
#include "framework/zonalstatistic.h"

namespace tarnu {

namespace {

// Longest title a statistics file repeats in full [characters].
constexpr std::size_t kTitleLength = 100;

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// The cells that hold a zone, and the rest of the raster, for the accumulator passes.
struct ModelArea {
  // The pointers are borrowed from the pool and the zone ranking, so a ModelArea must not outlive
  // either. Rows and columns count from 1.
  const FloatMatrix* zone = nullptr;
  const ColumnRange* ranges = nullptr;
  int nrows = 0;
  int ncols = 0;
  float nodata = 0.0f;
};

// The zone grid is pool entry 1.
ModelArea modelAreaOf(const defaultini& ini) {
  // Needs the zone grid in the pool and the column ranges from rankZones, since both are
  // dereferenced without a test.
  return {(*ini.gridPool)[1].grid, ini.validColumnRange, ini.nrows, ini.ncols, ini.nodata};
}

// acc = cell(acc, value) on the model area, nodata elsewhere; rows in parallel, each writing its own.
template <class Cell>
void overModelArea(const ModelArea& a, FloatMatrix& acc, const FloatMatrix* data, Cell cell) {
  // Starting threads costs time, so the loop stays serial unless the number of cells within the
  // ranges makes a team worthwhile.
  const bool team = worthTeam(cellCountOf(a.ranges, a.nrows));
#pragma omp parallel for schedule(static) if (team)
  for (int r = 1; r <= a.nrows; ++r) {
    const float* zone = (*a.zone)[r];
    float* out = acc[r];
    const float* in = data != nullptr ? (*data)[r] : nullptr;
    for (int col = 1; col <= a.ncols; ++col) {
      // The column range alone is not enough, as a row can have gaps between its first and last
      // zone cell; the zone value decides those.
      const bool inside = col >= a.ranges[r].first && col <= a.ranges[r].last && zone[col] > a.nodata;
      // Without a data grid the cell function receives 0 as its value, which is what the reset
      // pass uses.
      out[col] = inside ? cell(out[col], in != nullptr ? in[col] : 0.0f) : a.nodata;
    }
  }
}

}  // namespace

// The prefix belongs in front of the file name and not the directory, hence the split.
// "out/gw.grd" for year 2001, month 3, day 7 gives "out/SumTotal_EndOf_Day_2001_03_07_gw.grd"; the
// month and year copies drop the finer parts.
std::string sumTotalCopyName(const std::string& fileName, SumTotalCopy copy, int year, int month, int day) {
  // Accepts both kinds of path separator; the cut keeps the separator with the directory.
  const std::size_t cut = fileName.find_last_of("/\\");
  const std::string dir = cut == std::string::npos ? std::string() : fileName.substr(0, cut + 1);
  const std::string file = cut == std::string::npos ? fileName : fileName.substr(cut + 1);
  switch (copy) {
    case SumTotalCopy::Day:
      return formatText("%sSumTotal_EndOf_Day_%.04d_%.02d_%.02d_%s", dir.c_str(), year, month, day, file.c_str());
    case SumTotalCopy::Month:
      return formatText("%sSumTotal_EndOf_Month_%.04d_%.02d_%s", dir.c_str(), year, month, file.c_str());
    case SumTotalCopy::Year:
      return formatText("%sSumTotal_EndOf_Year_%.04d_%s", dir.c_str(), year, file.c_str());
  }
  return fileName;
}

// A title of exactly 100 characters is still written in full; one of 101 is cut to its first 100
// and marked with "...".
std::string externalStatisticTitle(const std::string& title, int zoneCount) {
  if (title.size() <= kTitleLength) return title + "; " + std::to_string(zoneCount) + " zones";
  return title.substr(0, kTitleLength) + "...; " + std::to_string(zoneCount) + " Gebiete";
}

// Meant for the steps within an interval. WriteExternalData adds and counts the closing step
// itself, so calling both for one step would count it twice.
void defaultini::AccumulateExternalData() {
  const ModelArea area = modelAreaOf(*this);
  for (ExternalWriteGrid& g : coupling.writeGrids) {
    if (g.writeCode != "Sum" && g.writeCode != "Mean") continue;
    overModelArea(area, g.accumulator, g.data, [](float acc, float value) { return acc + value; });
  }
  for (ExternalStatistic& s : coupling.writeStats) {
    if (!writeCodeAccumulates(s.writeCode)) continue;
    const StatisticsRegistryEntry& e = s.statisticsEntry;
    if (e.values == nullptr) continue;
    for (std::size_t c = 1; c < s.sums.size(); ++c) s.sums[c] += e.values[c];
  }
  // One counter serves the means of both the grids and the statistics.
  ++coupling.accumulatedSteps;
}

void defaultini::WriteExternalData(std::int64_t day, std::int64_t month, std::int64_t year, bool dayEnded,
                                   bool monthEnded, bool yearEnded) {
  // Counts the closing step before any mean is formed: three accumulating calls and this one give
  // 4, and the divisor is at least 1.
  ++coupling.accumulatedSteps;
  const ModelArea area = modelAreaOf(*this);
  const int y = static_cast<int>(year), m = static_cast<int>(month), d = static_cast<int>(day);
  for (ExternalWriteGrid& g : coupling.writeGrids) {
    const std::string& code = g.writeCode;
    if (code == "Sum" || writeCodeIsSumTotal(code)) {
      overModelArea(area, g.accumulator, g.data, [](float acc, float value) { return acc + value; });
      WriteGrid(g.fileName, g.accumulator);
      if (dayEnded && startsWith(code, "SumTotal_D"))
        WriteGrid(sumTotalCopyName(g.fileName, SumTotalCopy::Day, y, m, d), g.accumulator);
      // The M may stand first or behind a D, so two prefixes are needed to catch M, MY, DM and
      // DMY.
      if (monthEnded && (startsWith(code, "SumTotal_M") || startsWith(code, "SumTotal_DM")))
        WriteGrid(sumTotalCopyName(g.fileName, SumTotalCopy::Month, y, m, d), g.accumulator);
      if (yearEnded && (code == "SumTotal_Y" || code == "SumTotal_MY" || code == "SumTotal_DMY"))
        WriteGrid(sumTotalCopyName(g.fileName, SumTotalCopy::Year, y, m, d), g.accumulator);
    } else if (code == "Mean") {
      const float steps = static_cast<float>(coupling.accumulatedSteps);
      // Adds the closing step and divides in one pass: an accumulator of 9 from three steps and a
      // last value of 3 give 12 / 4 = 3.
      overModelArea(area, g.accumulator, g.data, [steps](float acc, float value) { return (acc + value) / steps; });
      WriteGrid(g.fileName, g.accumulator);
    } else if (g.data != nullptr) {
      // Other codes write the current state of the grid, with nothing accumulated.
      WriteGrid(g.fileName, *g.data);
    }
    // Sum and Mean start the next interval from zero, which must wait until the grid is written.
    // SumTotal codes are left out and keep running.
    if (code == "Sum" || code == "Mean")
      overModelArea(area, g.accumulator, nullptr, [](float, float) { return 0.0f; });
  }

  for (ExternalStatistic& s : coupling.writeStats) {
    const StatisticsRegistryEntry& e = s.statisticsEntry;
    std::ofstream file(s.fileName, std::ios::trunc);
    if (!file) {
      const std::string reason = openFailureReason();
      console() << "error opening " << s.fileName << "\n" << reason;
      throwCode(kErrStatisticsOpen);
    }
    file << externalStatisticTitle(e.title != nullptr ? *e.title : std::string(), zoneCount) << "\n";
    const bool summed = writeCodeAccumulates(s.writeCode);
    const bool mean = s.writeCode == "Mean", total = writeCodeIsSumTotal(s.writeCode);
    // Without values the bound of 1 keeps the loop from running, so the file holds the title line
    // only and the empty sums are not indexed.
    const std::int64_t bound = e.values != nullptr ? e.columnBound : 1;
    for (std::int64_t c = 1; c < bound; ++c) {
      // Falls back to the running index where the statistic has no code table.
      file << (e.codes != nullptr ? e.codes[c] : c) << "\t";
      if (summed) {
        double& sum = s.sums[static_cast<std::size_t>(c)];
        sum += e.values[c];
        file << (mean ? sum / coupling.accumulatedSteps : sum) << "\n";
        // Cleared only after it was written; a SumTotal sum carries on into the next interval.
        if (!total) sum = 0.0;
      } else {
        file << e.values[c] << "\n";
      }
    }
    // Closing flushes the buffer, so a write error that was still pending shows in the stream
    // state tested next.
    file.close();
    if (!file) {
      console() << "write error " << s.fileName << " ! (" << kErrStatisticsClose << ")\n";
      throwCode(kErrStatisticsClose);
    }
  }
  // Stands behind both loops because the means in each of them divide by this count.
  coupling.accumulatedSteps = 0;
}

}  // namespace tarnu
