// Reader of the per-sub-basin parameter block and the ranking of the soil model's zone grid.
#include "soil/unsatzon_parameters.h"

#include "soil/unsatzon_declarations.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <new>
#include <ostream>
#include <sstream>

#include "framework/cfile.h"
#include "framework/errors.h"
#include "framework/modelobject.h"
#include "framework/value_bounds.h"

namespace tarnu {

namespace {

const char* const kErrorHead = "\n-----------------error------------\n";

const char* const kHint =
    "\npossible error by using the same parameters\nfor groups of subbasins:\nat least the first AND the last "
    "subbasin code have\nto be specified with all their parameters like this:\n(if the smallest code is 1 and "
    "the largest code is 8)\n1\t8\n3\t3\n8\t8\n14\t14\n0.4\t0.4\n0.01\t0.01\n0.1\t0.1\n..\t..\nThen, to all "
    "subcatchments with zone-codes ranging from 1 to 7 the \nparameters of subbasin 1 will be assigned!\n";

// Ends the read for good: the callers rely on it not returning and go on without testing the value
// that failed.
[[noreturn]] void refuse(std::ostream& out, const std::string& text) {
  out << kErrorHead << text << kHint;
  throwCode(kErrParameterBlock);
}

void skipLine(std::FILE* f) {
  std::string rest;
  readLinePiece(f, rest);
}

// The label a value line ends with ("recession depth [m]"): the rest of the
// current line after its numbers; empty where the line holds numbers only.
std::string restOfLineLabel(std::FILE* f) {
  std::string rest;
  readLinePiece(f, rest);
  constexpr const char* kBlanks = " \t\r\n";
  std::size_t at = 0;
  for (;;) {
    at = rest.find_first_not_of(kBlanks, at);
    if (at == std::string::npos) return {};
    // A number is a whole word ("inflow" is a label, though it begins with "inf").
    const std::size_t wordEnd = std::min(rest.find_first_of(kBlanks, at), rest.size());
    const char* begin = rest.c_str() + at;
    char* end = nullptr;
    // strtod must stop exactly at the end of the word. For "0.4 0.4 depth [m]" both numbers are
    // passed over and the label starts at "depth".
    std::strtod(begin, &end);
    if (end != rest.c_str() + wordEnd) break;
    at = wordEnd;
  }
  return rest.substr(at, rest.find_last_not_of(kBlanks) + 1 - at);
}

}  // namespace

// Turns hours into minutes with a lower limit of 0.001 h: 2.5 becomes 150, while 0 and negative
// values become 0.06, so the result is always positive.
double storageConstantMinutes(float hours) {
  return hours >= 0.001f ? static_cast<double>(hours * 60.0f) : static_cast<double>(0.06f);
}

// Works in two passes over the block. The code line first marks in subbasinCodes which rows have
// values of their own (a positive code) and which inherit (-1); the six value lines then follow
// these marks. Rows are the ranks of the zone table, not the codes themselves.
SubbasinParameters readSubbasinParameters(std::FILE* file, std::ostream& out, const ZoneRecord* zoneTable,
                                          const std::int32_t* zoneCodeIndex, int zoneCount, int maxZoneCode,
                                          const std::string& controlFilePath, const std::string& sectionName) {
  // Row 0 stays unused, as the ranks start at 1.
  const std::size_t rows = static_cast<std::size_t>(zoneCount) + 1;
  SubbasinParameters p;
  p.subbasinCodes.assign(rows, 0.0f);
  const int smallest = static_cast<int>(zoneTable[1].code);
  const auto codeOfRow = [&](int i) { return static_cast<int>(zoneTable[i].code); };

  // Starting from the smallest code lets the first code read be checked for a gap in the same way
  // as the later ones.
  int previous = smallest;
  int c = 0;
  bool first = true;
  do {
    // fscanf passes over line ends, so this loop would look for further codes on the next line
    // until the largest one appears. readSubbasinBlock rules that out beforehand.
    if (std::fscanf(file, "%d", &c) != 1)
      refuse(out, "error reading code[" + std::to_string(c) + "] for " + sectionName);
    // The range is tested first, because c is then used as an index into zoneCodeIndex.
    if (c <= 0 || c > maxZoneCode || zoneCodeIndex[c] == 0)
      refuse(out, "error! there is no code " + std::to_string(c) + " (from " + controlFilePath +
                      ") for a subbasin in " + sectionName);
    const int i = zoneCodeIndex[c];
    const int from = zoneCodeIndex[previous];
    // The second-smallest code listed first has no rows between it and the
    // smallest, so nothing would give the smallest sub-basin its values.
    if (first && i == 2)
      refuse(out, "error! the first code (" + std::to_string(c) + ") for a subbasin in " + sectionName +
                      " is not the smallest code (" + std::to_string(smallest) + ")");
    p.subbasinCodes[static_cast<std::size_t>(i)] = static_cast<float>(c);
    // A gap between two listed codes marks the rows between them as inheriting. With the codes 1
    // to 8 in the grid and "1 8" on the line, rows 2 to 7 get -1 and later take the values of row
    // 1.
    if (i - from > 1) {
      if (previous > smallest || p.subbasinCodes[1] > 0.0f) {
        for (int k = from + 1; k < i; ++k) p.subbasinCodes[static_cast<std::size_t>(k)] = -1.0f;
      } else {
        // The first code listed is not the smallest. With the codes 1 to 8 and "5 8" on the line,
        // row 1 becomes the row that reads the values given for 5, and rows 2 to 5 inherit them,
        // so the number of values per line still equals the number of codes listed.
        p.subbasinCodes[1] = static_cast<float>(smallest);
        for (int k = 2; k <= i; ++k) p.subbasinCodes[static_cast<std::size_t>(k)] = -1.0f;
      }
    }
    previous = c;
    first = false;
  } while (c < maxZoneCode);
  // Drops whatever follows the largest code on its line, so that reading goes on at the first
  // value line.
  skipLine(file);

  // The six lines of values, each read through its declaration.
  struct ValueLine {
    std::vector<double>* target;
    const ValueDeclaration& declared;  // its label and the range of the value as written
  };
  // The order here is the order of the lines in the block, and the conversions below pick their
  // line by its index n. A line added or moved needs those tests changed too.
  const ValueLine lines[] = {{&p.kelsqd, unsatzonValue("kelsqd")},
                             {&p.kelsqi, unsatzonValue("kelsqi")},
                             {&p.drainageDensity, unsatzonValue("channel network density")},
                             {&p.baseflowRecession, unsatzonValue("kelsqlat")},
                             {&p.maxBaseflow, unsatzonValue("QB-Red.Faktor")},
                             {&p.snowmeltRunoffFraction, unsatzonValue("SnowRunoff_fraction")}};
  const std::string place = controlFilePath + ", [" + sectionName + "]";
  for (std::size_t n = 0; n < std::size(lines); ++n) {
    std::vector<double>& values = *lines[n].target;
    values.assign(rows, 0.0);
    for (int i = 1; i <= zoneCount; ++i) {
      const std::size_t k = static_cast<std::size_t>(i);
      // An inheriting row reads nothing from the file and copies the row before it, which is
      // already converted. This needs the rows in ascending order, and a chain of such rows passes
      // the same value on.
      if (p.subbasinCodes[k] <= 0.0f) {
        values[k] = values[k - 1];
        continue;
      }
      float x = 0.0f;
      if (std::fscanf(file, "%f", &x) != 1)
        refuse(out, "error reading " + std::string(lines[n].declared.key) + "[" + std::to_string(codeOfRow(i)) +
                        "] for " + sectionName);
      // The value as written (the shortest text of the float read), not the float's binary digits;
      // the message names the line by the label the user gave it too.
      if (!lines[n].declared.bounds.admits(asWritten(x))) {
        // Reading the label uses up the rest of the line, so it is done just for a value outside
        // its bounds; otherwise the numbers of the following sub-basins would be lost.
        const std::string label = restOfLineLabel(file);
        requireValueIn(out, label.empty() ? place : place + ", line \"" + label + "\"",
                       std::string(lines[n].declared.key) + "[" + std::to_string(codeOfRow(i)) + "]", asWritten(x),
                       lines[n].declared.bounds);
      }
      if (n <= 1) {
        values[k] = storageConstantMinutes(x);
      } else if (n == 3) {
        // A recession constant of 0 has no reciprocal: the baseflow would not be a number.
        if (x == 0.0f)
          refuse(out, "error! the baseflow recession (kelsqlat) of subbasin " + std::to_string(codeOfRow(i)) +
                          " in " + sectionName + " is 0; it must not be 0 (negative values switch it off)");
        // Kept as the reciprocal: 0.5 is stored as 2, and a negative value is stored as 0.
        values[k] = x > 0.0f ? static_cast<double>(1.0f / x) : 0.0;
      } else {
        values[k] = static_cast<double>(x);
      }
    }
    // Passes over the label behind the numbers; without it the next fscanf would meet text and
    // fail.
    skipLine(file);
  }
  // The marks are replaced by the real codes only now, since each of the six lines needed them to
  // tell reading rows from inheriting ones.
  for (int i = 1; i <= zoneCount; ++i) p.subbasinCodes[static_cast<std::size_t>(i)] = static_cast<float>(zoneTable[i].code);
  return p;
}

// Collects the leading whole numbers as long as they ascend and stops at the first other word: "1
// 3 8 8" gives 1, 3, 8 and "1 0.4" gives 1.
std::vector<long> codesOnTheLine(const std::string& line) {
  std::vector<long> codes;
  std::istringstream words(line);
  for (std::string w; words >> w;) {
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it, so an older value would end the list
    // too early.
    errno = 0;
    const long code = std::strtol(w.c_str(), &end, 10);
    if (end == w.c_str() || *end != '\0' || errno != 0 || (!codes.empty() && code <= codes.back())) break;
    codes.push_back(code);
  }
  return codes;
}

// Wraps readSubbasinParameters with the two checks it cannot make while reading numbers: that the
// code line is complete, and that nothing is left after the last value line.
SubbasinParameters readSubbasinBlock(const std::string& text, std::ostream& out, const ZoneRecord* zoneTable,
                                     const std::int32_t* zoneCodeIndex, int zoneCount, int maxZoneCode,
                                     const std::string& controlFilePath, const std::string& sectionName) {
  // The pass took the first line's codes for all: on the next line they would be values.
  std::istringstream lines(text);
  std::string codeLine;
  // Blank lines before the codes are passed over, as fscanf does later on the same text.
  while (std::getline(lines, codeLine) && isBlankText(codeLine)) {
  }
  const std::vector<long> codes = codesOnTheLine(codeLine);
  // With a largest code of 8, "1 3" is refused here. A line without any code passes this test and
  // is left to the reader, which reports what it fails to read.
  if (!codes.empty() && codes.back() < maxZoneCode)
    refuse(out, "error! the codes for a subbasin in " + sectionName + " end before the largest code (" +
                    std::to_string(maxZoneCode) + ") on their line: \"" + codeLine +
                    "\" (the codes stand on one line, ascending, the largest last)");
  // An empty block reads as the end of the file (a memory stream needs a byte).
  std::string buffer = text.empty() ? std::string("\n") : text;
  // The stream works on the bytes of buffer, which must outlive it: buffer is declared first and
  // so destroyed last. The unique_ptr also closes the stream when a refusal throws.
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(fmemopen(buffer.data(), buffer.size(), "r"),
                                                              &std::fclose);
  if (file == nullptr) {
    out << "Speicherbelegungsfehler in " << sectionName << " (" << kErrAllocation << "\n";
    throwCode(kErrAllocation);
  }
  SubbasinParameters p = readSubbasinParameters(file.get(), out, zoneTable, zoneCodeIndex, zoneCount, maxZoneCode,
                                                controlFilePath, sectionName);
  // The reader has consumed its sixth value line to the end, so just blank lines may remain. Any
  // other text means too many lines, for example values broken over two lines.
  for (std::string line; readWholeLine(file.get(), line);)
    if (!isBlankText(line))
      refuse(out, "error! the per-sub-basin block for " + sectionName + " goes on after its six value lines: \"" +
                      line + "\" (the codes stand on one line, ascending; each value line holds one number for each "
                      "code)");
  return p;
}

namespace {

// A log that cannot be opened gives only a warning, so the caller still gets to throw the code of
// the real failure.
void logRankingFailure(std::ostream& out, const std::string& text) {
  std::FILE* log = std::fopen("modell.log", "a");
  if (log == nullptr) {
    out << "warning: error opening log-file modell.log\n";
    return;
  }
  std::fputs(text.c_str(), log);
  std::fclose(log);
}

}  // namespace

// Copies the zone grid restricted to the model area, ranks the copy and turns each kind of ranking
// failure into a message and an error code. The zones returned have at least passed the ranking
// and the limit on sub-basins.
SoilZones rankSoilZones(std::ostream& out, const FloatMatrix& zoneGrid, const ColumnRange* validColumnRange,
                        const FloatMatrix* weightGrid, int ncols, int nrows, float nodata, float cellSize,
                        const std::string& zoneGridFileName, const std::string& sectionName,
                        const std::string& controlFilePath) {
  out << "ranking zones from " << zoneGridFileName << " for " << sectionName << "\n";
  out.flush();
  SoilZones z;
  RankingFailure failure = RankingFailure::None;
  try {
    // The ranking sees only the model area's column ranges; the module works on exactly these cells.
    z.cells = FloatMatrix::allocate(out, nrows, ncols, "row too long for the zone grid of the soil model\n");
    // Cells outside the column ranges keep nodata, so zone codes found there do not enter the
    // ranking.
    z.cells.fill(nodata);
    for (int r = 1; r <= nrows; ++r) {
      const ColumnRange range = validColumnRange[r];
      // A range starting below 1 gives no cells at all for its row, because the loop condition
      // fails at once; the last column is limited to the grid's width.
      for (int c = range.first; c >= 1 && c <= range.last && c <= ncols; ++c) z.cells[r][c] = zoneGrid[r][c];
    }
    failure = rankZoneGrid(z.cells, weightGrid, ncols, nrows, nodata, cellSize, ZoneCodeRule::RoundHalfUp,
                           z.ranking);
  } catch (const std::bad_alloc&) {
    out << "Speicherbelegungsfehler in " << sectionName << " (" << kErrAllocation << "\n";
    throwCode(kErrAllocation);
  }
  // The failure is handled outside the try block, which is there for failed allocations alone.
  // Each failing case leaves through throwCode and therefore has no break.
  switch (failure) {
    case RankingFailure::InvalidCode:
      out << "wrong zone index in " << zoneGridFileName << "!\n Zones have to range from 0 to " << kMaxZoneCode
          << "!\n";
      logRankingFailure(out, formatText("%s: %s: wrong zone index in %s!\n Zones have to range from 0 to %ld!!\n",
                                        controlFilePath.c_str(), sectionName.c_str(), zoneGridFileName.c_str(),
                                        static_cast<long>(kMaxZoneCode)));
      throwCode(kErrInvalidZoneCode);
    case RankingFailure::TooManyZones:
      out << "too much zones in " << zoneGridFileName << ", (max. " << kMaxZones << "!)\n";
      logRankingFailure(out, formatText("%s: %s: Zu viele Zonen in %s, es duerfen maximal %d sein!\n",
                                        controlFilePath.c_str(), sectionName.c_str(), zoneGridFileName.c_str(),
                                        kMaxZones));
      throwCode(kErrTooManyZones);
    case RankingFailure::NoValidCells:
      out << "all cells in " << zoneGridFileName << " are NODATA!\n";
      throwCode(kErrNoValidZoneCells);
    case RankingFailure::None:
      break;
  }
  // The soil model has its own limit on top of the one in the ranking; both end with the same
  // error code, and the message tells them apart.
  if (z.ranking.zoneCount > kMaxSoilSubbasins) {
    out << "too much subbasins (" << z.ranking.zoneCount << ") in " << sectionName << " (max. "
        << kMaxSoilSubbasins << "). Ende!\n";
    throwCode(kErrTooManyZones);
  }
  return z;
}

}  // namespace tarnu
