// meteointerpol: the variable's control-file section and the statistics title.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <ostream>

#include "framework/cfile.h"
#include "framework/errors.h"
#include "framework/gridpool.h"
#include "meteo/meteoint.h"

namespace tarnu {

namespace {

// ReadControlSection skips this key by a literal length of 18 characters, so a change to the text
// needs a change there as well.
const char* const kAdditionalColumnsKey = "AdditionalColumns=";


}  // namespace

namespace {

// Called through the option table, which names it as its own refusal. It gets the value as text,
// so the message can show an entry that is not a number at all, and it does not return.
[[noreturn]] void refuseInterpolationMethod(const modelobject& reader, const std::string& value) {
  reader.console() << "error! interpolation method has to range from 1..9 (here: " << value << ")\n";
  throwCode(kErrInterpolationMethod);
}

}  // namespace

// The keys "1" to "9" are the numbers interpolationMethod takes throughout the class. A new method
// needs a row here, and also a case in statisticsTitle, whose default branch would otherwise
// describe it as a grid that is read in.
const OptionTable& meteointerpol::options() {
  constexpr const char* kSpread =
      "spreads the stations' values over the grid: whatever a method gives is the input every balance books";
  // Built on the first call and shared by all objects afterwards; the returned reference stays
  // valid until the program ends.
  static const OptionTable table = {
      {"meteo", "[<meteorological variable>]", "interpolation method",
       {{"1", "inverse distance weighting", kSpread},
        {"2", "elevation regression", kSpread},
        {"3", "inverse distance and regression combined", kSpread},
        {"4", "nearest station", kSpread},
        {"5", "bilinear", kSpread},
        {"6", "bilinear on the residuals of a regression", kSpread},
        {"7", "bicubic spline", kSpread},
        {"8", "spline on the residuals of a regression", kSpread},
        {"9", "a grid read from a file", kSpread}},
       OptionDeclaration::Refusal::Own, refuseInterpolationMethod},
  };
  return table;
}

namespace {

constexpr std::string_view kSection = "[<meteorological variable>]";
using P = ValuePlace;
// Serves as the reason attached to the scenario lines, which are present in a section only when
// SzenUse is 1.
constexpr std::string_view kScenario = "a climate scenario: the full example has none";

// The section of each variable named in "[meteo_names]". The lines are
// counted with one station file (two for methods 6 and 8) and one region
// (a regression file each), as the full example has them.
// The exponent of the distance, the share of the distance weighting in the
// mix, the search radius [m], the ellipse's direction [deg] and its ratio b/a;
// a station value is valid within [-nodata, nodata]: the bound is above 0.
// Each value is named in a refusal by its key, without the "in"/"for" of its
// description.
constexpr ValueDeclaration kValues[] = {
    {kSection, "interpolation method", "the interpolation method", "-", Bounds::any(), false, P::at(1), {},
     kOptionOfTheTable},
    {kSection, "grid write code for result grid in ", "the write code of the result grid", "-",
     Bounds::any().wholeNumbers(), false, P::at(5), {}, kTakenWriteCode},
    {kSection, "scaling factor", "the factor the interpolated values are scaled by", "-", Bounds::positive(), true,
     P::at(6)},
    {kSection, "name of the statistic result file in ", "the statistics code of the variable", "-",
     Bounds::any().wholeNumbers(), false, P::at(7, 2), {}, kTakenStatisticsCode},
    {kSection, "nodata value", "the station data's no-data value", "-", Bounds::positive(), true, P::at(8)},
    {kSection, "idw-weight", "the exponent of the distance", "-", Bounds::positive(), true, P::at(9)},
    {kSection, "fraction of idw", "the share of the distance weighting in the mix", "-", Bounds::share(), true,
     P::at(10)},
    {kSection, "maximum distance", "the search radius", "m", Bounds::positive(), true, P::at(11)},
    {kSection, "slope of the anisotropy ellipse", "the direction of the anisotropy ellipse", "deg",
     Bounds::any().atLeast(-360.0).atMost(360.0), true, P::at(12)},
    // (a ratio of 0 has its own message where the ellipse is made)
    {kSection, "anisotropy b/a", "the ratio of the anisotropy ellipse", "-", Bounds::nonNegative(), true, P::at(13)},
    {kSection, "lower limit", "the lowest result kept", "unit of the variable", Bounds::any(), true, P::at(14)},
    {kSection, "replacement below the lower limit", "the result below the lower limit", "unit of the variable",
     Bounds::any(), true, P::at(15)},
    {kSection, "upper limit", "the highest result kept", "unit of the variable", Bounds::any(), true, P::at(16)},
    {kSection, "replacement above the upper limit", "the result above the upper limit", "unit of the variable",
     Bounds::any(), true, P::at(17)},
    // 1 reads a scenario; any other value but 0 is a switch no run has.
    {kSection, "SzenUse in ", "whether a climate scenario is applied", "-",
     Bounds::any().atLeast(0).atMost(1).wholeNumbers(), true, P::at(18), "0: no scenario"},
    {kSection, "SzenMeth in ", "the scenario's method", "-", Bounds::any(), false, P::at(19), {}, kScenario, false},
    {kSection, "SzenNum in ", "the scenario's rows", "-", Bounds::nonNegative(), true, P::at(20), {}, kScenario,
     false},
    {kSection, "scenario-data", "the scenario's table", "-", Bounds::any(), true, P::rows(21, 1, 14), {}, kScenario,
     false},
};

// The key has to match the table text, including a trailing blank where there is one: "SzenUse in
// " ends with a blank, "scaling factor" does not.
const ValueDeclaration& declared(std::string_view key) { return valueOf(kValues, kSection, key); }

}  // namespace

const DeclarationTable& meteointerpol::declarations() {
  static const DeclarationTable table{"meteo", kValues, false};
  return table;
}

// Reads the section strictly in sequence, so the order of the calls is the file format: moving one
// shifts every value after it. The method comes first because it decides how many station file
// lines follow.
void meteointerpol::ReadControlSection() {
  OpenControlFile();
  std::FILE* f = controlFile;
  SeekSection("[" + objectName + "]", true);
  // Checked once the result grid is registered (meteointerpol's constructor).
  ReadValue(f, "%d", &interpolationMethod,
            "1 [idw], 2 [regress], [3] [idw+regr], 4 [thiessen] 5 [bilinear] 6 [BIGRES] 7 [bicubic "
            "spline] 8 [SPLINERES] 9 [ReadGrid] for ");

  // Methods 6 and 8 combine two interpolated fields and so name two station files; the others have
  // one line, method 9 included.
  stationFileCount = (interpolationMethod == 6 || interpolationMethod == 8) ? 2 : 1;
  stationFileNames.assign(static_cast<std::size_t>(stationFileCount), std::string());
  stationFileLines.assign(static_cast<std::size_t>(stationFileCount), std::string());
  additionalColumns.assign(static_cast<std::size_t>(stationFileCount), 0);
  for (int k = 0; k < stationFileCount; ++k) {
    const auto ku = static_cast<std::size_t>(k);
    // One read of at most 1199 characters, as the line buffer of the section always took.
    if (!readLinePiece(f, lineBuffer)) lineBuffer.clear();
    // A line of nothing but white space counts as a missing name, as does the end of the file,
    // which leaves the buffer empty. The number in the message starts at 0.
    const std::size_t first = lineBuffer.find_first_not_of(" \t\r\n\v\f");
    if (first == std::string::npos) {
      console() << "error reading station data file name nr. " << k << " for interpolation of "
                << objectName << "\n";
      throwCode(kErrStationFileName);
    }
    // Only the first word is the file name, while the full line is kept beside it. From "temp.dat
    // AdditionalColumns=3" come the name "temp.dat" and 3 additional columns.
    const std::size_t end = lineBuffer.find_first_of(" \t\r\n\v\f", first);
    stationFileNames[ku] = lineBuffer.substr(first, end == std::string::npos ? end : end - first);
    stationFileLines[ku] = lineBuffer;
    const std::size_t key = lineBuffer.find(kAdditionalColumnsKey);
    if (key != std::string::npos) {
      int columns = 0;
      // The 18 is the length of the key including its equals sign. If no number follows, the count
      // keeps the 0 assigned before the loop.
      if (std::sscanf(lineBuffer.c_str() + key + 18, "%d", &columns) == 1) additionalColumns[ku] = columns;
    }
  }

  // Regions count from 1, so entry 0 stays empty. One name for each region is read whatever the
  // method is; a section for plain distance weighting must hold these lines too.
  regressionFileNames.assign(static_cast<std::size_t>(regionCount) + 1, std::string());
  for (int j = 1; j <= regionCount; ++j)
    ReadWordValue(f, regressionFileNames[static_cast<std::size_t>(j)], "name of the regression file in ");

  ReadWordValue(f, resultGridName, "name of the result grid in ");
  ReadValue(f, "%d", &resultWriteCode, declared("grid write code for result grid in "));
  // Ties a value to its row in kValues, which supplies both the name used in a refusal and the
  // allowed range. The key is passed on without its length, so it has to be a zero-terminated
  // literal, as those in the table are.
  const auto readDeclared = [&](float* target, const char* description, std::string_view key) {
    const ValueDeclaration& d = declared(key);
    ReadValue(f, "%f", target, description, d.key.data(), d.bounds);
  };
  readDeclared(&scalingFactor, "scaling factor for ", "scaling factor");
  {
    const std::string description = "name of the statistic result file in ";
    // Name and code share one line. Both must be present: a name without a number after it ends in
    // the same error as a missing name.
    if (!readWord(f, statisticsFileName) || std::fscanf(f, "%d", &statisticsCode) != 1)
      ThrowControlFileError(description, objectName);
    // The number was read without the rest of its line; this takes that rest, so the next value is
    // looked for on a new line.
    readLinePiece(f, lineBuffer);
  }
  readDeclared(&dataNodata, "nodata value in ", "nodata value");
  // The cast drops the fraction, so 9999.9 becomes 9999.
  dataNodataInt = static_cast<int>(dataNodata);
  readDeclared(&idwWeight, "idw-weight in ", "idw-weight");
  readDeclared(&idwFraction, "fraction of idw on weighted interpolation (method 3)", "fraction of idw");
  readDeclared(&maxDistance, "maximum distance in ", "maximum distance");
  readDeclared(&anisotropySlope, "slope of the main axis of the anisotropy ellipse in ",
               "slope of the anisotropy ellipse");
  readDeclared(&anisotropyRatio, "anisotropy b/a in ", "anisotropy b/a");
  // The second and third descriptions name the other value of the pair, as always.
  readDeclared(&lowerLimit, "lower limit of results in ", "lower limit");
  readDeclared(&belowLimitValue, "upper limit of results in ", "replacement below the lower limit");
  readDeclared(&upperLimit, "lower replacement for limit-exceeding results in ", "upper limit");
  readDeclared(&aboveLimitValue, "upper replacement for limit-exceeding results in ",
               "replacement above the upper limit");
  // The scenario lines are read only for the value 1. With 0 the section ends here, and any lines
  // that follow are not looked at.
  ReadValue(f, "%d", &SzenUse, declared("SzenUse in "));
  if (SzenUse == 1) readScenario();

  // Every weight that compares squared distances needs the radius squared.
  maxDistance = storedSearchRadius(maxDistance, idwWeight);
  // From here on maxDistance holds the stored form of the radius. Code that shows it has to
  // convert it back with the same idwWeight, as statisticsTitle does through searchRadiusAsRead.
  CloseControlFile();
}

// Reads one of two layouts, chosen by the method on the first line: twelve grid names for methods
// 5 and 6, or a row count followed by a table of 14 columns for the others.
void meteointerpol::readScenario() {
  std::FILE* f = controlFile;
  ReadValue(f, "%d", &SzenMeth, declared("SzenMeth in "));
  if (SzenMeth == 5 || SzenMeth == 6) {
    // Thirteen entries let the month number 1 to 12 serve as the index; entry 0 stays empty.
    scalingGridNames.assign(13, std::string());
    for (int m = 1; m <= 12; ++m) {
      if (!readWord(f, scalingGridNames[static_cast<std::size_t>(m)])) {
        console() << "error in the control file: scenariogrid for month " << m << " in " << objectName
                  << " not found!\nThere have to be exactly 12 filenames after the sceario application "
                     "mode\nreferring to each of the 12 months if using scenario method 5.\nHowever, if "
                     "methods 0..4 are used, NO FILENAMES are allowed there\n (for backwards "
                     "compatibility reasons)\n";
        throwCode(kErrControlFile);
      }
      // Drops whatever follows the name, so a remark after it is not taken for the next month's
      // grid.
      readLinePiece(f, lineBuffer);
    }
    // There is no row count in this layout, so SzenNum and scenarioTable keep the values they had
    // before the call.
    return;
  }
  ReadValue(f, "%d", &SzenNum, declared("SzenNum in "));
  // At least one row is allocated, so a count of 0 still gives a valid matrix while the loop below
  // reads nothing. Columns 0 and 15 exist but are not filled here.
  scenarioTable = matrix(1, SzenNum < 1 ? 1 : SzenNum, 0, 15);
  for (int i = 1; i <= SzenNum; ++i) {
    for (int c = 1; c <= 14; ++c) {
      float v = 0.0f;
      // Line breaks count as white space for fscanf. A row with only 13 numbers therefore takes
      // its last value from the start of the next line, and the rest of that line is then dropped.
      if (std::fscanf(f, "%f", &v) != 1) {
        console() << "\nerror! scenario-data row " << i << ", column " << c << " in " << objectName
                  << ": read error!";
        throwCode(kErrScenarioTable);
      }
      // The check sees the number as it stands in the file, before any conversion from percent, so
      // the message matches what the user wrote.
      RequireValueIn("scenario-data row " + std::to_string(i) + ", column " + std::to_string(c), v,
                     declared("scenario-data").bounds);
      // Method 3 gives the monthly values in percent.
      if (SzenMeth == 3 && c >= 3) v = v / 100.0f + 1.0f;
      // With SzenMeth 3 the columns 3 to 14 hold factors: 10 in the file is stored as 1.1 and -20
      // as 0.8. Columns 1 and 2 are stored as read.
      scenarioTable[i][c] = v;
    }
    // Numbers beyond the fourteenth, or a remark after them, are discarded here.
    readLinePiece(f, lineBuffer);
  }
}

// Describes in one line how the variable was interpolated and from which files. It relies on the
// members ReadControlSection fills, but copes with empty lists, so it also gives a text before the
// section is read.
std::string meteointerpol::statisticsTitle() const {
  const char* name = objectName.c_str();
  // Because one branch is a temporary, the expression yields a string of its own, whose life the
  // reference extends to the end of the method; the pointer taken from it on the next line stays
  // valid that long.
  const std::string& zoneFile = gridPool != nullptr ? (*gridPool)[1].fileName : std::string();
  const char* zones = zoneFile.c_str();
  const char* path = controlFilePath.c_str();
  const char* station = stationFileNames.empty() ? "" : stationFileNames[0].c_str();
  const int columns = additionalColumns.empty() ? 0 : additionalColumns[0];
  // With a single station file the second name and column count repeat the first, so the texts for
  // methods 6 and 8 have something to print in any case.
  const char* station2 = stationFileNames.size() > 1 ? stationFileNames[1].c_str() : station;
  const int columns2 = additionalColumns.size() > 1 ? additionalColumns[1] : columns;
  // The title shows the distance as it stands in the section.
  const double distance = searchRadiusAsRead(maxDistance, idwWeight);
  switch (interpolationMethod) {
    case 1:
      return formatText(
          "%s interpolated with idw from %s, zones from %s, weighting = %4.1f,  maxentf = %8.0f, control "
          "file %s, additional columns: %d",
          name, station, zones, static_cast<double>(idwWeight), distance, path, columns);
    // Names the regression files instead of a station file, since those are the input of this
    // method. Each pass wraps the text so far and adds one name with a comma: two regions with
    // a.txt and b.txt end in "a.txt, b.txt,".
    case 2: {
      std::string text = formatText("%s interpolated with regression from ", name);
      for (int j = 1; j <= regionCount; ++j)
        text = formatText("%s %s,", text.c_str(), regressionFileNames[static_cast<std::size_t>(j)].c_str());
      return formatText("%s zones from %s, control file: %s", text.c_str(), zones, path);
    }
    case 3:
      return formatText(
          "%s interpolated with idh+regression from %s, zones from %s,weighting = %4.1f, fraction "
          "distance: = %4.1f max distance = %8.0f, control file %s, additional columns: %d",
          name, station, zones, static_cast<double>(idwWeight), static_cast<double>(idwFraction), distance,
          path, columns);
    case 4:
      return formatText(
          "%s interpolated with Thiessen from %s, zones from %s, control file %s, additional columns: %d",
          name, station, zones, path, columns);
    case 5:
      return formatText(
          "%s interpolated with bilinear interpolation from %s, zones from %s, control file %s, additional "
          "columns: %d",
          name, station, zones, path, columns);
    // Methods 6 and 8 are the two that print both files, each followed by its own count of
    // additional columns; the argument order has to follow the placeholders exactly.
    case 6:
      return formatText(
          "%s interpolated with bilinear interpolation of gradients (%s, add. col.: %d) and residuals (%s, "
          "add. col.: %d), linearly combined, zones from %s, control file %s",
          name, station, columns, station2, columns2, zones, path);
    case 7:
      return formatText(
          "%s interpolated with bicubic spline interpolation (%s, add. col.: %d), zones from %s, control "
          "file %s",
          name, station, columns, zones, path);
    case 8:
      return formatText(
          "%s interpolated with bicubic spline interpolation of gradients (%s, add. col.: %d) and "
          "residuals (%s, add. col.: %d), linearly combined, zones from %s, control file %s",
          name, station, columns, station2, columns2, zones, path);
    // Covers method 9 and any number without a case above.
    default:
      return formatText(
          "%s read in from grids containing already interpolated data (%s, add. col.: %d) zones from %s, "
          "control file %s",
          name, station, columns, zones, path);
  }
}

}  // namespace tarnu
