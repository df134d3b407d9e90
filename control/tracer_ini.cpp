// tracer_ini_class: reading the section "[substance_transport]" and its tracer lines.
#include "control/tracer_ini.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ostream>

#include "framework/errors.h"
#include "framework/table_lines.h"
#include "framework/value_bounds.h"

namespace tarnu {

namespace {

// Reads the tracer section of the control file into a table whose records count from 1.
// Construction runs ReadSection, which takes the number of tracers, then one line for each,
// compares its short name with the earlier ones and passes the line to a TracerLineReader. That
// reader searches the whole line for each keyword, so the keys may stand in any order, while the
// name must be the first word. A fault it finds is printed and thrown as a code. The members take
// over the table only after the last line has passed.
constexpr char kQuote = '"';

// Offset of the first non-blank character at or after pos (the end when none).
std::size_t skipBlanks(const std::string& s, std::size_t pos) {
  while (pos < s.size() && std::isspace(static_cast<unsigned char>(s[pos]))) ++pos;
  return pos;
}

// The next whitespace-delimited word at or after pos; empty when none. Moves pos past it.
std::string nextWord(const std::string& s, std::size_t& pos) {
  pos = skipBlanks(s, pos);
  const std::size_t begin = pos;
  while (pos < s.size() && !std::isspace(static_cast<unsigned char>(s[pos]))) ++pos;
  // At the end of the text begin equals s.size(), which substr accepts, so the result is the empty
  // word that callers test for.
  return s.substr(begin, pos - begin);
}

// A number as the scan format "%lf" takes it; moves pos past it.
bool nextDouble(const std::string& s, std::size_t& pos, double& value) {
  pos = skipBlanks(s, pos);
  if (pos >= s.size()) return false;
  const char* begin = s.c_str() + pos;
  char* end = nullptr;
  const double v = std::strtod(begin, &end);
  // strtod leaves end at begin when it converts nothing. Neither value nor pos has changed then,
  // which maxConc uses to keep its default of 0.
  if (end == begin) return false;
  value = v;
  pos += static_cast<std::size_t>(end - begin);
  return true;
}

// An int as "%d" takes it; a value beyond the range of int counts as unreadable.
bool nextInt(const std::string& s, std::size_t& pos, int& value) {
  pos = skipBlanks(s, pos);
  if (pos >= s.size()) return false;
  const char* begin = s.c_str() + pos;
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would make a
  // good number look unreadable.
  errno = 0;
  const long v = std::strtol(begin, &end, 10);
  // ERANGE covers numbers beyond long, the two comparisons those beyond int where long is wider:
  // 3000000000 fits a 64-bit long but is refused here. "12.7" is read as 12, with pos left at
  // ".7".
  if (end == begin || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
  value = static_cast<int>(v);
  pos += static_cast<std::size_t>(end - begin);
  return true;
}

// Reads one tracer line; every fault prints its message and throws 56.
class TracerLineReader {
public:
  TracerLineReader(const std::string& line, int index, int count, std::ostream& out)
      : line_(line), index_(index), count_(count), out_(out) {}

  // The first fault throws, so this order decides which message a line with several faults gets.
  // Apart from half_time, which only a radioactive tracer needs, a missing key fails the line.
  TracerInfo read() {
    TracerInfo t;
    t.name = tracerShortName(line_);
    t.radioactive = flag("radioactive", "non_radioactive");
    if (t.radioactive == 1) {
      t.halfTime = halfTime();
    } else {
      // A half_time written on a non_radioactive line is neither read nor checked.
      // decayFactorForStep turns this negative value into the factor 1, which is no decay.
      t.halfTime = -9999;
    }
    t.evaporating = flag("evaporating", "non_evaporating");
    t.minConc = number("min_conc", "\n");
    t.maxConc = maxConc();
    t.soilIni = number("soilini", "!\n");
    t.gwIni = number("gwini", "!\n");
    t.statCode = code("statcode");
    t.gridCode = code("gridcode");
    t.path = text("path");
    t.statExt = text("statext");
    t.gridExt = text("gridext");
    return t;
  }

private:
  // Being noreturn, it lets flag end without a return value and lets the other readers go on as if
  // their checks had passed.
  [[noreturn]] void fail() { throwCode(kErrTracerLine); }

  // "non_..." holds the positive word too, so it is looked for first.
  int flag(const std::string& yes, const std::string& no) {
    if (line_.find(no) != std::string::npos) return 0;
    if (line_.find(yes) != std::string::npos) return 1;
    out_ << "\nerror reading parameters for tracer " << index_ << ":\n need a key word " << kQuote << yes
         << kQuote << " or " << kQuote << no << kQuote << "\n(may be, the number of tracers (" << count_
         << ") is wrong?\n";
    fail();
  }

  // Offset just after the first '=' behind the keyword; missingKey prints the
  // message of an absent keyword.
  template <class MissingKey>
  std::size_t valueAfterEquals(const std::string& key, MissingKey missingKey) {
    // Whatever stands between the key and the next "=" is skipped, so "min_conc=0.1" and "min_conc
    // = 0.1" both work, unlike the coded keys below.
    const std::size_t at = findKey(line_, key);
    if (at == std::string::npos) {
      // The callback only prints; the fail() after it is what stops the reading.
      missingKey();
      fail();
    }
    const std::size_t eq = line_.find('=', at + key.size());
    if (eq == std::string::npos) {
      out_ << "\nerror reading " << key << " for tracer " << index_ << ": no " << kQuote << key << " ="
           << kQuote << " found!\n";
      fail();
    }
    return eq + 1;
  }

  std::size_t valueOfKey(const std::string& key) {
    return valueAfterEquals(key, [&] {
      out_ << "\nerror reading parameters for tracer " << index_ << ":\nneed a key word " << kQuote << key
           << " = xxxx" << kQuote << "\n";
    });
  }

  double halfTime() {
    std::size_t pos = valueAfterEquals("half_time", [&] {
      out_ << "\n error in tracer_info_table tracer " << index_ << ": need a " << kQuote << "half_time"
           << " = xxxx d" << kQuote << " sequence!\n";
    });
    double value = 0.0;
    const bool haveValue = nextDouble(line_, pos, value);
    // For "half_time = 12.3 d" nextDouble stops behind 12.3 and the next word is "d". A missing
    // number and a missing unit both leave the unit empty and share one message.
    const std::string unit = haveValue ? nextWord(line_, pos) : std::string();
    if (unit.empty()) {
      out_ << "\nerror reading half_time for tracer " << index_ << "\n";
      fail();
    }
    if (unit != "d") {
      out_ << "\nerror reading half_time for tracer " << index_ << ": no " << kQuote << "d" << kQuote
           << " for measure found!\n";
      fail();
    }
    // 0 has to be refused here, because decayFactorForStep would take it as a tracer that does not
    // decay.
    if (value <= 0.0) {
      out_ << "\n error in " << "half_time" << " for tracer " << index_ << ": must be greater than 0!\n";
      fail();
    }
    return value;
  }

  // min_conc, soilini, gwini; `ending` closes the message of an unreadable value.
  double number(const std::string& key, const char* ending) {
    // Only the number is read, and whatever follows it is ignored. The sign is not judged here;
    // ReadSection checks min_conc against its declared bounds.
    std::size_t pos = valueOfKey(key);
    double value = 0.0;
    if (!nextDouble(line_, pos, value)) {
      out_ << "\nerror reading " << key << " for tracer " << index_ << ending;
      fail();
    }
    return value;
  }

  // The value may be missing (then 0) and so may the unit (then kg/kg); the
  // unit is the word after the value, whatever it is.
  double maxConc() {
    std::size_t pos = valueOfKey("max_conc");
    double value = 0.0;
    std::string unit;
    // The unit is looked for only behind a number. In "max_conc = 5 soilini = 0" the word
    // "soilini" is taken as the unit and the line fails. The value is returned as written, without
    // conversion to another unit.
    if (nextDouble(line_, pos, value)) unit = nextWord(line_, pos);
    if (!unit.empty() && unit != "mg/l" && unit != "g/l" && unit != "kg/kg" && unit != "Kg/Kg") {
      out_ << "\nerror reading max_conc for tracer " << index_
           << ":\nwrong measure (only mg/l, g/l or kg/kg resp. no measure are allowed!)\nread here: " << unit
           << "\n";
      fail();
    }
    return value;
  }

  // The coded keys are found together with " =", and the value follows directly.
  std::size_t valueOfCodedKey(const std::string& key) {
    // Exactly one blank must stand before the "=": "statcode = 3" is found, "statcode=3" is not.
    // Blanks after the "=" do no harm, since nextInt and nextWord skip them.
    const std::string withEquals = key + " =";
    const std::size_t at = line_.find(withEquals);
    if (at == std::string::npos) {
      out_ << "\nerror reading " << key << " for tracer " << index_ << ":\nneed a key word " << kQuote << key
           << " = xxxx" << kQuote << "\n";
      fail();
    }
    return at + withEquals.size();
  }

  [[noreturn]] void unreadable(const std::string& key) {
    out_ << "\nerror reading " << key << " for tracer " << index_ << "!\n";
    fail();
  }

  // The value has no default: a key with nothing readable behind it fails the line, where max_conc
  // would become 0.
  int code(const std::string& key) {
    std::size_t pos = valueOfCodedKey(key);
    int value = 0;
    if (!nextInt(line_, pos, value)) unreadable(key);
    return value;
  }

  std::string text(const std::string& key) {
    std::size_t pos = valueOfCodedKey(key);
    // The value ends at the first blank, so a path cannot contain one: "path = out dir" gives
    // "out".
    std::string value = nextWord(line_, pos);
    if (value.empty()) unreadable(key);
    // 299 characters pass, 300 fail.
    if (value.size() > kTracerTextLength) {
      out_ << "\nerror reading " << key << " for tracer " << index_ << ": the text is longer than "
           << kTracerTextLength << " characters!\n";
      fail();
    }
    return value;
  }

  // The line and the stream are held by reference and must outlive the reader; readTracerLine
  // meets this by using the reader within a single expression.
  const std::string& line_;
  int index_;
  int count_;
  std::ostream& out_;
};

}  // namespace

std::string tracerShortName(const std::string& line) {
  std::size_t pos = 0;
  // "Tritium" becomes "tri", "N" becomes "n__", and a blank line gives "___". Padding keeps the
  // length at three, so names compare equal whatever the case or the rest of the word.
  std::string name = nextWord(line, pos).substr(0, 3);
  name.resize(3, '_');
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return name;
}

TracerInfo readTracerLine(const std::string& line, int index, int count, std::ostream& out) {
  return TracerLineReader(line, index, count, out).read();
}

const OptionTable& tracer_ini_class::options() {
  using R = OptionDeclaration::Refusal;
  // The choice texts must match what ReadSection passes to NoteOption letter for letter;
  // "radioactive " joined with "load" has to give the "radioactive load" listed here.
  static const OptionTable table = {
      {"substance_transport", "[substance_transport]", "kind",
       {{"load", "non_radioactive non_evaporating"},
        {"concentration", "non_radioactive evaporating: evaporation leaves it behind"},
        {"radioactive load", "radioactive non_evaporating"},
        {"radioactive concentration", "radioactive evaporating"}},
       R::Own},
      {"substance_transport", "[substance_transport]", "soilini",
       {{"0", "the soils start without it"}, {"above 0", "the soils start with it"}}, R::Own},
      {"substance_transport", "[substance_transport]", "gwini",
       {{"0", "the aquifer starts without it"}, {"above 0", "the aquifer starts with it"}}, R::Own},
  };
  return table;
}

tracer_ini_class::tracer_ini_class(int& err, std::ostream& os, const std::string& path, int unused,
                                   OptionsTaken* taken)
    : modelobject(os, path, unused) {
  objectName = "tracer_ini";
  optionsTaken = taken;
  // The read happens inside the constructor, so objectName and optionsTaken are set before it.
  guardConstruction(err, os, [&] { ReadSection(); });
}

tracer_ini_class::tracer_ini_class(int& err, std::ostream& os, const std::string& path, int unused,
                                   int& tracerCountOut, const TracerInfo*& tracersOut)
    : tracer_ini_class(err, os, path, unused, nullptr) {
  // After a failed read the caller's count and pointer keep their old values, so err must be
  // tested before they are used.
  if (err != 0) return;
  tracerCountOut = GetTracerCount();
  tracersOut = GetTracers();
}

namespace {

constexpr std::string_view kSection = "[substance_transport]";
using P = ValuePlace;
// Serves both as the key of the row in kValues and as the argument of declared(), so the two
// cannot drift apart.
constexpr std::string_view kTracerCount = " number of tracers in ";

// A line of the section per tracer: its name and kinds, then "key = value" pairs.
constexpr ValueDeclaration kValues[] = {
    {kSection, kTracerCount, "the tracers", "-", Bounds::any(), false, P::at(1), "0 or less: none",
     "a count: more than 9 are refused with their own message"},
    // Read and kept; no concentration is below 0.
    {kSection, "min_conc", "the lowest concentration of a tracer", "unit of max_conc", Bounds::nonNegative(), true,
     P::keyed("")},
    // The highest concentration a carried load may reach; 0 sets no limit, as a value below 0 did unseen.
    {kSection, "max_conc", "the highest concentration a carried load may reach", "mg/l, g/l or kg/kg",
     Bounds::nonNegative(), true, P::keyed(""), "0: no limit"},
    {kSection, "soilini", "the tracer's initial concentration in the soil", "unit of max_conc", Bounds::any(), false,
     P::keyed(""), "0: none", kOptionOfTheTable},
    {kSection, "gwini", "the tracer's initial concentration in the groundwater", "unit of max_conc", Bounds::any(),
     false, P::keyed(""), "0: none", kOptionOfTheTable},
    {kSection, "statcode", "the statistics code of the tracer's outputs", "-", Bounds::any().wholeNumbers(), false,
     P::keyed(""), {}, kTakenStatisticsCode},
    {kSection, "gridcode", "the write code of the tracer's grids", "-", Bounds::any().wholeNumbers(), false,
     P::keyed(""), {}, kTakenWriteCode},
};

// A key passed here needs its row in kValues, which is where ReadSection gets the bounds it checks
// against.
const ValueDeclaration& declared(std::string_view key) { return valueOf(kValues, kSection, key); }

}  // namespace

const DeclarationTable& tracer_ini_class::declarations() {
  static const DeclarationTable table{"substance_transport", kValues, false};
  return table;
}

void tracer_ini_class::ReadSection() {
  OpenControlFile();
  SeekSection("[substance_transport]", true);
  int count = 0;
  ReadValue(controlFile, "%i", &count, declared(kTracerCount));
  // Tested before the table is allocated and before a tracer line is read.
  if (count > kMaxTracers) {
    console() << "not more than 9 tracer species are allowed at one time (they need a very lot of memory!)\n";
    throwCode(kErrTooManyTracers);
  }
  if (count > 0) {
    // One record more than there are tracers, as they count from 1: 3 tracers use records 1..3 and
    // record 0 keeps its defaults. The table is local, so a throw in the loop leaves the members
    // as they were.
    std::vector<TracerInfo> table(static_cast<std::size_t>(count) + 1);
    std::string line;
    for (int i = 1; i <= count; ++i) {
      console() << "reading parameters for tracer " << i << " ...";
      readLinePiece(controlFile, line);
      // A full piece without a line end is either a line that just fits or the start of a longer
      // one; only the next character tells.
      if (line.size() == kLinePieceLength && line.back() != '\n') {
        // A line of exactly the longest length still ends here with its line end.
        const int next = std::getc(controlFile);
        // Taking the line end here also keeps the next pass from reading it as an empty tracer
        // line.
        if (next != EOF && next != '\n') {
          console() << "\nerror reading parameters for tracer " << i << ": the line is longer than "
                    << kLinePieceLength << " characters!\n";
          throwCode(kErrTracerLine);
        }
      }
      const std::string name = tracerShortName(line);
      // Only the records before i are filled. "Tritium" and "trichlor" both shorten to "tri" and
      // are refused, since tracerOutputFileName tells tracers apart by these three characters and
      // their path.
      for (int j = 1; j < i; ++j) {
        const TracerInfo& other = table[static_cast<std::size_t>(j)];
        if (other.name != name) continue;
        console() << "\n\n----------- ERROR in substance_transport ---------\n\nsubstance #" << i
                  << " and substance #" << j << " have the same\nfirst 3 chars (lowercase) in its name ("
                  << name << " <-> " << other.name
                  << ")\n\n--------------------------------------------------\n";
        throwCode(kErrTracerNameTwice);
      }
      const TracerInfo& t = table[static_cast<std::size_t>(i)] = readTracerLine(line, i, count, console());
      // Completes the name of the value for the bounds check, as in "min_conc of tracer 2 (tri)".
      const std::string of = " of tracer " + std::to_string(i) + " (" + name + ")";
      RequireValueIn("min_conc" + of, t.minConc, declared("min_conc").bounds);
      RequireValueIn("max_conc" + of, t.maxConc, declared("max_conc").bounds);
      const OptionTable& o = options();
      // Radioactive and evaporating give "radioactive concentration", neither of them gives
      // "load": the four results are the four choices of "kind".
      NoteOption(optionOf(o, "kind"), std::string(t.radioactive != 0 ? "radioactive " : "") +
                                          (t.evaporating != 0 ? "concentration" : "load"));
      NoteOption(optionOf(o, "soilini"), t.soilIni > 0.0 ? "above 0" : "0");
      NoteOption(optionOf(o, "gwini"), t.gwIni > 0.0 ? "above 0" : "0");
      console() << "done.\n";
    }
    // Count and table change together, after every line has been accepted. With a count of 0 or
    // less this block is skipped and both stay as they were.
    tracers = std::move(table);
    tracerCount = count;
  }
  CloseControlFile();
}

void tracer_ini_class::ReleaseMemory() {
  tracers.clear();
  // clear() keeps the capacity; this asks the vector to give the memory back as well.
  tracers.shrink_to_fit();
  tracerCount = 0;
  modelobject::ReleaseMemory();
}

}  // namespace tarnu
