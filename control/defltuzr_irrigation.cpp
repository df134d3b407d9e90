// defaultini: the irrigation table ("[irrigation]", "[irrigation_table]") and the code check of "irrigation_codes".
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <ostream>
#include <utility>

#include "control/defltuzr.h"
#include "framework/cfile.h"
#include "framework/control_value_error.h"
#include "framework/errors.h"
#include "framework/gridpool.h"
#include "framework/value_bounds.h"

namespace tarnu {

namespace {

// Longest name of an irrigation type [characters].
constexpr int kIrrigationNameLength = 50;
// The methods and origins the irrigation module knows.
constexpr const char* kIrrigationMethods = "1 (date table), 2 (schemes) or 3 (soil-moisture control)";
constexpr const char* kIrrigationOrigins = "1 (groundwater) or 2 (rivers)";
// Highest suction an irrigation type may name [m of water] (pF 6), and the
// highest pressure head as a negative suction.
constexpr double kDriestSuction = 1.0e4;

// Empty when (month, day) is a date of the year, else what is wrong with it.
// February may have 29 days: a yearly event table serves leap years too.
std::string yearlyEventDateFault(std::int64_t month, std::int64_t day) {
  if (month < 1 || month > 12) return formatText("month %lld is not in 1..12", static_cast<long long>(month));
  const int days = month == 2 ? 29 : kMonthLengths[static_cast<std::size_t>(month)];
  if (day < 1 || day > days)
    return formatText("day %lld is not in 1..%d of month %lld", static_cast<long long>(day), days,
                      static_cast<long long>(month));
  return {};
}

// The code a grid value gives: its integer part; false for values that hold none (NaN, infinite, beyond int).
bool gridCode(float value, int& code) {
  if (!std::isfinite(value) || std::fabs(value) >= 2147483647.0f) return false;
  code = static_cast<int>(value);
  return true;
}

}  // namespace

// The irrigation module knows no other methods and origins: a row with another
// would irrigate nothing, or irrigate water that no statistic and no balance
// counts. Soil-moisture control irrigates up to the water content at psi_wet
// once the soil dries below that at psi_dry; with psi_wet the higher suction
// that target lies below the start, and the amounts come out negative.
const OptionTable& defaultini::irrigationOptions() {
  using R = OptionDeclaration::Refusal;
  static const OptionTable table = {
      {"irrigation_table", "[irrigation]", "irrigation switch", {{"0", "no irrigation table"}, {"1", "irrigation"}},
       R::Own},
      {"irrigation_table", "[irrigation_table]", "method",
       {{"1", "date table"}, {"2", "schemes"}, {"3", "soil-moisture control"}}, R::Listed},
      {"irrigation_table", "[irrigation_table]", "origin", {{"1", "groundwater"}, {"2", "rivers"}}, R::Listed},
  };
  return table;
}

void defaultini::RequireIrrigationRow(int position, const IrrigationType& t) {
  const std::string where = "[irrigation_table], row " + std::to_string(position) + " (" + t.name + ")";
  TakeOption(optionOf(irrigationOptions(), "method"), std::to_string(t.method), where);
  TakeOption(optionOf(irrigationOptions(), "origin"), std::to_string(t.origin), where);
  // Every type's suctions give the soil-moisture grids of its cells, whatever
  // its method. 0 and below is saturation (a pressure head), 1e4 m of water
  // lies beyond an oven-dry soil.
  const Bounds suction = Bounds::any().atLeast(-kDriestSuction).atMost(kDriestSuction);
  for (const auto& [key, value] : {std::pair{"psi_dry", t.psi_dry}, std::pair{"psi_wet", t.psi_wet}})
    if (!suction.admits(value))
      refuseControlValue(console(), controlFilePath, where, key, boundText(value),
                         suction.describe() + " (a suction [m of water])");
  if (t.method == 3 && !(t.psi_dry >= t.psi_wet))
    refuseControlValue(console(), controlFilePath, where, "psi_dry", boundText(t.psi_dry),
                       "psi_wet = " + boundText(t.psi_wet) +
                           " or more (irrigation starts at the suction psi_dry and fills the soil up to psi_wet)");
}

void defaultini::ReadIrrigationTable(int variant) {
  irrigationTable.clear();
  if (variant < 2) return;
  SeekSection("[irrigation]", true);
  ReadValue(controlFile, "%d", &irrigationOn, "irrigation switch in ");
  NoteOption(optionOf(irrigationOptions(), "irrigation switch"), irrigationOn != 0 ? "1" : "0");
  if (irrigationOn == 0) return;

  SeekSection("[irrigation_table]", true);
  // The first row follows the count after white space: the rest of the line is not skipped.
  const int n = ReadCount(controlFile, "number of irrigation types in ", Bounds::any());
  if (n < 0) {
    console() << "the number of irrigation types in [irrigation_table] is " << n << ", it must not be negative\n";
    throwCode(kErrIrrigationTable);
  }
  // Records are added as they are read, so a count beyond the file allocates nothing.
  irrigationTable.reserve(static_cast<std::size_t>(std::min(n, 1000)) + 1);
  irrigationTable.emplace_back();
  irrigationTable[0].code = n;
  for (int i = 1; i <= n; ++i) {
    IrrigationType t;
    t.code = i;
    char name[kIrrigationNameLength + 1] = {};
    // Method and origin are read as words, so that "nan" or "2.5" is named as written.
    std::string methodWord, originWord;
    double method = 0.0, origin = 0.0;
    if (std::fscanf(controlFile, "%d%50s", &t.code, name) != 2 || !readNumberWord(controlFile, method, methodWord) ||
        !readNumberWord(controlFile, origin, originWord) ||
        std::fscanf(controlFile, "%lf%lf", &t.psi_dry, &t.psi_wet) != 2) {
      console() << "for irrigation code " << i
                << ": code, name, method, origin, psi_dry, psi_wet\ncould not be read correctly\n";
      console() << "error in [irrigation_table]: announced " << n << " irrigation types, found " << i - 1 << "\n";
      throwCode(kErrIrrigationTable);
    }
    t.name = name;
    const std::string where = "[irrigation_table], row " + std::to_string(i) + " (" + t.name + ")";
    const Bounds wholes = Bounds::any().wholeNumbers();
    if (!wholes.admits(method))
      refuseControlValue(console(), controlFilePath, where, "method", methodWord, kIrrigationMethods);
    if (!wholes.admits(origin))
      refuseControlValue(console(), controlFilePath, where, "origin", originWord, kIrrigationOrigins);
    t.method = static_cast<int>(method);
    t.origin = static_cast<int>(origin);
    RequireIrrigationRow(i, t);
    if (t.method == 1) {
      // A count that is no number leaves the word for the next row; one below
      // 0 would read the events as the next row.
      int count = 0;
      double events = 0.0;
      std::string eventsWord;
      if (!readNumberWord(controlFile, events, eventsWord)) {
        console() << "for irrigation code " << i << ": tabcnt could not be read correctly\n";
      } else {
        const Bounds counts = Bounds::nonNegative().wholeNumbers();
        if (!counts.admits(events))
          refuseControlValue(console(), controlFilePath, where, "tabcnt", eventsWord,
                             counts.describe() + " (the number of events)");
        count = static_cast<int>(events);
      }
      t.eventCount = count;
      // Events are added as they are read, so a tabcnt beyond the file allocates nothing.
      const std::size_t expected = static_cast<std::size_t>(std::min(count, 1000)) + 1;
      t.eventMonth.reserve(expected);
      t.eventDay.reserve(expected);
      t.eventAmount.reserve(expected);
      t.eventMonth.assign(1, 0);
      t.eventDay.assign(1, 0);
      t.eventAmount.assign(1, 0.0);
      for (int k = 1; k <= count; ++k) {
        long month = 0;
        long day = 0;
        double amount = 0.0;
        if (std::fscanf(controlFile, "%ld%ld%lf", &month, &day, &amount) != 3) {
          console() << "for irrigation code " << i << " month[" << k << "] or day[" << k << "] or amount[" << k
                    << "] could not be read\n";
          console() << "error in [irrigation_table]: irrigation type " << i << " announced " << count
                      << " events (tabcnt), found " << k - 1 << "\n";
          throwCode(kErrIrrigationTable);
        }
        const std::string bad = yearlyEventDateFault(month, day);
        if (!bad.empty()) {
          console() << "for irrigation code " << i << " month[" << k << "] or day[" << k << "]: " << bad << "\n";
          throwCode(kErrIrrigationTable);
        }
        t.eventMonth.push_back(month);
        t.eventDay.push_back(day);
        t.eventAmount.push_back(amount);
      }
    } else if (t.method == 2) {
      // The schemes are the rest of the line; at the end of the file there is none.
      std::string schemes;
      readLinePiece(controlFile, schemes);
      const SchemeStatus status = expandIrrigationSchemes(schemes, monthLength, t);
      if (status == SchemeStatus::NoFormKeyword)
        console() << "none of the keywords \"to\" or \"times\" could be found!\n";
      if (status == SchemeStatus::TooManyEvents)
        console() << "error in [irrigation_table]: the schemes of irrigation type " << i << " give more than "
                  << kMaxIrrigationEvents << " events\n";
      if (status != SchemeStatus::Expanded) ReportIrrigationSchemeError(i);
    }
    irrigationTable.push_back(std::move(t));
  }
  settings.irrigationTable = irrigationTable.data();
}

void defaultini::ReportIrrigationSchemeError(int position) {
  console() << "irrigation description for irrigation type " << position << " is wrong \n"
            << "there are 2 possibilities:\n"
            << "1.: \"starting from MM DD with XX mm to MM DD with YY mm every ZZ day\"\n"
            << "2.: \"starting from MM DD with XX mm AA times every ZZ days\"\n"
            << " where MM and DD are Month and day, XX is the first irrigation amount \n"
            << " per irrigation event in mm/day, ZZ is the time step (e.g. every 4 days..),\n"
            << " YY is the last irrigation amount in mm/day (it is linearly interpolated)\n"
            << " and AA is a repeat counter (only in the secound format).\n"
            << " The model recognises both formats by the different formats by analysing the\n"
            << " key-words \"starting from\", \"to\" and \"times\"\n"
            << " note: there may be defined multiple irrigation schemes in one row,\n"
            << " but they have to be of the same type (1. or 2.) \n"
            << " and they have to be seperated by a semicolon (;)\n";
  throwCode(kErrIrrigationTable);
}

void defaultini::CheckIrrigationCodes(int poolIndex) {
  if (poolIndex == 0 || gridPool == nullptr) return;
  GridPoolEntry& entry = (*gridPool)[poolIndex];
  const FloatMatrix* zones = (*gridPool)[1].grid;
  if (entry.grid == nullptr || zones == nullptr) {
    console() << "grid irrigation_codes or the zone grid not found in memory\n";
    throwCode(kErrGridMissing);
  }
  FloatMatrix& g = *entry.grid;
  irrigationCodeGrid = &g;
  const int n = irrigationTable.empty() ? 0 : irrigationTable[0].code;
  const auto inTable = [&](int code) {
    for (int j = 1; j <= n; ++j)
      if (irrigationTable[static_cast<std::size_t>(j)].code == code) return true;
    return false;
  };

  console() << "1.: checking codes in irrigation grid\n";
  for (int r = 1; r <= nrows; ++r) {
    for (int c = 1; c <= ncols; ++c) {
      if (!((*zones)[r][c] > nodata)) continue;
      const float v = g[r][c];
      if (v <= 0.0f) continue;  // no irrigation
      int code = 0;
      // NaN and values beyond any code are not codes of the table either.
      if (!gridCode(v, code) || !inTable(code)) {
        console() << "\n\n-----------------------------------------------------------------------\nirrigation type "
                  << v << " in grid " << entry.fileName << " (" << entry.internalName
                  << ")\nis not present in the irrigation table in the control file \n"
                     "-----------------------------------------------------------------------\n\n";
        throwCode(kErrIrrigationCode);
      }
    }
  }

  console() << "2.:replacing codes in irrigation grid " << entry.fileName << "\n";
  // The index each code becomes; a later record with the same code wins.
  std::map<int, int> indexOfCode;
  for (int j = 1; j <= n; ++j) {
    const int code = irrigationTable[static_cast<std::size_t>(j)].code;
    if (code == j) continue;
    console() << code << " replaced by " << j << " ...\n";
    indexOfCode[code] = j;
  }
  if (indexOfCode.empty()) return;
  // Every value is looked up as it was read, so an index written here is not replaced again.
  for (int r = 1; r <= nrows; ++r) {
    for (int c = 1; c <= ncols; ++c) {
      int code = 0;
      if (!(g[r][c] > 0.0f) || !gridCode(g[r][c], code)) continue;
      const auto it = indexOfCode.find(code);
      if (it != indexOfCode.end()) g[r][c] = static_cast<float>(it->second);
    }
  }
}

}  // namespace tarnu
