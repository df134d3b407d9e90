// The pass that reads "[unsatzon_model]" once, before the grids (see unsatzon_section.h).
#include "soil/unsatzon_section.h"

#include <cstdlib>
#include <sstream>
#include <vector>

#include "framework/errors.h"
#include "framework/modelobject.h"
#include "soil/unsatzon.h"
#include "soil/unsatzon_declarations.h"

namespace tarnu {

namespace {

// In the order of UnsatStatistic.
constexpr const char* kStatisticsDescriptions[] = {
    "name of the QDRAINstatfiles in ",  "name of the GWSTANDstatfiles in ", "name of the GWNstatfiles in ",
    "name of the SB_1_statfiles in ",   "name of the SB_2_statfiles in ",   "name of the ROOTstatfiles in ",
    "name of the INFEXstatfiles in ",   "name of the PONDstatfiles in ",    "name of the QDstatfiles in ",
    "name of the QIstatfiles in ",      "name of the QBstatfiles in ",      "name of the Qgstatfiles in ",
    "name of the GWINstatfiles in ",    "name of the GWEXstatfiles in ",    "name of the MACROstatfiles in ",
    "name of the INFILTstatfiles in ",  "name of the SUBSTEPSstatfiles in ",
};

// Both texts are descriptions handed to the readers along with the value, not text searched for in
// the control file. A grid line is recognised by its position alone, so an entry out of step with
// the enum would attach the wrong description to a value.
struct GridLineText {
  const char* name;
  const char* code;
};
// In the order of UnsatGridLine.
constexpr GridLineText kGridLines[] = {
    {"name of the SB05-Grids in ", "Writegrid SB05-Grid in   "},
    {"name of the SB1_-Grids in ", "Writegrid SB1_-Grid in   "},
    {"name of the WURZ-Grids in ", "Writegrid WURZ-Grid in   "},
    {"name of the Theta_stacks in ", "Writecode Theta in "},
    {"name of the hh-stacks in ", "Writecode hh in "},
    {"name of the hgeo-stacks in ", "Writecode hgeo  in "},
    {"name of the q_unten-stacks in ", "Writecode qunten in "},
    {"name of the GWSTAND-Grids in ", "Writegrid GWSTAND-Grid in   "},
    {"name of the GWtheta-Grids in ", "Writegrid GWtheta-Grid in   "},
    {"name of the GWN-Grids in ", "Writegrid GWN-Grid in   "},
    {"name of the GWLEVEL-Grids in ", "Writegrid GWLEVEL-Grid in   "},
    {"name of the QDRAIN-Grids in ", "Writegrid QDRAIN-Grid in   "},
    {"name of the Saettigungs-Merker-Grids in ", "Writegrid Satt-Merker in "},
    {"name of the Infiltrations-Ueberschuss-Grids in ", "Writegrid INFEX in "},
    {"name of the QD-Grids in ", "Writegrid QD-Grid in   "},
    {"name of the QI-Grids in ", "Writegrid QI-Grid in   "},
    {"name of the DELTAGW-Grids in ", "Writegrid DELTAGW-Grid in   "},
    {"name of the GWIN-Grids in ", "Writegrid GWIN-Grid in   "},
    {"name of the GWEX-Grids in ", "Writegrid GWEX-Grid in   "},
    {"name of the POND-Grids in ", "Writegrid POND-Grid in   "},
    {"name of the GWN-Uprise-Grids in ", "Writegrid GWN-Uprise-Grid in   "},
    {"name of the GWN-PERCOL-Grids in ", "Writegrid GWN-PERCOL-Grid in   "},
    {"name of MACROPORE-Infiltration-Grids for ", "Writegrid MACROPORE-Infiltration-Grid in   "},
    {"name of the IRRIG-Grids in ", "Writegrid IRRIG-Grid in   "},
    {"name of SUBSTEPS-Grids for ", "Writegrid SUBSTEPS-Grid in   "},
};

// Paired by index with UnsatSection::controlPointFiles, whose size bounds the reading loop. The
// table therefore needs at least as many entries as that container.
constexpr const char* kControlPointFiles[] = {
    "Name der Qbottom-Dateiin ", "Name der Theta-Datei in ",        "Name der hhyd-Datei in ",
    "Name der Otherdata-Datei in ", "Name der etr-detail-Datei in ", "Name der interflow-Datei in "};

// Turns an enumerator of either enum into an index. The tables and the arrays in UnsatSection line
// up only as long as the enumerators keep their order.
template <class E>
std::size_t at(E e) {
  return static_cast<std::size_t>(e);
}

// The words of a line, split at blanks, tabs and line ends.
std::vector<std::string> wordsOf(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// A word that is one number in every character, as "%f" would take it.
bool wholeNumber(const std::string& w) {
  char* end = nullptr;
  std::strtod(w.c_str(), &end);
  return end != w.c_str() && *end == '\0';
}

// The module's readers, on a console of their own while the pass runs.
class SectionReader : public modelobject {
public:
  // objectName has to be set before readHead, which builds the section header from it; the error
  // messages carry it as well.
  SectionReader(std::ostream& console, const std::string& path, OptionsTaken* taken) : modelobject(console, path) {
    objectName = "unsatzon_model";
    optionsTaken = taken;
  }

  // Opens the control file and leaves it positioned behind the time interval. readLines, readBlock
  // and readTail each continue where the one before stopped, so they work only in that order and
  // on the same reader.
  void readHead(UnsatSection& s) {
    OpenControlFile();
    SeekSection("[" + objectName + "]", true);
    ReadOption(controlFile, optionOf(unsatzonmodellklasse::options(), "active"), &s.active,
               "flow control parameter for ");
    ReadValue(controlFile, "%f", &s.timeInterval, "time interval for ");
  }

  // The sequence of reads is the layout of the section. Moving, adding or dropping one shifts the
  // values that follow into the wrong fields.
  void readLines(UnsatSection& s) {
    std::FILE* f = controlFile;
    const OptionTable& o = unsatzonmodellklasse::options();
    const auto key = [](std::string_view k) { return std::string(unsatzonValue(k).key); };
    ReadOption(f, optionOf(o, "method"), &s.method, key(" methode of "));
    ReadOption(f, optionOf(o, "surface water interaction"), &s.surfaceWaterInteraction,
               key(" surface water interaction parameter of "));
    ReadOption(f, optionOf(o, "pond"), &s.pond_use, key(" pond parameter of "));
    ReadOption(f, optionOf(o, "drainage"), &s.drainageFlag, key(" drainage parameter of "));
    ReadOption(f, optionOf(o, "clay"), &s.clayFlag, key(" clay parameter "));
    ReadValue(f, "%lf", &s.kSatClay, unsatzonValue(" k_sat. for clay  "));
    ReadValue(f, "%lf", &s.ini_gw_level, unsatzonValue(" ini_gw_level  "));
    // SUBSTEPS is the last entry of both tables and is left out here and in the grid loop below.
    // Its lines stand behind the sub-basin block and are read by readTail, for method 3 alone.
    for (std::size_t k = 0; k < at(UnsatStatistic::SUBSTEPS); ++k)
      readStatisticsLine(s.statistics[k], kStatisticsDescriptions[k]);
    for (std::size_t k = 0; k < at(UnsatGridLine::SUBSTEPS); ++k) readGridLine(s.gridLines[k], kGridLines[k]);
    ReadTwoValues(f, "%d%d", &s.controlRow, &s.controlColumn, key("control_raw/column for control point in "));
    for (std::size_t k = 0; k < s.controlPointFiles.size(); ++k)
      ReadWordValue(f, s.controlPointFiles[k], kControlPointFiles[k]);
  }

  // The block's lines into s.block; false when where they end cannot be told
  // (the text then ends with the line that shows why).
  bool readBlock(UnsatSection& s) {
    std::string line;
    // Leading blank lines are skipped in the search for the code line but still kept in s.block,
    // so the text stays as it was read.
    do {
      if (!readWholeLine(controlFile, line)) return false;
      s.block += line + "\n";
    } while (isBlankText(line));
    // The number of codes fixes how many numbers each value line must supply. With none, the end
    // of the block cannot be worked out.
    const std::size_t codes = codesOnTheLine(line).size();
    if (codes == 0) return false;
    // A value line may run over several lines of the file. With three codes, "10 20" brings the
    // count to 2, so another line is read; "30 kelsqd" brings it to 3 and the rest of that line is
    // ignored. A blank line adds nothing and reading goes on.
    for (int valueLine = 0; valueLine < 6; ++valueLine)
      for (std::size_t numbers = 0; numbers < codes;) {
        if (!readWholeLine(controlFile, line)) return false;
        s.block += line + "\n";
        for (const std::string& w : wordsOf(line)) {
          // Must come before the number test: once the count is reached, the remaining words may
          // be any text. A word that is no number before that point, as in "10 20 x" for three
          // codes, ends the pass through the block.
          if (numbers == codes) break;  // the label
          if (!wholeNumber(w)) return false;
          ++numbers;
        }
      }
    return true;
  }

  // Expects the file to stand directly behind the sixth value line, which is where a successful
  // readBlock leaves it.
  void readTail(UnsatSection& s) {
    std::FILE* f = controlFile;
    ReadValue(f, "%d", &s.readGridFlag, unsatzonValue("read control parameter for storage grids for "));
    ReadWordValue(f, s.storageFileName, "name of the storage content file ");
    // The lines inside this branch are taken for method 3 alone; for other methods the SUBSTEPS
    // entries keep their initial values.
    if (s.method == 3) {
      ReadValue(f, "%lf", &s.minDynamicTimeStep, unsatzonValue("minimum dynamic time step in secounds "));
      readStatisticsLine(s.statistics[at(UnsatStatistic::SUBSTEPS)],
                         unsatzonValue(kStatisticsDescriptions[at(UnsatStatistic::SUBSTEPS)]).key.data());
      const GridLineText& text = kGridLines[at(UnsatGridLine::SUBSTEPS)];
      UnsatSection::FileLine& line = s.gridLines[at(UnsatGridLine::SUBSTEPS)];
      ReadWordValue(f, line.fileName, text.name);
      ReadValue(f, "%d", &line.code, unsatzonValue(text.code));
    }
    // Cleared before the close because a stream may not be used again after fclose, even a failed
    // one. The member thus holds no stale pointer when the error below is thrown.
    controlFile = nullptr;
    if (std::fclose(f) != 0) {
      console() << "control file \"" << controlFilePath << "\" cannot be closed\n";
      throwCode(kErrClose);
    }
  }

private:
  // File name and write code are taken straight from the stream, and a failure of either gives the
  // same error. fscanf stops right behind the digits, hence the further read into lineBuffer
  // before the next entry.
  void readStatisticsLine(UnsatSection::FileLine& line, const char* description) {
    if (!readWord(controlFile, line.fileName) || std::fscanf(controlFile, "%d", &line.code) != 1)
      ThrowControlFileError(description, objectName);
    readLinePiece(controlFile, lineBuffer);
  }
  void readGridLine(UnsatSection::FileLine& line, const GridLineText& text) {
    ReadWordValue(controlFile, line.fileName, text.name);
    ReadValue(controlFile, "%d", &line.code, text.code);
  }
};

}  // namespace

// Gives an empty name for an inactive module and when the tail was not read to its end, so a name
// taken before a later failure in the tail is not passed on.
std::string UnsatSection::stateFileName() const {
  return active != 0 && readPast(Part::Tail) ? storageFileName : std::string();
}

// Prints nothing unless the pass stopped in exactly this part. A caller can ask part by part, and
// the stored message appears at the part where reading failed.
void UnsatSection::reportStopIn(Part part, std::ostream& console) const {
  if (!readPast(part) && stoppedIn == part) fault.report(console);
}

// The reader fills s by reference, so what was read before a failure is kept. stoppedIn is set
// ahead of each stage, which lets a stage that throws leave its own name behind; whole becomes
// true only at a regular end.
UnsatSection readUnsatSection(const std::string& controlFileCopy, OptionsTaken* taken) {
  UnsatSection s;
  s.fault = readQuietly([&](std::ostream& console) {
    SectionReader reader(console, controlFileCopy, taken);
    s.stoppedIn = UnsatSection::Part::Head;
    reader.readHead(s);
    // An inactive module needs nothing beyond the head, so the section counts as whole here
    // although stoppedIn still says Head.
    if (s.active == 0) {
      s.whole = true;
      return;
    }
    s.stoppedIn = UnsatSection::Part::Lines;
    reader.readLines(s);
    s.stoppedIn = UnsatSection::Part::Block;
    // Leaves without an exception: stoppedIn stays at Block, and s.block keeps the lines taken so
    // far for readSubbasinBlock to judge. The tail is not attempted, since its starting position
    // is unknown.
    if (!reader.readBlock(s)) return;
    s.stoppedIn = UnsatSection::Part::Tail;
    reader.readTail(s);
    s.whole = true;
  });
  return s;
}

}  // namespace tarnu
