// The section "[unsatzon_model]" read once, ahead of the soil module's set-up.
//
// The application needs the state file's name before the first grid is read
// (the state set is put in order there), and the module needs its zone table
// for the per-sub-basin block, which exists only once the grids are read. So
// the section is read in one pass that needs no zone table: every line in
// order with the module's own readers, the block kept as the text of its
// lines. The module takes the values and reads the block's text against its
// zone table when it is built (readSubbasinBlock).
//
// The block's lines are told without the zone table: the code line is one
// text line of ascending codes (a label may follow), and each of the six value
// lines holds one number for each code listed, on its text line or continued
// on the next (a label may follow the last number). The module refuses codes
// that do not come to its largest code on their line, and a block whose
// reading leaves text of the pass's lines or runs out of them.
//
// A fault met in the pass is kept with what the readers printed and its code,
// and reported by the module where its set-up comes to that line: the
// messages and their order are those of a module that reads its section.
#pragma once

#include <array>
#include <cstddef>
#include <ostream>
#include <string>

#include "framework/quiet_read.h"

namespace tarnu {

class OptionsTaken;

// The statistics files of the module, in the order of their section lines.
enum class UnsatStatistic {
  QDRAIN, GWSTAND, GWN, SB_1, SB_2, ROOT, INFEX, POND, QD, QI, QB, Qg, GWIN, GWEX, MACRO, INFILT, SUBSTEPS, Count
};
// The result grids with a file line, in the order of their section lines.
enum class UnsatGridLine {
  SB05, SB1_, WURZ, Theta, hh, hgeo, qunten, GWSTAND, GWtheta, GWN, GWLEVEL, QDRAIN, SattMerker, INFEX, QD, QI,
  DELTAGW, GWIN, GWEX, POND, GWNUprise, GWNPercol, MACROPORE, IRRIG, SUBSTEPS, Count
};

struct UnsatSection {
  // The parts of the section in reading order; the module comes to each at its own place.
  enum class Part { Head, Lines, Block, Tail };
  struct FileLine {
    std::string fileName;
    int code = 0;  // the statcode, or the grid's write code
  };

  // Head: the active flag and the time step [min], unchecked (the module's base checks them).
  int active = 0;
  float timeInterval = 0.0f;
  // Lines: from the method to the control-point files.
  int method = 0;
  int surfaceWaterInteraction = 0;
  int pond_use = 0;
  int drainageFlag = 0;
  int clayFlag = 0;
  double kSatClay = 0.0;  // [m/s]
  double ini_gw_level = 0.0;
  std::array<FileLine, static_cast<std::size_t>(UnsatStatistic::Count)> statistics;
  std::array<FileLine, static_cast<std::size_t>(UnsatGridLine::Count)> gridLines;
  int controlRow = 0;
  int controlColumn = 0;
  std::array<std::string, 6> controlPointFiles;
  // Block: the text of its lines as read, each with its line end.
  std::string block;
  // Tail: readgrid, the state file and, with method 3, the sub-step's lines.
  int readGridFlag = 0;
  std::string storageFileName;
  double minDynamicTimeStep = 0.0;  // [s]

  // Where the pass stopped: `whole` when it read the section to its end (or
  // the head of an inactive module). A part that stopped it keeps what the
  // readers printed (on the module's console and on standard output) and the
  // code; a block whose lines could not be told has no code (its own reader
  // reports it).
  bool whole = false;
  Part stoppedIn = Part::Head;
  QuietRead fault;

  // The state file the section names; empty when the module is off or the
  // pass did not come to the name.
  std::string stateFileName() const;
  // When the pass stopped in `part`: prints what the readers printed and
  // throws their code (nothing for a block without one).
  void reportStopIn(Part part, std::ostream& console) const;
  // Whether the pass came past `part`.
  bool readPast(Part part) const { return whole || stoppedIn > part; }
};

// The pass over the section of the preprocessed control file `controlFileCopy`;
// the options read are noted in `taken` (may be null). Never throws a code.
UnsatSection readUnsatSection(const std::string& controlFileCopy, OptionsTaken* taken);

}  // namespace tarnu
