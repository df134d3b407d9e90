// Zone and region ranking.
#include "control/zone_ranking.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <ostream>

#include "framework/errors.h"

namespace tarnu {

// Turns grid cells into integer codes, and the codes into tables sorted by code. Both rankings
// make two passes over the grids: the first checks the cells and collects the distinct codes in a
// CodeRanker, whose finish() fixes the rows, and the second adds the cells up in those rows. The
// second pass can ignore the result of cellCode only while its own tests let through no cell that
// the first pass skipped. RankZones wraps rankZoneGrid and turns its failure values into messages
// and thrown codes, while RankRegions does both itself.
bool cellCode(float value, ZoneCodeRule rule, int lowest, int& code) {
  if (!std::isfinite(value)) return false;
  const double v = static_cast<double>(value);
  const double whole = rule == ZoneCodeRule::TruncateTowardZero ? std::trunc(v) : std::floor(v + 0.5);
  // The range is tested on the double because converting an out-of-range value to int is
  // undefined. With lowest 0, truncation takes -0.9 to -0, which passes as code 0, while rounding
  // half up takes it to -1, which fails.
  if (whole < lowest || whole > kMaxZoneCode) return false;
  code = static_cast<int>(whole);
  return true;
}

namespace {

// Distinct codes in the order they are first met, then sorted; the map
// gives each code its row (1-based) in the final order.
class CodeRanker {
public:
  explicit CodeRanker(int limit) : limit_(limit), map_(static_cast<std::size_t>(kMaxZoneCode) + 1, 0) {}

  // False when the code would be one more than the limit allows.
  bool add(int code) {
    // A nonzero entry marks the code as met; its value is the order of arrival, not yet the final
    // row. Codes 7, 3, 7 set map_[7] = 1 and map_[3] = 2, and the second 7 returns early.
    std::int32_t& row = map_[static_cast<std::size_t>(code)];
    if (row != 0) return true;
    // Tested after the lookup, so a code already met is still accepted once the limit is reached.
    if (static_cast<int>(codes_.size()) >= limit_) return false;
    codes_.push_back(code);
    row = static_cast<std::int32_t>(codes_.size());
    maxCode_ = std::max(maxCode_, code);
    return true;
  }

  // Sorts the codes and returns the map over 0..maxCode().
  std::vector<std::int32_t> finish() {
    // Rows follow the sorted order, so the arrival numbers in map_ are not reused. For 7 and 3 the
    // new index has 8 entries with index[3] = 1 and index[7] = 2; without any codes it is a single
    // 0. codes() is sure to be ascending only after this call.
    std::sort(codes_.begin(), codes_.end());
    std::vector<std::int32_t> index(static_cast<std::size_t>(maxCode_) + 1, 0);
    for (std::size_t i = 0; i < codes_.size(); ++i)
      index[static_cast<std::size_t>(codes_[i])] = static_cast<std::int32_t>(i + 1);
    return index;
  }

  const std::vector<int>& codes() const { return codes_; }
  int count() const { return static_cast<int>(codes_.size()); }
  int maxCode() const { return maxCode_; }

private:
  int limit_;
  std::vector<std::int32_t> map_;
  std::vector<int> codes_;
  int maxCode_ = 0;
};

[[noreturn]] void failAllocation(std::ostream& out, const std::string& objectName) {
  out << "Speicherbelegungsfehler in " << objectName << " (" << kErrAllocation << "\n";
  throwCode(kErrAllocation);
}

}  // namespace

RankingFailure rankZoneGrid(const FloatMatrix& zoneGrid, const FloatMatrix* weightGrid, int ncols,
                            int nrows, float nodata, float cellSize, ZoneCodeRule rule,
                            ZoneRanking& result) {
  result = ZoneRanking{};
  // A negative nrows is taken as 0, so that row 0 exists for the assignment below.
  result.validColumnRange.assign(static_cast<std::size_t>(std::max(nrows, 0)) + 1, ColumnRange{});
  result.validColumnRange[0] = ColumnRange{0, 0};

  CodeRanker ranker(kMaxZones);
  for (int r = 1; r <= nrows; ++r) {
    ColumnRange& range = result.validColumnRange[static_cast<std::size_t>(r)];
    const float* row = zoneGrid[r];
    for (int c = 1; c <= ncols; ++c) {
      if (row[c] == nodata) continue;
      // Columns start at 1, so first == 0 means that no valid cell was met in this row yet. Valid
      // cells in columns 2 and 4 give (2, 4): a range can enclose nodata cells.
      if (range.first == 0) range.first = c;
      range.last = c;
      int code = 0;
      if (!cellCode(row[c], rule, 0, code)) return RankingFailure::InvalidCode;
      if (!ranker.add(code)) return RankingFailure::TooManyZones;
    }
  }

  result.zoneCodeIndex = ranker.finish();
  result.zoneCount = ranker.count();
  result.maxZoneCode = ranker.maxCode();
  result.zoneTable.assign(static_cast<std::size_t>(result.zoneCount) + 1, ZoneRecord{});
  // Taken after finish(), since the codes stand in order of arrival before it and would not match
  // zoneCodeIndex.
  std::vector<int> sorted = ranker.codes();
  for (int k = 1; k <= result.zoneCount; ++k)
    result.zoneTable[static_cast<std::size_t>(k)].code = sorted[static_cast<std::size_t>(k - 1)];

  for (int r = 1; r <= nrows; ++r) {
    const float* row = zoneGrid[r];
    for (int c = 1; c <= ncols; ++c) {
      if (row[c] == nodata) continue;
      int code = 0;
      cellCode(row[c], rule, 0, code);  // accepted by the first pass
      ZoneRecord& zone = result.zoneTable[static_cast<std::size_t>(result.zoneCodeIndex[static_cast<std::size_t>(code)])];
      const double w = weightGrid != nullptr ? static_cast<double>((*weightGrid)[r][c]) : 1.0;
      zone.sum += 1.0;
      zone.count += w;
      zone.weight += w;
    }
  }

  if (result.zoneCount == 0) return RankingFailure::NoValidCells;
  // The total is kept in single precision, as the area fractions were always formed.
  float total = 0.0f;
  for (int k = 1; k <= result.zoneCount; ++k)
    total = static_cast<float>(static_cast<double>(total) + result.zoneTable[static_cast<std::size_t>(k)].count);
  // Zones exist at this point, but their weights can still add up to 0, and the fractions below
  // divide by the total.
  if (total == 0.0f) return RankingFailure::NoValidCells;
  for (int k = 1; k <= result.zoneCount; ++k) {
    ZoneRecord& zone = result.zoneTable[static_cast<std::size_t>(k)];
    // Counts of 30 and 10 give 0.75 and 0.25. With cells of 100 m, row 0 then gets 100 * (40 *
    // 100) / 1000000 = 0.4 km2.
    zone.areaFraction = zone.count / static_cast<double>(total);
  }
  // [km2] from cells of cellSize [m]
  result.zoneTable[0].areaFraction = static_cast<double>(cellSize * (total * cellSize)) / 1000000.0;
  return RankingFailure::None;
}

ZoneRanking RankZones(std::ostream& out, const FloatMatrix& zoneGrid, const std::string& zoneGridFileName,
                      const std::string& objectName, const FloatMatrix* weightGrid, int ncols, int nrows,
                      float nodata, float cellSize) {
  out << "ranking zones from " << zoneGridFileName << " for " << objectName << "\n";
  ZoneRanking result;
  RankingFailure failure = RankingFailure::None;
  try {
    failure = rankZoneGrid(zoneGrid, weightGrid, ncols, nrows, nodata, cellSize,
                           ZoneCodeRule::TruncateTowardZero, result);
  } catch (const std::bad_alloc&) {
    failAllocation(out, objectName);
  }
  // The ranking is handed out only for None; an incomplete one from a failed call never reaches
  // the caller.
  switch (failure) {
    case RankingFailure::None:
      return result;
    case RankingFailure::InvalidCode:
      out << "invalid zone code in " << zoneGridFileName << "!\n (codes has to be between 0 and "
          << kMaxZoneCode << ")!\n";
      throwCode(kErrInvalidZoneCode);
    case RankingFailure::TooManyZones:
      out << "too much zones in " << zoneGridFileName << ", (max. " << kMaxZones << ")!\n";
      throwCode(kErrTooManyZones);
    case RankingFailure::NoValidCells:
      break;
  }
  out << "all cells in the zone grid " << zoneGridFileName << " are NODATA!\n";
  throwCode(kErrNoValidZoneCells);
}

RegionRanking RankRegions(std::ostream& out, const FloatMatrix& zoneGrid, const FloatMatrix& regionGrid,
                          const std::string& regionGridFileName, const std::string& objectName, int ncols,
                          int nrows, float nodata) {
  out << "ranking regions from " << regionGridFileName << " for " << objectName << "\n";
  RegionRanking result;
  try {
    CodeRanker ranker(kMaxRegions);
    for (int r = 1; r <= nrows; ++r) {
      for (int c = 1; c <= ncols; ++c) {
        if (zoneGrid[r][c] == nodata) continue;
        int code = 0;
        // The lowest code is 1 here, so a region value of 0.9, truncated to 0, is rejected, while
        // the zone ranking would accept it.
        if (!cellCode(regionGrid[r][c], ZoneCodeRule::TruncateTowardZero, 1, code)) {
          out << "invalid region code in " << regionGridFileName << "!\n (codes has to be between 1 and "
              << kMaxZoneCode << ")!\n";
          throwCode(kErrInvalidZoneCode);
        }
        if (!ranker.add(code)) {
          out << "too much zones in " << regionGridFileName << ", (max. " << kMaxRegions << ")!\n";
          throwCode(kErrTooManyZones);
        }
      }
    }
    result.regionCodeIndex = ranker.finish();
    result.regionCount = ranker.count();
    result.maxRegionCode = ranker.maxCode();
    // Without a valid zone cell this leaves row 0 alone and a count of 0, which is returned
    // without an error, unlike in RankZones.
    result.regionTable.assign(static_cast<std::size_t>(result.regionCount) + 1, RegionCentroid{});

    for (int r = 1; r <= nrows; ++r) {
      for (int c = 1; c <= ncols; ++c) {
        // Stricter than the first pass: a region can own a row in the table and still receive no
        // cell here.
        if (zoneGrid[r][c] == nodata || regionGrid[r][c] == nodata) continue;
        int code = 0;
        cellCode(regionGrid[r][c], ZoneCodeRule::TruncateTowardZero, 1, code);  // accepted above
        RegionCentroid& region =
            result.regionTable[static_cast<std::size_t>(result.regionCodeIndex[static_cast<std::size_t>(code)])];
        region.meanRowExact += r;
        region.meanColExact += c;
        region.cellCount += 1.0;
      }
    }
  } catch (const std::bad_alloc&) {
    failAllocation(out, objectName);
  }

  for (int k = 1; k <= result.regionCount; ++k) {
    RegionCentroid& region = result.regionTable[static_cast<std::size_t>(k)];
    // A region met only at cells that hold the region grid's nodata (a nodata
    // value inside 1..32767) has no cell to average; its centroid stays 0.
    if (region.cellCount <= 0.0) continue;
    region.meanRowExact /= region.cellCount;
    region.meanColExact /= region.cellCount;
    // The whole-number centroid is cut, not rounded: cells in rows 2, 3 and 3 have the mean 2.67
    // and give meanRow 2.
    region.meanRow = static_cast<std::int32_t>(region.meanRowExact);
    region.meanCol = static_cast<std::int32_t>(region.meanColExact);
  }
  return result;
}

}  // namespace tarnu
