// Construction, section head, progress line and small helpers of the process-module base.
#include "framework/teilmodellklasse.h"

#include <cmath>
#include <cstdio>
#include <iomanip>
#include <ostream>
#include <sstream>

#include "framework/errors.h"
#include "framework/gridpool.h"
#include "framework/parallel_rows.h"

namespace tarnu {

namespace {

// The longest module step: a leap year [min]. Longer steps no module's rates
// are meant for, and the step must stay an int for GetTimeInterval.
constexpr float kLongestStepMinutes = 527040.0f;

}  // namespace

bool progressLineDue(std::int64_t hour, std::int64_t day, float hourShift, int consoleInterval) {
  const int interval = consoleInterval < 1 ? 1 : consoleInterval;
  if (interval == 1) return true;
  const std::int64_t hourOfDay = hour + static_cast<std::int64_t>(hourShift);
  if (hourOfDay % interval == 0) return true;
  // An interval the hours of one day cannot meet (longer than a day, or no
  // divisor of 24) would never print, and daily steps, whose hour never
  // changes, would print nothing at all: the end of the first day of each
  // month then prints, a line a month.
  const bool dayCanMeetIt = interval <= 24 && 24 % interval == 0;
  return !dayCanMeetIt && hourOfDay % 24 == 0 && day == 1;
}

std::string progressLine(const std::string& name, std::int64_t hour, std::int64_t day,
                         std::int64_t month, std::int64_t year) {
  std::ostringstream s;
  s << std::setw(20) << name << " " << day << "." << month << "." << year << " " << hour
    << ". h (time of meteo data)\n";
  return s.str();
}

teilmodellklasse::teilmodellklasse(const ModuleContext& ctx)
    : modelobject(*ctx.out, ctx.controlFileCopyPath) {
  consoleInterval = ctx.consoleInterval;
  min_to_int_end = ctx.min_to_int_end;
  outputListCount = ctx.outputListCount;
  outputListCodes = ctx.outputListCodes;
  if (outputListCodes != nullptr) outputListCodes[0] = outputListCount;
  gridPool = ctx.gridPool;
  optionsTaken = ctx.optionsTaken;
  if (gridPool != nullptr) zoneGrid = (*gridPool)[1].grid;
  zoneCodeIndex = ctx.zoneCodeIndex;
  zoneTable = ctx.zoneTable;
  validColumnRange = ctx.validColumnRange;
  zoneCount = ctx.zoneCount;
  maxZoneCode = ctx.maxZoneCode;
  ncols = ctx.ncols;
  nrows = ctx.nrows;
  xll = ctx.xll;
  yll = ctx.yll;
  cellSize = ctx.cellSize;
  nodata = ctx.nodata;
  endDate = ctx.endDate;
  endTimeCode = TimeCode(endDate);
  timeShift = ctx.timeShift;
  landuseTable = ctx.landuseTable;
  soilTable = ctx.soilTable;
  multilayerTable = ctx.multilayerTable;
  latitude = ctx.latitude;
  longitude = ctx.longitude;
  referenceMeridian = ctx.referenceMeridian;
  objectName = ctx.sectionName;
}

// Counted at each pass (a few hundred rows), so a module built before its
// zone ranges were filled still sees them.
bool teilmodellklasse::rowTeam() const { return worthTeam(cellCountOf(validColumnRange, nrows)); }

void teilmodellklasse::ReadSectionHead(const OptionTable& options) {
  AnnounceSection();
  OpenControlFile();
  SeekSection("[" + objectName + "]", true);
  ReadOption(controlFile, optionOf(options, "active"), &active, "flow control parameter for ");
  ReadValue(controlFile, "%f", &timeInterval, "time interval for ");
  CheckSectionHead(options);
}

void teilmodellklasse::AnnounceSection() {
  if (gridPool != nullptr) {
    // Every statistic and water balance weighs a cell by its relative area.
    const int rel = FindGrid("RelCellArea", Holds::values().above(0.0));
    relCellArea = rel > 0 ? (*gridPool)[rel].grid : nullptr;
  }
  console() << "initializing module " << objectName << "\n";
}

void teilmodellklasse::CheckSectionHead(const OptionTable& options) {
  // A step of 0 never moves the clock of the sub-steps (the radiation
  // correction would loop for ever); a fraction is lost to GetTimeInterval.
  if (!(timeInterval >= 1.0f && timeInterval <= kLongestStepMinutes && std::floor(timeInterval) == timeInterval)) {
    console() << "\nerror in control file " << controlFilePath << ", [" << objectName << "]: time step = " << timeInterval
              << ": it must be a whole number of minutes above 0, at most " << kLongestStepMinutes
              << " (366 days)\n";
    throwCode(kErrControlFile);
  }
  hourShift = min_to_int_end / 60.0f;
  if (static_cast<double>(hourShift) > static_cast<double>(timeInterval) / 60.0 + 0.00001) {
    console() << "\n-------- error --------\n\nthe time step " << timeInterval
              << " minutes as given in the section for the module " << objectName
              << " \nis shorter than the parameter min_to_int_end with " << min_to_int_end
              << " minutes\nfrom the [program_output]-section which gives the shift from \n"
                 "the hour entry of meteo-data to the time step end\n"
                 "this parameter (the 4-th in the section [program_output])\n"
                 "should be set to 0 if the hour markes the end of the time step\n"
                 "e.g. like in \"1984 01 01 24\" for daily time steps -> parameter set to 0\n"
                 "and it should set to the variable $time, if the hour marks the time step start\n"
                 "e.g. like in \"1984 01 01 00\" for daily time steps -> parameter set to 1440 or $time\n"
                 "\n-------- error --------\n";
    throwCode(63);
  }
  stepsPerDay = 1440.0f / timeInterval;
  for (const OptionDeclaration& d : options)
    if (d.key == "time step") NoteOption(d, boundText(static_cast<double>(timeInterval)));
  if (active == 0) CloseControlFile();
}

void teilmodellklasse::PrintProgressLine(std::int64_t hour, std::int64_t day, std::int64_t month,
                                         std::int64_t year) {
  if (!progressLineDue(hour, day, hourShift, consoleInterval)) return;
  console() << progressLine(objectName, hour, day, month, year);
  console().flush();
}

void teilmodellklasse::RunTimeStep(std::int64_t hour, std::int64_t day, std::int64_t month,
                                   std::int64_t year) {
  if (active == 0) return;
  currentDate = ModelDate{hour, day, month, year};
  PrintProgressLine(hour, day, month, year);
}

void teilmodellklasse::ReportFloatingPointError(int i1, int i2, int i3, int i4, double a1, double a2,
                                                double a3, double a4, double a5) {
  if (fpeFlag.load() != 1) {
    fpeFlag.store(0);
    return;
  }
  console() << "fpe in i1: " << i1 << ", i2: " << i2 << ", i3: " << i3 << ", i4: " << i4
            << "\na1: " << a1 << " a2: " << a2 << " a3: " << a3 << " a4: " << a4 << " a5: " << a5
            << " \n";
  fpeFlag.store(2);
}

double teilmodellklasse::CalcWeightedMean(double a, double b, double wa, double wb) const {
  return weightedMeanOrZero(a, b, wa, wb);
}

double teilmodellklasse::CalcScaledRatio(double a, double b, double c) const {
  const double d = b - c;
  return d == 0.0 ? 0.0 : a * b / d;
}

void teilmodellklasse::MakeStatistic(ModuleStatistic& s, StatisticsRegistry* registry, int capacity, int precision,
                                     const std::string& title, const std::string& moduleName) {
  int err = 0;
  // The model's zone table is read by other modules: accumulate in a copy.
  s.statistic = std::make_unique<zonalstatistic>(err, console(), registry, capacity, relCellArea, nrows, ncols,
                                                 OwnAccumulators{zoneTable}, zoneCount, s.statcode, precision,
                                                 s.fileName, outputListCount, outputListCodes);
  if (err != 0) throwCode(err);
  s.statistic->WriteStatisticsHeader(title, moduleName, registry, capacity);
}

}  // namespace tarnu
