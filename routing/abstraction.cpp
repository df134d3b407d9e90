// Abstractions: the AL entry, the input table of from_file, the amount of
// every step by mode, and the buffered abstraction file.
#include "routing/routing_declarations.h"
#include "routing/abstraction.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ostream>

#include "framework/cfile.h"
#include "framework/control_value_error.h"
#include "framework/errors.h"
#include "framework/table_lines.h"
#include "framework/value_bounds.h"
#include "routing/routing_element.h"  // readerRowDate
#include "routing/wq_table.h"

namespace tarnu {

namespace {

// The next blank-delimited word of text from pos on, at most `longest`
// characters, cut at its first ')'; pos moves past it.
std::string wordFrom(const std::string& text, std::size_t& pos, std::size_t longest) {
  while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos])) != 0) ++pos;
  // Leading blanks do not count towards longest. At the end of the text start equals text.size(),
  // so the word comes back empty and the caller has to treat that as missing.
  const std::size_t start = pos;
  while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos])) == 0 && pos - start < longest) ++pos;
  std::string w = text.substr(start, pos - start);
  // The cut comes after pos has passed the whole word, so a ')' and what is glued behind it are
  // dropped, not left for the next call: "intern_with_rule)" gives "intern_with_rule".
  const std::size_t paren = w.find(')');
  if (paren != std::string::npos) w.erase(paren);
  return w;
}

}  // namespace

// The share is taken of the outlet's whole water q, while the minimum is kept against avail, what
// earlier abstractions left. With q = 10, avail = 6, minimum 4, share 0.5 and maximum 2.5 the
// share asks 3, but 6 - 3 is below 4, so 2 is taken.
double ruleShareAbstraction(double q, double avail, double alMin, double alFraction, double alMax) {
  double a = alMin <= avail ? (q - alMin) * alFraction : 0.0;
  if (avail - a < alMin) a = avail - alMin;
  // When avail is already below the minimum, the line above makes a negative (avail 3, minimum 4
  // gives -1); the lower limit turns that into no abstraction.
  return std::min(std::max(a, 0.0), static_cast<double>(alMax));
}

// Has to run before ParseDescription, which reports through out_ and uses the area, time step and
// tracers stored here. The stream and the tracer array are kept as pointers, so they must outlive
// this object.
void AL_class::Setup(std::ostream& out, const TracerInfo* tracers, int tracerCount, int tgCode, float tgArea,
                     float tgFactor, float dt) {
  out_ = &out;
  tracers_ = tracers;
  tracerCount_ = tracerCount;
  tgCode_ = tgCode;
  tgArea_ = tgArea;
  tgFactor_ = tgFactor;
  dt_ = dt;
  rowValues_.assign(static_cast<std::size_t>(tracerCount) + 1, 0.0);
}

// Forwards to the free function of the same name with a small first letter. The limits and the
// step amounts are converted through this virtual method, so an override changes them too.
double AL_class::ConvertToMillimetres(double Q, double area, double dtMinutes) const {
  return convertToMillimetres(Q, area, dtMinutes);
}

double AL_class::ConvertToCubicMetresPerSecond(double q, double area, double dtMinutes) const {
  return convertToCubicMetresPerSecond(q, area, dtMinutes);
}

// Reads the mode word behind the first '=', then what that mode needs: file name, keywords or
// limits. Input and output files are opened at the end, once the entry has been accepted.
// ReadRuleTable relies on the mode and alCode set here.
void AL_class::ParseDescription(std::FILE*, int code, const std::string& text, int startYear, int startMonth,
                                int startDay, int startHour) {
  alCode = code;
  std::ostream& os = console();
  const std::size_t eq = text.find('=');
  // Without a '=' the position is the end of the text, so the mode word is empty and the entry is
  // refused as an unsupported mode.
  std::size_t pos = eq == std::string::npos ? text.size() : eq + 1;
  const std::string word = wordFrom(text, pos, 100);
  if (word == "intern") {
    mode = kAbstractionIntern;
  } else if (word == "intern_with_rule") {
    mode = kAbstractionInternWithRule;
  } else if (word == "extern") {
    mode = kAbstractionExtern;
  } else if (word == "extern_with_rule") {
    mode = kAbstractionExternWithRule;
  } else if (word == "from_file") {
    mode = kAbstractionFromFile;
  } else {
    os << "the modus \"" << word << "\" is not supported for abstraction " << code << "\n";
    throwCode(kErrAbstractionEntry);
  }
  // The file name stands before the limits, so it must be taken first; pos then points at the
  // minimum for the scan below.
  if (mode == kAbstractionExtern || mode == kAbstractionExternWithRule) outputFile = wordFrom(text, pos, 256);

  if (mode == kAbstractionFromFile) {
    // Each keyword is found by search, in any order, and must be followed by '=' and its value.
    const std::string rest = text.substr(pos);
    const auto afterKeyword = [&](const char* keyword) {
      const std::size_t at = findKey(rest, keyword);
      // A keyword that was not found passes its npos on, so the one test below covers both a
      // missing keyword and a missing '='.
      const std::size_t e = at == std::string::npos ? at : rest.find('=', at);
      if (e == std::string::npos) {
        os << "abstraction " << code << " (from_file): no \"" << keyword << "=\" found\n";
        throwCode(kErrAbstractionEntry);
      }
      return e + 1;
    };
    std::size_t p = afterKeyword("input_file");
    inputFile = wordFrom(rest, p, 256);
    p = afterKeyword("column");
    const char* begin = rest.c_str() + p;
    char* end = nullptr;
    valueColumn = static_cast<int>(std::strtol(begin, &end, 10));
    // strtol also returns 0 when it reads no digits. Only the unmoved end pointer tells that from
    // a written 0, which is a valid column.
    if (end == begin) {
      os << "abstraction " << code << " (from_file): no value after \"column=\"\n";
      throwCode(kErrAbstractionEntry);
    }
    p = afterKeyword("output_file");
    outputFile = wordFrom(rest, p, 256);
  }

  if (mode == kAbstractionIntern || mode == kAbstractionExtern) {
    while (pos < text.size() && (std::isspace(static_cast<unsigned char>(text[pos])) != 0 || text[pos] == '=' ||
                                 text[pos] == ','))
      ++pos;
    // Room for the 100 characters the scan admits and the terminator. Zeroed, so an entry without
    // a unit word leaves it empty and the limits count as mm per step.
    char unit[101] = {0};
    std::sscanf(text.c_str() + pos, "%f%f%f%100s", &alMin, &alFraction, &alMax, unit);
    // A share beyond 0..1 or a negative limit would put water into the river,
    // or take more than the discharge above the minimum.
    const std::string where = "routing description of TG " + std::to_string(tgCode_) + ", AL " + std::to_string(code);
    const struct {
      const ValueDeclaration& declared;
      float value;
    } limits[] = {{routingValue(kAbstractionValues, "minimum"), alMin},
                  {routingValue(kAbstractionValues, "share"), alFraction},
                  {routingValue(kAbstractionValues, "maximum"), alMax}};
    // The bounds are tested before any conversion from m3/s, so they apply to the numbers as the
    // entry gives them, and the message shows those numbers.
    for (const auto& l : limits)
      if (!l.declared.bounds.admits(asWritten(l.value)))
        refuseControlValue(os, controlFilePath, where, std::string(l.declared.key), cellText(l.value),
                           l.declared.bounds.describe() + " (" + std::string(l.declared.name) + ")");
    std::string u(unit);
    const std::size_t paren = u.find(')');
    if (paren != std::string::npos) u.erase(paren);
    if (u.find("m^3/s") != std::string::npos || u.find("m3/s") != std::string::npos ||
        u.find("m3s") != std::string::npos) {
      // The flag and the given values must be set before SetElementArea is called, which returns
      // early without the flag and converts from givenMin_ and givenMax_.
      limitsInCubicMetres_ = true;
      givenMin_ = alMin;
      givenMax_ = alMax;
      SetElementArea(tgArea_, tgFactor_);
    }
  }

  // The input is opened before the header is written, so a missing table or start date stops the
  // run before an existing output file is emptied.
  if (mode == kAbstractionFromFile) openInput(ModelDate{startHour, startDay, startMonth, startYear});
  if (writesFile()) {
    writeHeader();
    // An estimate of 4 bytes per value and 32 for the rest of the row: with 2 tracers 3 * 4 + 32 =
    // 44. More tracers thus mean fewer rows in the same buffer budget.
    const int rowBytes = (tracerCount_ + 1) * 4 + 32;
    rows_ = BufferedRows(outputFile, kRowBufferBytes / rowBytes, tracerCount_ + 1);
  }
}

// Leaves the reader on the row of the start date without consuming it; the first regular step
// takes its value from that row and then moves on.
void AL_class::openInput(const ModelDate& start) {
  std::ostream& os = console();
  const auto startDateNotFound = [&] {
    os << "starting date " << start.day << "." << start.month << "." << start.year << ", " << start.hour
       << ". h in " << inputFile << " not found." << "\n";
    throwCode(kErrAbstractionInput);
  };
  try {
    reader.OpenTable(inputFile, 0, kAbstractionReaderBudget);
  } catch (const ModelError& e) {
    // Only a table without data is reported as a missing start date; other reader errors go on to
    // the caller unchanged.
    if (e.code() != kErrTimeSeriesNoData) throw;
    startDateNotFound();
  }
  if (reader.state == TimeSeriesCannotOpen) {
    os << "error opening " << inputFile << " for abstraction " << alCode << "\n";
    throwCode(kErrAbstractionFile);
  }
  // Placed before the first row, so that the first NextRow of the loop lands on it and it is
  // compared as well.
  reader.SetRow(-1);
  for (;;) {
    reader.NextRow();
    if (reader.state == TimeSeriesPastEnd) startDateNotFound();
    // The date is kept in a member because checkInputRow compares it with the step later. The
    // match includes the hour.
    readerDate = readerRowDate(reader);
    if (readerDate == start) break;
  }
  // A column outside the table would read -9999 each step: water created from nothing.
  if (valueColumn < 0 || valueColumn >= reader.valueColumns) {
    os << "abstraction " << alCode << ": column " << valueColumn << " is not in " << inputFile << ", which holds "
       << reader.valueColumns << " value column(s) (counted from 0 after the date)\n";
    throwCode(kErrAbstractionInput);
  }
}

// A table that has ended would repeat its last row, and a row of another date
// would take another step's water: both stop the run, as an inflow table does.
void AL_class::checkInputRow(const ModelDate& step) const {
  std::ostream& os = console();
  // Tested before the date, so that an ended table gets its own error code; readerDate still names
  // the table's last row in the message.
  if (reader.state == TimeSeriesPastEnd) {
    os << "error reading from " << inputFile << " for abstraction " << alCode << ": the table ends on "
       << readerDate.day << "." << readerDate.month << "." << readerDate.year << ", " << readerDate.hour
       << ". h, before the step of " << step.day << "." << step.month << "." << step.year << ", " << step.hour
       << ". h\n";
    throwCode(kErrAbstractionInputEnded);
  }
  // Only equality passes, so a gap, a repeated row or a different time step in the table stops the
  // run at the first row that is off.
  if (!(readerDate == step)) {
    os << "error comparing dates in " << inputFile << " for abstraction " << alCode << ":\n     read: "
       << readerDate.year << "." << readerDate.month << "." << readerDate.day << ", " << readerDate.hour
       << ". h,\nshould be: " << step.year << "." << step.month << "." << step.day << ", " << step.hour << ". h.\n";
    throwCode(kErrAbstractionInputDate);
  }
}

// Mode "w" empties a file left from an earlier run. The columns are four for the date, one for the
// water and one per tracer, the order in which AppendOutputRow passes its values.
void AL_class::writeHeader() {
  FileHandle f(outputFile, "w");
  if (!f) {
    console() << "error opening " << outputFile << " for abstraction " << alCode << "\n";
    throwCode(kErrAbstractionFile);
  }
  std::fprintf(f.get(), "abstraction_%d\nYY\tMM\tDD\tHH\tm^3/s", alCode);
  for (int k = 1; k <= tracerCount_; ++k) std::fprintf(f.get(), "\t%s", tracers_[k].name.c_str());
  std::fprintf(f.get(), "\nYY\tMM\tDD\tHH");
  for (int k = 0; k <= tracerCount_; ++k) std::fprintf(f.get(), "\t----------");
  std::fprintf(f.get(), "\n");
  // Buffered text may reach the disk only on closing, so a write failure can first show here.
  if (!f.close()) {
    console() << "error opening " << outputFile << " for abstraction " << alCode << "\n";
    throwCode(kErrAbstractionFile);
  }
}

void AL_class::ReadRuleTable(std::FILE* controlFile) {
  if (mode != kAbstractionInternWithRule && mode != kAbstractionExternWithRule) return;
  char section[64];
  // The code makes the section name: abstraction 12 reads "[abstraction_rule_abstraction_12]".
  std::snprintf(section, sizeof section, "[abstraction_rule_abstraction_%d]", alCode);
  rules = readRuleTable(controlFile, section, true, console());
}

void AL_class::SetElementArea(float tgArea, float tgFactor) {
  tgArea_ = tgArea;
  tgFactor_ = tgFactor;
  // Limits given in mm per step do not depend on the area and stay as they are.
  if (!limitsInCubicMetres_) return;
  // Converted from the given value, not from alMin, so repeated calls with new areas do not
  // compound. 1 m3/s over 60 minutes is 3600 m3, which is 1 mm on 3.6 km2.
  alMin = static_cast<float>(ConvertToMillimetres(givenMin_, elementArea(), dt_));
  alMax = static_cast<float>(ConvertToMillimetres(givenMax_, elementArea(), dt_));
}

void AL_class::ConnectToInflow(int index, float area, float factor) {
  receivingIndex = index;
  receivingArea = area;
  receivingFactor = factor;
}

// Takes and looks up discharges in m3/s. The receiving element's water is converted with its own
// area and factor, the result with those of this element.
float AL_class::RuleValue(double x, const DischargeTable& routedTable, int year, int month, int day, int hour) {
  lastDate = ModelDate{hour, day, month, year};
  // The year is not passed on, so a given month and day selects the same rule column in every
  // year.
  const int c = rules.columnFor(dayOfYear(month, day));
  double receiving = 0.0;
  if (connected())
    receiving = ConvertToCubicMetresPerSecond(routedTable[0][receivingIndex],
                                              static_cast<double>(receivingArea) / receivingFactor, dt_);
  // connected() goes along with receiving, so that the 0 of an unconnected abstraction can be told
  // from a dry receiving river.
  const double e = abstractionRuleValue(rules, c, x, connected(), receiving);
  return static_cast<float>(ConvertToMillimetres(e, elementArea(), dt_));
}

// The abstractions of an element share abstractedAmount, so their order of calls decides who gets
// scarce water. With q = 10 and 3 already taken, a rule asking 8 gets 7 and the sum becomes 10.
float AL_class::AbstractionAmount(const DischargeTable& routedTable, double& abstractedAmount, float q, int year,
                                  int month, int day, int hour) {
  lastDate = ModelDate{hour, day, month, year};
  const double avail = q - abstractedAmount;
  double a = 0.0;
  switch (mode) {
    case kAbstractionIntern:
    case kAbstractionExtern:
      a = ruleShareAbstraction(q, avail, alMin, alFraction, alMax);
      break;
    case kAbstractionFromFile:
      // A call with month 0 or below neither checks nor advances the table, so the current row is
      // still there for the first regular step.
      if (month > 0) checkInputRow(lastDate);
      a = ConvertToMillimetres(reader.GetValue(valueColumn), elementArea(), dt_);
      if (avail < a) a = avail;
      if (month > 0) {
        // Advancing comes after the value is used. A table that ends exactly with the last step
        // therefore raises no error, since the end is only noticed by the next step's check.
        reader.NextRow();
        readerDate = readerRowDate(reader);
      }
      break;
    case kAbstractionInternWithRule:
    case kAbstractionExternWithRule:
      // The rule sees the outlet's whole discharge q, not what earlier abstractions left; only the
      // cap below uses avail.
      a = RuleValue(ConvertToCubicMetresPerSecond(q, elementArea(), dt_), routedTable, year, month, day, hour);
      if (avail < a) a = avail;
      break;
    default:
      break;
  }
  abstractedAmount += a;
  return static_cast<float>(a);
}

void AL_class::AppendOutputRow(int year, int month, int day, int hour, const float* values) {
  if (!writesFile()) return;
  // values must hold tracerCount_ + 1 entries; they are widened into the buffer sized in Setup,
  // because the row is appended from doubles.
  for (int k = 0; k <= tracerCount_; ++k) rowValues_[static_cast<std::size_t>(k)] = values[k];
  rows_.append(year, month, day, hour, rowValues_.data(), console());
}

void AL_class::WriteBufferedRows(int flag) {
  // A flag of 0 or below leaves the buffered rows where they are.
  if (flag > 0 && writesFile()) rows_.write(console());
}

}  // namespace tarnu
