// teilmodellklasse: base of the ten process modules.
//
// Every module is built from a ModuleContext and reads the head of its own
// control-file section: the active flag and the length of its time step in
// minutes. An inactive module is still constructed and driven, but does
// nothing. Constructors report failure through ModuleContext::err, so a
// module's constructor runs the throwing part of its set-up inside
// guardConstruction(); the base constructor itself only stores values.
//
// Tracers: InitTracers gives each tracer a TracerBlock. Where a module's
// computation multiplies by "decayFactor" (the share of a radioactive tracer
// left after one of its steps), it takes tracerBlocks[k].decayFactor, set
// here from the tracer's half-life and this module's own time step; the
// shared TracerInfo table holds no factor.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "control/tracer_decay.h"  // header-only kernels, no link dependency on control/
#include "framework/modelobject.h"
#include "framework/solar.h"
#include "framework/zonalstatistic.h"

namespace tarnu {

class StatisticsRegistry;

struct ModuleContext {
  int* err = nullptr;
  std::ostream* out = nullptr;
  StatisticsRegistry* statisticsRegistry = nullptr;
  int statisticsCapacity = 0;
  std::string sectionName;
  float latitude = 0.0f;           // [deg]
  float longitude = 0.0f;          // [deg]
  float referenceMeridian = 0.0f;  // [deg]
  float min_to_int_end = 0.0f;     // [min] from the data's hour stamp to the end of the step
  float xll = 0.0f;
  float yll = 0.0f;
  float cellSize = 0.0f;
  float nodata = 0.0f;
  std::string controlFileCopyPath;
  int consoleInterval = 1;  // [h]
  int dischargeOutputUnit = 0;  // of "[output_interval]": 0 mm per sub-basin, 1 m3/s
  int outputListCount = 0;
  int* outputListCodes = nullptr;
  GridPool* gridPool = nullptr;
  std::int32_t* zoneCodeIndex = nullptr;
  ZoneRecord* zoneTable = nullptr;
  ColumnRange* validColumnRange = nullptr;
  int zoneCount = 0;
  int maxZoneCode = 0;
  int ncols = 0;
  int nrows = 0;
  ModelDate endDate;  // routing receives the start date here
  float timeShift = 0.0f;  // [h]
  const LanduseClass* landuseTable = nullptr;
  const SoilType* soilTable = nullptr;
  const MultilayerLanduse* multilayerTable = nullptr;
  OptionsTaken* optionsTaken = nullptr;  // the run's record of the option values taken
};

// ---- Tracers (framework/teilmodellklasse_tracers.cpp) ----
// The mean of a and b weighted by wa and wb, 0 when the weights sum to 0:
// two waters' concentrations mixed.
inline double weightedMeanOrZero(double a, double b, double wa, double wb) {
  const double w = wa + wb;
  return w == 0.0 ? 0.0 : (a * wa + b * wb) / w;
}

// Longest names of the tracer set-up [characters]: file names, and the
// internal grid names and statistics titles.
inline constexpr std::size_t kTracerFileNameLength = 1199;
inline constexpr std::size_t kTracerLabelLength = 299;
// A tracer file name, grid name or title that does not fit its length.
inline constexpr int kErrTracerNameTooLong = 65;

// The statistics and grids of one tracer in one module. The two grids are
// registered in the pool by address, so a block never moves once set up.
struct TracerBlock {
  std::vector<ZoneRecord> zoneAccumulators;  // zones 0..zoneCount
  std::unique_ptr<zonalstatistic> concentrationStatistics;
  std::string statisticsFileName;
  std::string gridFileName;
  FloatMatrix concStorGrid;
  int concStorIndex = 0;
  FloatMatrix concFluxGrid;
  int concFluxIndex = 0;
  const FloatMatrix* inputConcFluxGrid = nullptr;  // the upstream module's, linked by the module
  // Share of a radioactive tracer left after one step of this module; 1
  // for a tracer that does not decay. The shared TracerInfo is read by
  // modules with other steps, so each keeps its own.
  double decayFactor = 1.0;
  // The share left of what arrives evenly over the step
  // (evenArrivalDecayShare(decayFactor)); set with it.
  double arrivalShare = 1.0;
  void setDecayFactor(double f) {
    decayFactor = f;
    arrivalShare = evenArrivalDecayShare(f);
  }
  // What a radioactive tracer lost to decay in each cell in the module's last
  // step [concentration * mm]; empty for a tracer that does not decay.
  FloatMatrix decayed;
};
// The text, or a message and 65 when it is longer than limit (what: its kind, for the message).
const std::string& fittingTracerText(const modelobject& m, const std::string& text, std::size_t limit,
                                     const char* what, int tracer);
// ---- end of tracers ----

// One statistics file of a module, accumulating in its own copy of the zone table.
struct ModuleStatistic {
  std::unique_ptr<zonalstatistic> statistic;
  std::string fileName;
  int statcode = 0;
  void flush() {
    if (statistic) statistic->WriteBufferedRows();
  }
  // Writes what is buffered and frees the statistic.
  void release() {
    if (!statistic) return;
    statistic->FlushAndRelease();
    statistic.reset();
  }
};

// A grid a module creates and registers, with its file and write code.
struct ModuleGrid {
  FloatMatrix grid;
  std::string fileName;
  int writeCode = 0;
  int entry = 0;
};

// Whether a progress line is due at this hour [h] of this day: when hour +
// trunc(hourShift) is a multiple of the console interval [h], or, for an
// interval no hour of a day can meet, at the end of the first day of a month.
// An interval below 1 counts as 1.
bool progressLineDue(std::int64_t hour, std::int64_t day, float hourShift, int consoleInterval);
// "<name right-aligned in 20> d.m.y h. h (time of meteo data)\n"
std::string progressLine(const std::string& name, std::int64_t hour, std::int64_t day,
                         std::int64_t month, std::int64_t year);

class teilmodellklasse : public modelobject {
public:
  explicit teilmodellklasse(const ModuleContext& ctx);

  virtual int IsActive() const { return active; }
  virtual int GetTimeInterval() const { return static_cast<int>(timeInterval); }
  virtual void ReportFloatingPointError(int i1, int i2, int i3, int i4, double a1, double a2,
                                        double a3, double a4, double a5);

  // Solar geometry (framework/solar.h; members in teilmodellklasse_solar.cpp).
  // Dates are day and month of the module's calendar, hours are clock hours.
  virtual double CalcDeclination(std::int64_t day, std::int64_t month) const;     // [deg]
  virtual double CalcEquationOfTime(std::int64_t day, std::int64_t month) const;  // [h]
  virtual double CalcSunElevation(std::int64_t day, std::int64_t month, double lat, double lon,
                                  double hour) const;  // [deg], never negative
  virtual void CalcSunPosition(std::int64_t day, std::int64_t month, double& azimuth, double& elevation,
                               double lat, double lon, double hour) const;  // [rad]
  virtual double CalcIncidenceCosine(double azimuth1, double angle1, double azimuth2,
                                     double angle2) const;
  // Both -1 when the sun does not cross the horizon; SunTimesOf tells polar day from night.
  virtual void CalcSunriseSunset(std::int64_t day, std::int64_t month, double& sunriseHour,
                                 double& sunsetHour, double lat, double lon) const;
  // Day and night of the current step (current date, timeInterval, hourShift).
  virtual void CalcDaylightFraction();
  SunTimes SunTimesOf(std::int64_t day, std::int64_t month, double lat, double lon) const;
  // Keeps a day/night split as the daylight state of the module.
  void StoreDaylightSplit(const DaylightSplit& d);

  virtual void InitTracers(int& err, int tracerCount, const TracerInfo* tracers,
                           StatisticsRegistry* registry, int capacity);
  virtual double CalcProduct(double a, double b) const { return a * b; }
  virtual double CalcWeightedMean(double a, double b, double wa, double wb) const;
  virtual double CalcScaledRatio(double a, double b, double c) const;
  virtual void ReleaseTracers();
  // Writes the buffered rows of every tracer's statistic.
  void FlushTracerStatistics();
  virtual void RunTimeStep(std::int64_t hour, std::int64_t day, std::int64_t month, std::int64_t year);

  // Creates s.statistic for s.fileName and s.statcode on the module's area
  // weights and a copy of its zone table, and writes the file's header;
  // a statistics error stops with its code.
  void MakeStatistic(ModuleStatistic& s, StatisticsRegistry* registry, int capacity, int precision,
                     const std::string& title, const std::string& moduleName);

  // Every module but radiation correction writes buffered outputs here.
  virtual void FlushBuffers() {}

  // The module's per-cell state that no grid line names, in the state set
  // (StateCellFiles): written at the run's end, read back by a run going on.
  virtual void WriteStateCells() {}
  virtual void ReadStateCells() {}

  int active = 0;
  float timeInterval = 0.0f;  // [min]
  float stepsPerDay = 0.0f;
  int readGridFlag = 0;
  std::atomic<int> fpeFlag{0};
  int tracerCount = 0;
  const TracerInfo* tracers = nullptr;
  std::vector<TracerBlock> tracerBlocks;  // 1..tracerCount (element 0 unused)
  double latitude = 0.0;
  double longitude = 0.0;
  double referenceMeridian = 0.0;
  double pi = 3.141592653;
  double degreesPerRadian = 180.0 / 3.141592653;
  EquationOfTimeTable equationOfTimeTable = kEquationOfTimeMinutes;  // [min]
  // Daylight state of the current step, written by CalcDaylightFraction [h or -].
  float dayFraction = 0.0f;
  float nightFraction = 0.0f;
  float nightBeforeSunrise = 0.0f;
  float nightAfterSunset = 0.0f;
  int isNightStep = 0;
  float sunrise = 0.0f;
  float sunset = 0.0f;
  double sunAzimuth = 0.0;
  double sunElevation = 0.0;
  double sunZenith = 0.0;
  float timeShift = 0.0f;
  const FloatMatrix* zoneGrid = nullptr;

protected:
  // Reads the section head; throws its codes. The module's own constructor
  // calls it first, inside its guard. An active module keeps the control-file
  // copy open after the two values for the rest of its section. The active
  // flag is the module's declared "active" option; a table that declares a
  // "time step" notes the step taken (its rule is the head's own).
  void ReadSectionHead(const OptionTable& options);
  // Its two parts around the reading, for a module whose head was read ahead:
  // the relative cell areas and the line that names the module; the checks
  // of `active` and `timeInterval` and the notes of the options taken.
  void AnnounceSection();
  void CheckSectionHead(const OptionTable& options);
  // Tracer i's decay factor, zone accumulators and concentration statistic with its header.
  void initTracerBlockStatistics(int i, StatisticsRegistry* registry, int capacity);
  // Prints the progress line when it is due.
  void PrintProgressLine(std::int64_t hour, std::int64_t day, std::int64_t month, std::int64_t year);
  // Whether the module's passes over the rows of the model area get a team of threads.
  bool rowTeam() const;
};

}  // namespace tarnu
