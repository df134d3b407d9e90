// AL_class: an abstraction at the outlet of a routing element (an AL entry
// of its routing description), taking water from the routed discharge every
// step by one of five modes:
//   AL <code> (mode = intern <min> <share> <max> <unit>)            3
//   AL <code> (mode = extern <file> <min> <share> <max> <unit>)     4
//   AL <code> (mode = from_file input_file = <table> column = <k> output_file = <file>)  5
//   AL <code> (mode = intern_with_rule)                              6
//   AL <code> (mode = extern_with_rule <file>)                       7
// min and max are in mm per step, or in m3/s when the unit word holds
// "m^3/s", "m3/s" or "m3s"; share [-]. An intern abstraction feeds the
// intern inflow (ZL) of the same number of another element; the rule modes
// read "[abstraction_rule_abstraction_<code>]" (rule_table.h).
// Reads: the input table of from_file (value column k counted from 0 after
// the four date columns, m3/s). Writes: modes 4, 5 and 7 their abstraction
// file (header at set-up, one row per regular step, buffered).
//
// Failures: 44 an unknown mode or a from_file entry without one of its
// keywords; 37 an input or output file that cannot be opened; 38 a start
// date not in the input table or a value column outside it; in a regular
// step 35 an input table that has ended (its last date is named) and 36 an
// input row whose date is not the step's; 61 an output file that cannot be
// appended to; 34 and 17 from the rule table.
#pragma once

#include <cstdio>
#include <iosfwd>
#include <string>
#include <vector>

#include "control/tracer_info.h"
#include "framework/dates.h"
#include "framework/hydro_types.h"
#include "framework/timeseries_reader.h"
#include "routing/row_buffer.h"
#include "routing/rule_table.h"

namespace tarnu {

inline constexpr int kAbstractionIntern = 3;
inline constexpr int kAbstractionExtern = 4;
inline constexpr int kAbstractionFromFile = 5;
inline constexpr int kAbstractionInternWithRule = 6;
inline constexpr int kAbstractionExternWithRule = 7;

inline constexpr int kErrAbstractionEntry = 44;
inline constexpr int kErrAbstractionFile = 37;
inline constexpr int kErrAbstractionInput = 38;
inline constexpr int kErrAbstractionInputEnded = 35;
inline constexpr int kErrAbstractionInputDate = 36;
// Byte budget of a from_file input table's reader [bytes].
inline constexpr std::int64_t kAbstractionReaderBudget = 1000000;

// Share of the discharge above a minimum, up to a maximum, that leaves at
// least the minimum in the channel; all in mm per step. q: the outlet's
// water, avail: what the abstractions before this one left of it.
double ruleShareAbstraction(double q, double avail, double alMin, double alFraction, double alMax);

class AL_class {
public:
  AL_class() = default;
  virtual ~AL_class() = default;

  virtual void WriteBufferedRows(int flag);
  // values[0] the abstraction [m3/s], [1..T] its concentrations.
  virtual void AppendOutputRow(int year, int month, int day, int hour, const float* values);
  virtual void ParseDescription(std::FILE* controlFile, int code, const std::string& text, int startYear,
                                int startMonth, int startDay, int startHour);
  virtual void ReadRuleTable(std::FILE* controlFile);
  virtual void Setup(std::ostream& out, const TracerInfo* tracers, int tracerCount, int tgCode, float tgArea,
                     float tgFactor, float dt);
  // The abstraction of the step [mm per step]; abstractedAmount (the
  // element's sum of the step [mm]) grows by it.
  virtual float AbstractionAmount(const DischargeTable& routedTable, double& abstractedAmount, float availableWater,
                                  int year, int month, int day, int hour);
  virtual double ConvertToMillimetres(double Q, double area, double dtMinutes) const;
  virtual double ConvertToCubicMetresPerSecond(double q, double area, double dtMinutes) const;
  // The element's area [km2] and outlet factor after its area check; limits
  // given in m3/s are converted again with them.
  virtual void SetElementArea(float tgArea, float tgFactor);
  // The sub-basin index that receives the water and its element's area [km2] and outlet factor.
  virtual void ConnectToInflow(int index, float area, float factor);
  // The rule abstraction at discharge x [m3/s], in mm per step over the element.
  virtual float RuleValue(double x, const DischargeTable& routedTable, int year, int month, int day, int hour);

  bool connected() const { return receivingIndex >= 0; }
  bool writesFile() const {
    return mode == kAbstractionExtern || mode == kAbstractionFromFile || mode == kAbstractionExternWithRule;
  }
  bool isIntern() const { return mode == kAbstractionIntern || mode == kAbstractionInternWithRule; }

  int monthDays[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  std::string controlFilePath;  // named in the messages of the entry's values
  int alCode = 0;
  // What the abstraction asked beyond what the flow carried, over the run [mm per step summed].
  double shortfall = 0.0;
  int mode = 0;
  float alMin = 0.0f;       // [mm per step]
  float alFraction = 0.0f;  // [-]
  float alMax = 0.0f;       // [mm per step]
  std::string inputFile;
  TimeSeriesReader reader;
  int valueColumn = 0;
  ModelDate readerDate;
  std::string outputFile;
  RuleTable rules;
  int receivingIndex = -1;
  float receivingArea = -1.0f;   // [km2]
  float receivingFactor = 1.0f;  // [-]
  ModelDate lastDate;
  // The step's take: [0] the water [mm per step over the element], [1..T]
  // the concentrations it left at (the outlet's or its reservoir's before it).
  std::vector<float> taken;

private:
  std::ostream& console() const { return *out_; }
  double elementArea() const { return static_cast<double>(tgArea_) / tgFactor_; }  // [km2]
  void openInput(const ModelDate& start);
  void checkInputRow(const ModelDate& step) const;
  void writeHeader();

  std::ostream* out_ = nullptr;
  const TracerInfo* tracers_ = nullptr;
  int tracerCount_ = 0;
  int tgCode_ = 0;
  float tgArea_ = 0.0f;
  float tgFactor_ = 1.0f;
  float dt_ = 0.0f;
  BufferedRows rows_;
  std::vector<double> rowValues_;
  bool limitsInCubicMetres_ = false;
  float givenMin_ = 0.0f;  // [m3/s] as the entry gives them
  float givenMax_ = 0.0f;
};

}  // namespace tarnu
