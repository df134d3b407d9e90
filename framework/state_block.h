// Blocks of the state file in which a module keeps numbers that no grid
// holds: a line "[name]", then rows of numbers, each row followed by its
// label in brackets. Numbers are written with every digit their type holds,
// so that a run going on from them continues exactly where the last stopped.
#pragma once

#include <cstdio>
#include <ostream>
#include <span>
#include <string>

#include "framework/memory_handling.h"
#include "framework/types.h"

namespace tarnu {

// One number of the state followed by a blank, with every digit its type
// holds: read back, it is the number written. Every number of the state file
// goes through it.
void writeStateNumber(std::FILE* f, double value);
void writeStateNumber(std::FILE* f, float value);

// Starts the block `name` ("[name]" on a line of its own).
void beginStateBlock(std::FILE* f, const std::string& name);
// One row: the values, then " (label)".
void writeStateRow(std::FILE* f, std::span<const double> values, const std::string& label);
// A row of one whole number (a count).
void writeStateCount(std::FILE* f, int value, const std::string& label);

// Rewinds f and reads up to the line "[name]"; false when the file has no
// such block (a state file of a release that did not write it).
bool seekStateBlock(std::FILE* f, const std::string& name);

// What a run does when the state it goes on from lacks a block it needs.
enum class MissingStateBlock {
  Refuse,     // the run cannot go on the same way without it: 71, saying how to go on
  StartAnew,  // what the block holds starts as in a first run, and the run says so
};

// A block a module reads back, and what the module does without it.
struct StateBlockNeed {
  std::string name;    // the block, without its brackets
  std::string module;  // the module that reads it
  MissingStateBlock missing = MissingStateBlock::StartAnew;
  std::string without;  // what then starts anew, or why the run cannot go on
};

// Every module's way into its block: rewinds f and reads up to the line
// "[name]"; true when it is there. Without it, as need.missing declares: a
// warning of what starts anew and false, or the refusal (71) with how to go on.
// A module calls it only when the run needs the block.
bool openStateBlock(std::ostream& out, std::FILE* f, const StateBlockNeed& need);
// Reads a row of values.size() numbers and skips its label. Each must be a
// number, and an amount of water (water true) not below 0 and not above
// `most`; otherwise prints the label and throws 71.
void readStateRow(std::ostream& out, std::FILE* f, const std::string& label, std::span<double> values, bool water,
                  double most);
// Reads a count row; one that is not `expected` prints both and throws 71.
void readStateCount(std::ostream& out, std::FILE* f, const std::string& label, int expected);

// A float grid over the model area, a row of the block per raster row: the
// cells of the row's column range, each with every digit, labelled
// "<what> of row <r>".
void writeStateGridRows(std::FILE* f, const FloatMatrix& grid, const ColumnRange* ranges, int nrows,
                        const std::string& what);
// Reads what writeStateGridRows wrote into the cells of `grid` whose zone is
// not `nodata` (the others keep theirs), any number in each; the whole block
// is read before a cell is taken, so that one that does not fit (71, with
// `of` after the label) leaves the grid as it was.
void readStateGridRows(std::ostream& out, std::FILE* f, FloatMatrix& grid, const FloatMatrix& zones, float nodata,
                       const ColumnRange* ranges, int nrows, const std::string& what, const std::string& of);

}  // namespace tarnu
