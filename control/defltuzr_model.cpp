// Model-wide sections: output settings and list, coordinates, names of the
// meteorological inputs, the model period and the radiation-correction flag.
#include <algorithm>
#include <cstdio>
#include <ostream>
#include <utility>

#include "control/defltuzr.h"
#include "framework/control_value_error.h"
#include "framework/errors.h"

namespace tarnu {

namespace {

constexpr int kErrOutputListOrder = 97;
// Longest name of a meteorological input [characters].
constexpr std::size_t kMaxMeteoNameLength = 200;

// Values of [output_interval] after the first may be missing; they then keep
// 0. The line of a missing value is left unread, so the values that follow
// it are not taken from the next section.
template <class T>
bool readOptionalValue(std::FILE* f, const char* format, T* target, std::string& rest) {
  if (std::fscanf(f, format, target) != 1) {
    *target = 0;
    return false;
  }
  readLinePiece(f, rest);
  return true;
}

void clampDay(std::int64_t& day, std::int64_t month, const MonthTable& months) {
  const int length = months[static_cast<std::size_t>(month)];
  if (day < 1) day = 1;
  if (day > length) day = length;
}

void clampMonth(std::int64_t& month) {
  if (month < 1) month = 1;
  if (month > 12) month = 12;
}

}  // namespace

void clampModelPeriod(ModelDate& start, ModelDate& end, MonthTable& months) {
  if (start.year <= 999) start.year += 1900;
  if (end.year <= 999) end.year += 1900;
  clampMonth(start.month);
  clampMonth(end.month);
  // The end year decides February for the whole period, the start date included.
  months[2] = februaryDaysOfModelPeriod(end.year);
  clampDay(start.day, start.month, months);
  clampDay(end.day, end.month, months);
}

namespace {

using P = ValuePlace;
constexpr std::string_view kOutputInterval = "[output_interval]";
constexpr std::string_view kOutputList = "[output_list]";
constexpr std::string_view kCoordinates = "[coordinates]";
constexpr std::string_view kMeteoCount = "[meteo_data_count]";
constexpr std::string_view kModelTime = "[model_time]";
constexpr std::string_view kListCount = "number of subbasins in output list";
constexpr std::string_view kStandardGrids = "[standard_grids]";
constexpr std::string_view kGridCount = "Anzahl der Grids fuer ";
constexpr std::string_view kVariableGrids = "[variable_grids]";
constexpr std::string_view kVariableCount = " number of variable grids ";
constexpr std::string_view kFillCode = "a fill code: 1 fills no-data holes inside the model area, any other leaves them";
constexpr std::string_view kDate = "a part of a date: checked as a date with its own message (months and days clamped)";

constexpr ValueDeclaration kValues[] = {
    // The progress lines fall on the hours it divides: below 1 it divides none.
    {kOutputInterval, "output control", "the hours between progress lines", "h",
     Bounds::any().atLeast(1.0).wholeNumbers(), true, P::at(1)},
    {kOutputInterval, "interpolation warnings", "whether cells without a station in reach are reported", "-",
     Bounds::any(), false, P::at(2), "0: none", "any other value than 0 or 1 is taken as 1"},
    // Routing takes the unit from here and knows no third one.
    {kOutputInterval, "discharge output unit", "the unit of the routed discharges", "-",
     Bounds::any().atLeast(0).atMost(1).wholeNumbers(), true, P::at(3), "0: mm per sub-basin"},
    {kOutputInterval, "min_to_int_end", "the minutes from the data's hour stamp to the end of the step", "min",
     Bounds::any(), false, P::at(4), {}, "below 0 taken as 0"},
    // The count is read alone: the first code may follow on the same line.
    {kOutputList, kListCount, "the sub-basins of the statistics of modes 5 and 6", "-", Bounds::any(), true, P::at(1),
     "0 or less: none"},
    {kOutputList, "codes in output-list", "the codes of those sub-basins", "-", Bounds::any(), false,
     P::at(2).each(kListCount, 1), {}, "sub-basin codes, checked to ascend with their own message (97)"},
    // Degrees of the globe; the shift [h] moves the data's clock by at most a day.
    {kCoordinates, "geographic latitude", "the latitude", "deg", Bounds::any().atLeast(-90.0).atMost(90.0), true,
     P::at(1)},
    {kCoordinates, "geographic longitude", "the longitude", "deg", Bounds::any().atLeast(-180.0).atMost(180.0), true,
     P::at(2)},
    {kCoordinates, "reference meridian", "the meridian of the data's clock", "deg",
     Bounds::any().atLeast(-180.0).atMost(180.0), true, P::at(3)},
    {kCoordinates, "time shift of data time to lokal time", "the shift of the data's clock", "h",
     Bounds::any().atLeast(-24.0).atMost(24.0), true, P::at(4)},
    {kMeteoCount, "number of meteorological variables", "the meteorological variables", "-", Bounds::any(), false,
     P::at(1), {}, "a count of the names that follow"},
    {kModelTime, "starting hour in ", "the start hour", "h", Bounds::any(), false, P::at(1), {}, kDate},
    {kModelTime, "starting day in ", "the start day", "d", Bounds::any(), false, P::at(2), {}, kDate},
    {kModelTime, "starting month in ", "the start month", "-", Bounds::any(), false, P::at(3), {}, kDate},
    {kModelTime, "starting year in ", "the start year", "a", Bounds::any(), false, P::at(4), {}, kDate},
    {kModelTime, "end hour in ", "the end hour", "h", Bounds::any(), false, P::at(5), {}, kDate},
    {kModelTime, "and day in ", "the end day", "d", Bounds::any(), false, P::at(6), {}, kDate},
    {kModelTime, "end month in ", "the end month", "-", Bounds::any(), false, P::at(7), {}, kDate},
    {kModelTime, "end year in ", "the end year", "a", Bounds::any(), false, P::at(8), {}, kDate},
    // The grid list: each line a file, a name and a fill code (a periodic grid's period after it).
    {kStandardGrids, kGridCount, "the grids of the list", "-", Bounds::any(), false, P::at(1), {},
     "a count: more than the pool holds is refused (12)"},
    {kStandardGrids, "fill code", "whether a grid's no-data holes are filled", "-", Bounds::any(), false,
     P::at(2, 3).each(kGridCount, 1), "any other value than 1: holes are left", kFillCode},
    // Each variable grid takes three lines: its file, name, fill code and
    // default value; its write code; its read flag.
    {kVariableGrids, kVariableCount, "the variable grids", "-", Bounds::any(), false, P::at(1), {},
     "a count, refused below 0 with its own message"},
    {kVariableGrids, "fill code of a variable grid", "whether a read grid's no-data holes are filled", "-",
     Bounds::any(), false, P::at(2, 3).each(kVariableCount, 3), "any other value than 1: holes are left", kFillCode},
    {kVariableGrids, "default value of a variable grid", "the value of a grid created anew", "unit of the grid",
     Bounds::any(), false, P::at(2, 4).each(kVariableCount, 3), {}, "read as it stands"},
    {kVariableGrids, "Writegrid for a variable grid ", "the write code of a variable grid", "-",
     Bounds::any().wholeNumbers(), false, P::at(3).each(kVariableCount, 3), {}, kTakenWriteCode},
    {kVariableGrids, "Readgrid for a variable grid ", "whether a variable grid is read from its file", "-",
     Bounds::any(), false, P::at(4).each(kVariableCount, 3), "any other value than 1: created with its default",
     "read as it stands"},
};

const ValueDeclaration& declared(std::string_view section, std::string_view key) {
  return valueOf(kValues, section, key);
}

}  // namespace

const DeclarationTable& defaultini::declarations() {
  static const DeclarationTable table{"defaults", kValues, false};
  return table;
}

void defaultini::ReadOutputAndCoordinates(const std::string& copyPath, ModelSettings& s) {
  controlFile = std::fopen(copyPath.c_str(), "r");
  if (controlFile == nullptr) {
    const std::string reason = openFailureReason();
    console() << "Fehler beim Oeffnen " << copyPath << "\n" << reason;
    throwCode(kErrOpen);
  }
  std::FILE* f = controlFile;

  SeekSection("[output_interval]", true);
  ReadValue(f, "%d", &s.consoleInterval, declared(kOutputInterval, "output control"));
  s.dischargeOutputUnit = 0;
  s.min_to_int_end = 0.0f;
  readOptionalValue(f, "%d", &s.interpolationWarnings, lineBuffer) &&
      readOptionalValue(f, "%d", &s.dischargeOutputUnit, lineBuffer) &&
      readOptionalValue(f, "%f", &s.min_to_int_end, lineBuffer);
  if (s.interpolationWarnings != 0 && s.interpolationWarnings != 1) s.interpolationWarnings = 1;
  const ValueDeclaration& unit = declared(kOutputInterval, "discharge output unit");
  if (!unit.bounds.admits(s.dischargeOutputUnit))
    refuseControlValue(console(), controlFilePath, std::string(unit.section), std::string(unit.key),
                       std::to_string(s.dischargeOutputUnit), "0 (mm per sub-basin) or 1 (m3/s)");
  if (s.min_to_int_end < 0.0f) s.min_to_int_end = 0.0f;

  SeekSection("[output_list]", true);
  const ValueDeclaration& count = declared(kOutputList, kListCount);
  s.outputListCount = ReadCount(f, std::string(count.key), count.bounds);
  s.outputListCodes.clear();
  if (s.outputListCount > 0) {
    // Codes are added as they are read, so a count beyond the file allocates nothing.
    s.outputListCodes.reserve(static_cast<std::size_t>(std::min(s.outputListCount, 1000)) + 1);
    s.outputListCodes.push_back(s.outputListCount);
    for (int i = 1; i <= s.outputListCount; ++i) {
      int code = 0;
      if (std::fscanf(f, "%d", &code) != 1) {
        // The count promised more than the list holds: that is the one fault to
        // name (the codes that are there were found), with the word that stands
        // where a code should unless the list simply ended.
        std::string next;
        const bool word = readWord(f, next) && next.front() != '[';
        console() << "error in [output_list]: announced " << s.outputListCount << " subbasin codes, found " << i - 1
                  << (word ? ", then \"" + next + "\", which is no code" : std::string()) << "\n";
        throwCode(kErrControlFile);
      }
      readLinePiece(f, lineBuffer);
      s.outputListCodes.push_back(code);
    }
    for (int i = 2; i <= s.outputListCount; ++i) {
      if (s.outputListCodes[static_cast<std::size_t>(i)] > s.outputListCodes[static_cast<std::size_t>(i) - 1])
        continue;
      console() << "\nError in control file: order of subbasin codes in output_list!\n"
                   "if output should be written for a specified set of subbasins,\n"
                   "(specified by a statcode of 5 for averaging in time or 6 for summing in time)\n"
                   "than the codes has to be arranged in ascendend order\n"
                   ".look in [output_list]\n";
      throwCode(kErrOutputListOrder);
    }
  }

  SeekSection("[coordinates]", true);
  ReadValue(f, "%f", &s.latitude, declared(kCoordinates, "geographic latitude"));
  ReadValue(f, "%f", &s.longitude, declared(kCoordinates, "geographic longitude"));
  ReadValue(f, "%f", &s.referenceMeridian, declared(kCoordinates, "reference meridian"));
  ReadValue(f, "%f", &s.timeShift, declared(kCoordinates, "time shift of data time to lokal time"));

  SeekSection("[meteo_data_count]", true);
  ReadValue(f, "%d", &s.meteoCount, declared(kMeteoCount, "number of meteorological variables"));
  SeekSection("[meteo_names]", true);
  s.meteoNames.assign(static_cast<std::size_t>(s.meteoCount > 0 ? s.meteoCount : 0) + 1, std::string());
  for (int i = 1; i <= s.meteoCount; ++i) {
    std::string& name = s.meteoNames[static_cast<std::size_t>(i)];
    ReadWordValue(f, name, "name of meteorological variable " + std::to_string(i) + " in [meteo_names] ");
    if (name.size() > kMaxMeteoNameLength) {
      console() << "error in control file, the name of meteorological variable " << i << " in [meteo_names] is "
                << name.size() << " characters long, at most " << kMaxMeteoNameLength << " are allowed\n";
      throwCode(kErrControlFile);
    }
  }

  CloseControlFile();
}

void defaultini::ReadModelTime() {
  SeekSection("[model_time]", true);
  ModelDate& start = settings.startDate;
  ModelDate& end = settings.endDate;
  ReadValue(controlFile, "%ld", &start.hour, declared(kModelTime, "starting hour in "));
  ReadValue(controlFile, "%ld", &start.day, declared(kModelTime, "starting day in "));
  ReadValue(controlFile, "%ld", &start.month, declared(kModelTime, "starting month in "));
  ReadValue(controlFile, "%ld", &start.year, declared(kModelTime, "starting year in "));
  ReadValue(controlFile, "%ld", &end.hour, declared(kModelTime, "end hour in "));
  ReadValue(controlFile, "%ld", &end.day, declared(kModelTime, "and day in "));
  ReadValue(controlFile, "%ld", &end.month, declared(kModelTime, "end month in "));
  ReadValue(controlFile, "%ld", &end.year, declared(kModelTime, "end year in "));
  clampModelPeriod(start, end, monthLength);
  // Months and days are clamped above; a year or an hour out of range would
  // make the time codes of the period meaningless (or overflow them).
  const std::pair<const char*, const ModelDate*> dates[] = {{"start", &start}, {"end", &end}};
  for (const auto& [which, date] : dates) {
    const std::string fault = inputDateFault(*date);
    if (fault.empty()) continue;
    console() << "\nerror in control file " << controlFilePath << ", [model_time]: " << which << " date "
              << dateText(*date) << ": " << fault << "\n";
    throwCode(kErrControlFile);
  }
  // A period that ends before it starts has no step: the run would end at once as if it had run.
  if (TimeCode(end) < TimeCode(start)) {
    console() << "\nerror in control file " << controlFilePath << ", [model_time]: the end date " << dateText(end)
              << " lies before the start date " << dateText(start) << "\n";
    throwCode(kErrControlFile);
  }
}

void defaultini::ReadRadiationCorrection() {
  SeekSection("[radiation_correction]", true);
  ReadValue(controlFile, "%d", &radiationCorrectionOn, "flow control parameter for radiation correction in ");
}

}  // namespace tarnu
