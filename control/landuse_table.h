// Readers of the classes of "[landuse_table]": the one-line form and the brace blocks of the five methods.
//
// A block is a brace block of keyed values; keys are found by plain substring
// search (control/table_keys.h), and every key counts at its first occurrence.
// Lists are separated by blanks, tabs, ";" or ",", and every list of
// fix-point values must hold exactly one value per fix point.
//
// Every failure prints its message to the console stream and throws
// kErrLanduseEntry; the table keeps the records read before.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "control/landuse_class.h"

namespace tarnu {

// A class that cannot be read, or a block of an unknown method.
inline constexpr int kErrLanduseEntry = 29;
// A cell of the grid "landuse" whose code the table does not hold.
inline constexpr int kErrLanduseCodeMissing = 31;

// Values of a one-line class: code, name, albedo, 12 monthly rsc, 4 days and
// 4 values each of LAI, Z0, VCF and RootDepth; model variant 2 adds RootDist and HReduDry.
inline constexpr int kLanduseLineValues = 35;
inline constexpr int kLanduseLineValuesVariant2 = 37;

// The block method a class's first line opens ("VariableDayCount" ...
// "DynamicPhenology_4", with "method" and "{"), empty for a one-line class.
std::string landuseBlockMethod(const std::string& firstLine);

// One-line class into `landuse`.
void ReadLanduseClassLine(LanduseClass& landuse, std::ostream& out, const std::string& line, int modelVariant);
// Block class (the lines up to and including the one with "}") of the method `methodName`.
void ReadLanduseClass(LanduseClass& landuse, std::ostream& out, const std::string& text,
                      const std::string& methodName);

// The parts of ReadLanduseClass; `text` is the block from its "{" on. They
// print their own message (if any) and throw; ReadLanduseClass adds the general one.
void ReadJulDays(LanduseClass& landuse, std::ostream& out, const std::string& text);
// Exactly `count` values of a key into values[1..count], values[0] = values[count].
void ReadFixPointValues(LanduseClass& landuse, std::ostream& out, const std::string& text, const std::string& key,
                        std::vector<float>& values, int count);
void ReadSoilTillageDays(LanduseClass& landuse, std::ostream& out, const std::string& text);

}  // namespace tarnu
