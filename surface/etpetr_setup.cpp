// Evapotranspiration module: the section, its checks, the input grids, the
// grids and statistics it registers, the lake settings, flushing and release.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>

#include "control/multilayer_landuse.h"
#include "framework/build_info.h"
#include "framework/errors.h"
#include "framework/gridpool.h"
#include "surface/etpetr.h"
#include "surface/surface_inputs.h"

namespace tarnu {

namespace {

const char* const kErrorFrame = "\n\n---------------------- error in evapotranspiration model ------------------- \n";
const char* const kErrorFrameEnd = "\n\n-----------------------------------------------------------------------\n\n";
const char* const kInputFrame = "-------------------------------------------------------------------\n";

// Only registerGridsAndStatistics uses the tag. It appends it to the names of the potential
// transpiration statistics, so their output tells which method produced the numbers.
const char* methodTag(int method) {
  switch (method) {
    case 1: return "(Penman/Monteith)_";
    case 2: return "(HAMON)_";
    case 3: return "(WENDLING)_";
    case 4: return "(HAUDE)_";
    default: return "(unknown_method)_";
  }
}



// Index 0 repeats December and 13 January, so a month's neighbours need no wrap.
void wrapMonths(MonthlyValues& v) {
  // Both ends are copies, so this has to run after the twelve months are filled, and again after
  // any later change to January or December.
  v[0] = v[12];
  v[13] = v[1];
}

}  // namespace

// The number follows the base without a separator: "landuse" and layer 1 give "landuse1". Index 0
// gets its digit too, as in "pot_transpiration0". The input grids are looked up by the same rule,
// so changing it would break those lookups as well as the registered names.
std::string layerGridName(const std::string& base, int layer) {
  char number[16];
  std::snprintf(number, sizeof number, "%d", layer);
  return base + number;
}

// Derives a layer's file name from the one name in the control file, putting the mark before the
// extension. "etp.grd" with layer 2 becomes "etp_Layer_2.grd". In "../out/etp" the last dot
// (position 1) lies before the last slash (position 6), so the mark goes to the end:
// "../out/etp_Layer_2". Layer 0 keeps the name as it was read.
std::string layerOutputName(const std::string& name, int layer) {
  if (layer == 0) return name;
  char mark[32];
  std::snprintf(mark, sizeof mark, "_Layer_%d", layer);
  // Only a dot in the file's own name marks an extension: one in a folder
  // ("../out/etp") would move the layer files into a folder that is not there.
  const std::size_t slash = name.rfind('/');
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return name + mark;
  return name.substr(0, dot) + mark + name.substr(dot);
}

// The steps depend on each other. The head tells whether the module is active, the layer count
// sizes the vectors that readSection writes into, findInputGrids needs the method from the
// section, and the registration needs the file names and write codes read there. The whole
// sequence runs inside guardConstruction, which is given the caller's error variable.
verdunstungsmodellklasse::verdunstungsmodellklasse(const ModuleContext& ctx) : teilmodellklasse(ctx) {
  statisticsRegistry = ctx.statisticsRegistry;
  statisticsCapacity = ctx.statisticsCapacity;
  guardConstruction(*ctx.err, console(), [&] {
    ReadSectionHead(options());
    // A module that is switched off leaves here with its layer vectors unsized and no grid
    // registered. The methods that run later test `active` for this reason.
    if (active == 0) return;
    console() << buildLine("etpetr");
    layerCount = landuseLayerCountOf(multilayerTable);
    // One slot more than there are layers: index 0 holds what was read from the control file and
    // the unlayered grids, and indices 1 to layerCount hold the layers. With 3 layers the vectors
    // have 4 elements.
    const auto n = static_cast<std::size_t>(layerCount) + 1;
    etpGridNames.assign(n, std::string());
    etrGridNames.assign(n, std::string());
    eipGridNames.assign(n, std::string());
    etpStatistics.resize(n);
    etrStatistics.resize(n);
    eipStatistics.resize(n);
    readSection();
    findInputGrids();
    registerGridsAndStatistics();
    // Zones are addressed from 1, so the vector has zoneCount + 1 records. Record 0 belongs to no
    // zone and is set back to a default record instead of the initial one.
    dayRecords.assign(static_cast<std::size_t>(zoneCount) + 1, kInitialDayRadiationRecord);
    dayRecords[0] = DayRadiationRecord{};
    zenithCosines.assign(static_cast<std::size_t>(sunPathCapacity(timeInterval)) + 1, 0.0f);
    // Rows count from 1, as in the grids, hence the extra element at index 0.
    firstNonFiniteColumn_.assign(static_cast<std::size_t>(nrows) + 1, 0);
    if (zoneGrid != nullptr)
      rowSums_.prepare(*zoneGrid, nodata, validColumnRange, nrows, zoneCodeIndex, maxZoneCode);
  });
}

// ---- the section ----

namespace {

// This text leads each row of the table and is also what declared() searches with, so the rows and
// the lookup have to share it.
constexpr std::string_view kSection = "[evapotranspiration]";
using P = ValuePlace;
// A swing around a value read before: at most half of 0..1 either way; the
// reader narrows it to what keeps every day within 0..1.
constexpr Bounds kSwing = Bounds::any().atLeast(-0.5).atMost(0.5);

// Lines 1 and 2 are every section's head (the active switch, the time step).
// The lines of the monthly factors and the radiation's numbers hold several
// values each; their messages name each number ("PEC of month 3", "c2").
// The output codes are named here by their grid: their messages name each
// line by its own description.
constexpr ValueDeclaration kValues[] = {
    {kSection, "Methode fuer ", "the method", "-", Bounds::any(), false, P::at(3), {},
     kOptionOfTheTable},
    // Factors scale a rate: below 0 they would turn evaporation into condensation.
    {kSection, "PEC", "the Hamon factor of each month", "-", Bounds::nonNegative(), true, P::at(4, 1, 12)},
    {kSection, "fh", "the Haude factor of each month", "mm/hPa", Bounds::nonNegative(), true, P::at(5, 1, 12)},
    {kSection, "fk - Coastfactor (WENDLING) for", "Wendling's coast factor", "-", Bounds::nonNegative(), true,
     P::at(6)},
    {kSection, "write code of the ETP grid", "the write code of the potential transpiration", "-",
     Bounds::any().wholeNumbers(), false, P::at(8), {}, kTakenWriteCode},
    {kSection, "Name of ETP-stat.file for ", "the statistics code of the potential transpiration", "-",
     Bounds::any().wholeNumbers(), false, P::at(9, 2), {}, kTakenStatisticsCode},
    {kSection, "Writegrid ETR for    ", "the write code of the real evapotranspiration", "-",
     Bounds::any().wholeNumbers(), false, P::at(11), {}, kTakenWriteCode},
    {kSection, "Name of the ETR-stat.file for ", "the statistics code of the real evapotranspiration", "-",
     Bounds::any().wholeNumbers(), false, P::at(12, 2), {}, kTakenStatisticsCode},
    {kSection, "Writegrid EVAP for    ", "the write code of the potential soil evaporation", "-",
     Bounds::any().wholeNumbers(), false, P::at(14), {}, kTakenWriteCode},
    {kSection, "Name of the evaporation_potential-stat.files for ",
     "the statistics code of the potential soil evaporation", "-", Bounds::any().wholeNumbers(), false, P::at(15, 2),
     {}, kTakenStatisticsCode},
    {kSection, "Writegrid evaporation real for    ", "the write code of the real soil evaporation", "-",
     Bounds::any().wholeNumbers(), false, P::at(17), {}, kTakenWriteCode},
    {kSection, "statistics code of the real soil evaporation", "the statistics code of the real soil evaporation",
     "-", Bounds::any().wholeNumbers(), false, P::at(18, 2), {}, kTakenStatisticsCode},
    {kSection, "Writegrid snow evaporation for    ", "the write code of the snow evaporation", "-",
     Bounds::any().wholeNumbers(), false, P::at(20), {}, kTakenWriteCode},
    {kSection, "statistics code of the snow evaporation", "the statistics code of the snow evaporation", "-",
     Bounds::any().wholeNumbers(), false, P::at(21, 2), {}, kTakenStatisticsCode},
    {kSection, "write code of the EIP grid", "the write code of the potential interception evaporation", "-",
     Bounds::any().wholeNumbers(), false, P::at(23), {}, kTakenWriteCode},
    {kSection, "Name of EIP-stat.file for ", "the statistics code of the potential interception evaporation", "-",
     Bounds::any().wholeNumbers(), false, P::at(24, 2), {}, kTakenStatisticsCode},
    {kSection, "Name of the RGEX-stat.file for ", "the statistics code of the exposure-corrected radiation", "-",
     Bounds::any().wholeNumbers(), false, P::at(25, 2), {}, kTakenStatisticsCode},
    // c0 is also held to 0.05..0.5 and the four to a sum of 1, with messages of their own (10).
    {kSection, "c", "the cubic of the relative radiation from the relative sunshine", "-", Bounds::any(), true,
     P::at(26, 1, 4)},
    {kSection, "CS", "the cubic of the relative sunshine from the relative radiation", "-", Bounds::any(), true,
     P::at(27, 1, 4)},
    {kSection, "transmissivityMean", "the day's transmissivity, its mean", "-", Bounds::share(), true, P::at(28, 1)},
    {kSection, "transmissivityAmplitude", "the day's transmissivity, its seasonal amplitude", "-", kSwing, true,
     P::at(28, 2)},
    // The amplitude falls as exp(-elevation / scale).
    {kSection, "amplitudeHeightScale", "the height scale of the daily temperature amplitude", "m",
     Bounds::positive(), true, P::at(29)},
    {kSection, "monthlyTemperatureAmplitude", "the daily temperature amplitude of each month", "K",
     Bounds::nonNegative(), true, P::at(30, 1, 12)},
    {kSection, "Amplitude_Anteil_Tag", "the share of the amplitude given to the day", "-", Bounds::share(), false,
     P::at(31, 1), {}, "checked to 0..1 with its own message (10)"},
    // The seasonal swing of the split keeps the day's and the night's share at 0 or more.
    {kSection, "dtj", "the annual swing of the day's share", "-", kSwing, true, P::at(31, 2)},
};

// Finds a row by its key, so the ranges checked while reading are those the table declares. A key
// is passed with the row's exact text, including a trailing space as in "Methode fuer ".
const ValueDeclaration& declared(std::string_view key) { return valueOf(kValues, kSection, key); }

// A seasonal swing `v` around a value read before must stay within `most` of
// it either way (and within its declaration). Compared in float, as the
// values are kept; a refusal shows the bound as its shortest text, which a
// float beyond it always exceeds.
void requireSwingWithin(const modelobject& m, std::string_view key, float v, float most) {
  // The sign does not matter here: with `most` at 0.3, both -0.2 and 0.2 pass. The callers pass
  // the smaller of a share and its complement, which is at most 0.5 for a share within 0..1, so a
  // value that passes also lies within the declared swing.
  if (std::fabs(v) <= most) return;
  const double shown = asWritten(most);
  // The declared range is cut down to the narrower one, so the message shows the limit that
  // applies. With `most` at 0.3 that is -0.3..0.3, although the table alone would allow -0.5..0.5.
  m.RequireValueIn(std::string(key), asWritten(v), declared(key).bounds.both(Bounds::any().atLeast(-shown).atMost(shown)));
}

}  // namespace

// The table is built on the first call and kept for the program's life, so the returned reference
// stays valid. It wraps the same rows that declared() reads from.
const DeclarationTable& verdunstungsmodellklasse::declarations() {
  static const DeclarationTable table{"evapotranspiration", kValues};
  return table;
}


// Fills elements 1 to 12 from the current position of the control file, checking each value as
// soon as it is read, and leaves elements 0 and 13 to wrapMonths. The first value that is missing
// or out of range ends the reading. `methodName` appears only in the error text.
void verdunstungsmodellklasse::readMonthlyFactors(MonthlyValues& values, std::string_view key,
                                                  const char* methodName) {
  const ValueDeclaration& declaredAs = declared(key);
  const std::string parameter(declaredAs.key);
  for (int m = 1; m <= 12; ++m) {
    // The conversion fails on text that is not a number as well as at the end of the file, and
    // both lead to the same message.
    if (std::fscanf(controlFile, "%f", &values[static_cast<std::size_t>(m)]) != 1) {
      console() << kErrorFrame << "there have to be 12 (monthly) values for the " << parameter
                << "-parameter for \n" << methodName << "-evaporation in the control file." << kErrorFrameEnd;
      throwCode(kErrMonthlyFactors);
    }
    // Factors scale a rate: below 0 they would turn evaporation into condensation.
    RequireValueIn(parameter + " of month " + std::to_string(m), asWritten(values[static_cast<std::size_t>(m)]),
                   declaredAs.bounds);
  }
  // Runs only after all twelve values have been read and checked, so the two copies are never
  // taken from unread months.
  wrapMonths(values);
}

// The table is built once and shared. The constructor hands it to ReadSectionHead, and readSection
// looks up the "method" entry in it by name, so that name must stay the same in both places.
const OptionTable& verdunstungsmodellklasse::options() {
  static const OptionTable table = {
      activeSwitch("evapotranspiration", "off: nothing evaporates",
                   "the canopy and the soils take their potential rates from it: no basin sets up without it"),
      {"evapotranspiration", "[evapotranspiration]", "method",
       {{"1", "Penman-Monteith"}, {"2", "Hamon"}, {"3", "Wendling"}, {"4", "Haude"}},
       OptionDeclaration::Refusal::Taken, nullptr, "",
       "any other value is named \"(unknown_method)\" and needs radiation or sunshine"},
  };
  return table;
}

// The control file is read strictly forward, so the order of the calls is the order of the lines:
// swapping two reads or leaving one out shifts everything after it. First come the described
// lines, then lines of bare numbers, then checkSettings for the rules that tie several values
// together, and last the file is closed.
void verdunstungsmodellklasse::readSection() {
  std::FILE* f = controlFile;
  // The file name and the code of one line go into the same record. For layered quantities only
  // record 0 is read, and registerGridsAndStatistics copies it to the layers.
  auto readStatisticsLine = [&](ModuleStatistic& s, const char* description) {
    ReadWordAndCode(f, s.fileName, s.statcode, description);
  };
  ReadOption(f, optionOf(options(), "method"), &method, std::string(declared("Methode fuer ").key));
  // Only method 1 works with several vegetation layers or with steps shorter than a day. The test
  // covers every value above 1, and it stands here so that an impossible combination stops before
  // the rest of the section is read.
  if (method > 1) {
    if (layerCount > 1) {
      console() << kErrorFrame
                << "\nModelling evapotranspiration after HAMON, WENDLING or HAUDE is only possible\nfor unlayered "
                   "Vegetation. Actual parameters: method: "
                << method << ", number of layers: " << layerCount << kErrorFrameEnd;
      throwCode(kErrEvaporationMethod);
    }
    // The interval is in minutes and 1440 is one day. A step of 720 is refused here, while 1440
    // itself passes.
    if (timeInterval < 1440.0f) {
      console() << kErrorFrame
                << "\nModelling evapotranspiration after HAMON, WENDLING or HAUDE is only possible\nfor daily time "
                   "steps or larger. The actual time step is less than 1440 min.\nactual parameters: method: "
                << method << ", timestep: " << timeInterval << " minutes" << kErrorFrameEnd;
      throwCode(kErrEvaporationMethod);
    }
  }
  // These factor lines are read and checked whatever the method is, because they have fixed places
  // in the section. A run with method 1 still needs valid values for HAMON, HAUDE and WENDLING.
  readMonthlyFactors(PEC, "PEC", "HAMON");
  readMonthlyFactors(fh, "fh", "HAUDE");
  ReadValue(f, "%f", &fk, declared("fk - Coastfactor (WENDLING) for"));
  // Element 0 receives the name as written. The names of the layers are derived from it during
  // registration, and one write code serves all layers of a quantity.
  ReadWordValue(f, etpGridNames[0], "Name of the ETP-Grids for ");
  ReadValue(f, "%d", &etpWriteCode, "Writegrid ETP for ");
  readStatisticsLine(etpStatistics[0], "Name of ETP-stat.file for ");
  ReadWordValue(f, etrGridNames[0], "Name of the ETR-Grids for ");
  ReadValue(f, "%d", &etrWriteCode, "Writegrid ETR for    ");
  readStatisticsLine(etrStatistics[0], "Name of the ETR-stat.file for ");
  ReadWordValue(f, evapGridName, "Name of the evaporation_potential-grid for ");
  ReadValue(f, "%d", &evapWriteCode, "Writegrid EVAP for    ");
  readStatisticsLine(evapStatistic, "Name of the evaporation_potential-stat.files for ");
  ReadWordValue(f, realEvapGridName, "Name of the evaporation_real grid for ");
  ReadValue(f, "%d", &realEvapWriteCode, "Writegrid evaporation real for    ");
  readStatisticsLine(realEvapStatistic, "Name of the evaporation_real-stat.files for ");
  ReadWordValue(f, snowEvapGridName, "Name of the snow evaporation grid for ");
  ReadValue(f, "%d", &snowEvapWriteCode, "Writegrid snow evaporation for    ");
  readStatisticsLine(snowEvapStatistic, "Name of the evaporation_real-stat.files for ");
  ReadWordValue(f, eipGridNames[0], "Name of the EIP-Grids for ");
  ReadValue(f, "%d", &eipWriteCode, "Writegrid ETP for ");
  readStatisticsLine(eipStatistics[0], "Name of EIP-stat.file for ");
  readStatisticsLine(rgexStatistic, "Name of the RGEX-stat.file for ");

  // Lines without descriptions: numbers, then the rest of the line, also
  // after a number that is missing, so that the next line is read as its own.
  // A short line leaves the numbers it lacks at 0; those it holds must lie in
  // their ranges (the lines name no key: a message names each number as the
  // program's messages name it).
  auto readNumbers = [&](float* targets, int count) {
    int read = 0;
    while (read < count && std::fscanf(f, "%f", &targets[read]) == 1) ++read;
    readLinePiece(f, lineBuffer);
    // The count tells the callers which targets were filled from the file. Without it a 0 that was
    // read could not be told from a 0 that merely stayed in place.
    return read;
  };
  // The i-th number of a line declared as `key`, named `shown` ("c2"), when the line held it.
  auto requireRead = [&](int read, int i, std::string_view key, const std::string& shown, float v) {
    // Positions that were not read are left out of the check: with 2 values read, indices 2 and 3
    // are skipped. Otherwise a missing number would be judged by its initial value, and a 0 would
    // fail a range such as that of the height scale, which must be positive.
    if (i < read) RequireValueIn(shown, asWritten(v), declared(key).bounds);
  };
  const int radiationRead = readNumbers(radiationCoefficients.data(), 4);
  const int ssdRead = readNumbers(ssdCoefficients.data(), 4);
  // Both cubics have four coefficients, so one loop checks them. The names shown count from 0 (c0
  // to c3, CS[0] to CS[3]), whereas the positions declared in the table count from 1.
  for (int i = 0; i < 4; ++i) {
    const auto ii = static_cast<std::size_t>(i);
    requireRead(radiationRead, i, "c", "c" + std::to_string(i), radiationCoefficients[ii]);
    requireRead(ssdRead, i, "CS", "CS[" + std::to_string(i) + "]", ssdCoefficients[ii]);
  }
  // readNumbers fills consecutive floats, while the mean and the amplitude are separate members,
  // so the pair is read into an array first. The zeros are what the members get if the line lacks
  // a value.
  float transmissivity2[2] = {0.0f, 0.0f};
  const int transmissivityRead = readNumbers(transmissivity2, 2);
  transmissivityMean = transmissivity2[0];
  transmissivityAmplitude = transmissivity2[1];
  // The mean has to be checked before the amplitude, whose limit is derived from it. A mean of 0.7
  // leaves min(0.7, 0.3) = 0.3, so an amplitude of 0.35 is refused although the table allows 0.5.
  // A mean outside 0..1 would make that limit negative.
  requireRead(transmissivityRead, 0, "transmissivityMean", "transmissivityMean", transmissivityMean);
  // The transmissivity of every day stays within 0..1 (a negative amplitude turns the seasons round).
  if (transmissivityRead == 2)
    requireSwingWithin(*this, "transmissivityAmplitude", transmissivityAmplitude,
                       std::min(transmissivityMean, 1.0f - transmissivityMean));
  const int scaleRead = readNumbers(&amplitudeHeightScale, 1);
  requireRead(scaleRead, 0, "amplitudeHeightScale", "amplitudeHeightScale", amplitudeHeightScale);
  // Starting at element 1 puts January to December at indices 1 to 12, so the month m is the value
  // at position m - 1 of the line, as the check below counts it.
  const int amplitudesRead = readNumbers(&monthlyTemperatureAmplitude[1], 12);
  for (int m = 1; m <= 12; ++m)
    requireRead(amplitudesRead, m - 1, "monthlyTemperatureAmplitude",
                "monthlyTemperatureAmplitude of month " + std::to_string(m),
                monthlyTemperatureAmplitude[static_cast<std::size_t>(m)]);
  // The copies at both ends are made after the range checks, as for the monthly factors.
  wrapMonths(monthlyTemperatureAmplitude);
  float split[2] = {0.0f, 0.0f};
  // Unlike the number lines before it, this one must hold both values. A missing number stops the
  // run, so 0 never stands in for a share that was not given.
  if (readNumbers(split, 2) != 2) {
    console() << "Fehler beim Lesen der Aufteilungsrate der Temperaturamplitude auf Tag/Nacht  \nbzw. des die "
                 "Jahresschwankung dieses Parameters angebenden deltawertes dtj\n";
    throwCode(kErrEvaporationSettings);
  }
  Amplitude_Anteil_Tag = split[0];
  dtj = split[1];
  // The values must all be in their members by now, because checkSettings takes no arguments and
  // also derives nightShare and ssdThreshold from them.
  checkSettings();

  // The member is cleared before the file is closed. After fclose the handle is invalid even if
  // closing failed, so the throw below must not leave it behind in `controlFile`.
  controlFile = nullptr;
  if (std::fclose(f) != 0) {
    console() << "Steuerdatei " << controlFilePath << " laesst sich nicht schliessen\n";
    throwCode(kErrClose);
  }
}

// Checks what no single range can express and stores two derived values on the way: nightShare and
// ssdThreshold. The first broken rule prints its message and throws, so the later members are set
// only if the earlier rules hold.
void verdunstungsmodellklasse::checkSettings() {
  // Written as a negated "inside" test so that a NaN is refused too: every comparison with NaN is
  // false, and the negation turns that into an error.
  if (!(Amplitude_Anteil_Tag >= 0.0f && Amplitude_Anteil_Tag <= 1.0f)) {
    console() << "\n\n---------------------------- Fehler in Steuerdatei --------------------\n\nDie Aufteilung der "
                 "Temperatur-Amplitude zwischen Tag- und Nachttemperatur\nmuss so erfolgen, dass der Anteil fuer den "
                 "Tag zwischen 0...1 liegt. \ngelesen: Amplitude_Anteil_Tag: "
              << Amplitude_Anteil_Tag
              << "\n\n-----------------------------------------------------------------------\n";
    throwCode(kErrEvaporationSettings);
  }
  // The night takes the rest of the amplitude, and the swing may not exceed the smaller of both
  // shares. With 0.6 for the day the night gets 0.4 and dtj may reach 0.4 either way. A dtj of 0.5
  // would push the night's share to -0.1.
  nightShare = 1.0f - Amplitude_Anteil_Tag;
  requireSwingWithin(*this, "dtj", dtj, std::min(Amplitude_Anteil_Tag, nightShare));
  const RadiationCubic& c = radiationCoefficients;
  // c[0] is what the cubic yields at a relative sunshine of 0, the radiation that remains without
  // any sun. Both limits themselves are accepted.
  if (c[0] < 0.05f || c[0] > 0.5f) {
    console() << "Anteil diffuser Strahlung an max. moegl. Strahlung ist mit " << c[0]
              << (c[0] < 0.05f ? " zu klein (0.05 ... 0.5)\n" : " zu gross (0.05 ... 0.5)\n");
    throwCode(kErrEvaporationSettings);
  }
  // At a relative sunshine of 1 every power is 1, so the sum is the cubic's value for a fully
  // sunny sky and has to be 1. The tolerance of 0.01 allows for rounded coefficients: 0.23 + 1.77
  // - 2.28 + 1.28 passes, while a sum of 1.02 does not.
  const float sum = c[0] + c[1] + c[2] + c[3];
  if (std::fabs(sum - 1.0f) > 0.01f) {
    console() << "die Koeffizienten fuer die Modellierung der Globalstrahlung muessen in ihrer Summe 1 ergeben\n"
              << " derzeitige Summe: " << c[0] << " + " << c[1] << " + " << c[2] << " + " << c[3] << " = " << sum
              << "\n";
    throwCode(kErrEvaporationSettings);
  }
  const RadiationCubic& cs = ssdCoefficients;
  // The result carries a status along with the value. Both failing states are dealt with below
  // before the value is used, each with its own message.
  const SsdThreshold t = ssdThresholdOf(cs);
  if (t.status == SsdThresholdStatus::NoRelation) {
    console() << "Die Koeffizienten zur SSD-Modellierung sind unsinnig!\nEs muss mindestens eine lineare Beziehung "
                 "hergestellt werden\nzwischen der relativen Strahlung und der Sonnenscheindauer\nCS[0]="
              << cs[0] << ", CS[1]=" << cs[1] << ", CS[2]=" << cs[2] << ", CS[3]=" << cs[3] << "\n\n";
    throwCode(kErrEvaporationSettings);
  }
  // The cubic gives sunshine from relative radiation, and the threshold is a zero of it between 0
  // and 1. The coefficients suggested in the message do have one: they yield about -0.019 at 0.3
  // and 0.013 at 0.4, so the sign changes in between.
  if (t.status == SsdThresholdStatus::NoRootInRange) {
    console() << "\n----------------------------!! Fehler !! -----------------------\nDie Koeffizienten zur "
                 "SSD-Modellierung sind unsinnig!\nEs wurde keine Nullstelle zwischen 0 und 1 gefunden!\nCS[0]="
              << cs[0] << ", CS[1]=" << cs[1] << ", CS[2]=" << cs[2] << ", CS[3]=" << cs[3]
              << "\n\nBesser (z.B.): CS[0]=0.072, CS[1]=-0.808, CS[2]=1.749, CS[3]=-0.239\n\n"
                 "----------------------------------------------------------------";
    throwCode(kErrEvaporationSettings);
  }
  ssdThreshold = t.value;
}

// ---- inputs ----

void verdunstungsmodellklasse::findInputGrids() {
  namespace in = surface_inputs;
  // An index of 0 or less means the grid is absent. This lookup serves the optional inputs, while
  // `require` below is for grids the chosen method cannot do without.
  auto has = [&](const char* name) { return FindGrid(name) > 0; };
  auto grid = [&](int index) { return (*gridPool)[index].grid; };
  auto require = [&](const std::string& name, const Holds& holds) { return grid(RequireGrid(name, holds)); };
  // The work is done in two passes. First the flags collect which optional inputs exist for this
  // method, and the checks stop the run if too few are there. Only then are the pointers fetched,
  // and for optional inputs only those whose flag is set.
  inputFlags = 0;
  if (method == 1) {
    if (has("air_pressure")) inputFlags |= kInputAirPressure;
    if (has("air_humidity")) inputFlags |= kInputHumidity;
    if (has("vapor_pressure")) inputFlags |= kInputVapourPressure;
  }
  // Method 4 works with the 14 o'clock grids but sets the same flags as method 1. The names are
  // therefore chosen by method once more when the pointers are fetched at the end.
  if (method == 4) {
    if (has("air_humidity_14")) inputFlags |= kInputHumidity;
    if (has("vapor_pressure_14")) inputFlags |= kInputVapourPressure;
  }
  if (method == 1 || method == 3) {
    // Net radiation takes precedence: if it exists, global radiation is not even looked up. Both
    // share one flag, so netRadiationGiven has to record which of them the flag stands for.
    if (has("net_radiation")) {
      netRadiationGiven = 1;
      inputFlags |= kInputRadiation;
    } else {
      netRadiationGiven = 0;
      if (has("global_radiation")) inputFlags |= kInputRadiation;
    }
    // Sunshine is looked up independently of the radiation, so both flags can be set at the same
    // time.
    if (has("sunshine_duration")) inputFlags |= kInputSunshine;
  }
  // Methods 2 and 4 need neither input and are exempt. No flag is set for a method outside 1 to 4,
  // so such a value ends here too.
  if ((inputFlags & (kInputSunshine | kInputRadiation)) == 0 && method != 2 && method != 4) {
    console() << kInputFrame << "Fehler!\n" << "Die Verdunstungsberechnung benoetigt mindestens eine der Datenarten\n"
              << "Sonnenscheindauer (SSD, in 1/1)  bzw.  Globalstrahlung  (RG, in Wh/m^2).\n"
              << "oder Nettostrahlung (RN, auch in Wh/m^2) (entweder RG oder RN!)\n" << kInputFrame;
    throwCode(kErrEvaporationInput);
  }
  // One of the two humidity measures is enough for methods 1 and 4. Air pressure is not part of
  // this test, so its absence does not stop method 1.
  if ((inputFlags & (kInputVapourPressure | kInputHumidity)) == 0 && (method == 1 || method == 4)) {
    console() << kInputFrame << "Fehler!\n" << "Die Verdunstungsberechnung benoetigt mindestens eine der Datenarten\n"
              << "Dampfdruck (e, in mbar) bzw. relative Luftfeuchtigkeit (RLF, in 1/1).\n"
              << "oder Nettostrahlung (RN, auch in Wh/m^2) (entweder RG oder RN!)\n" << kInputFrame;
    throwCode(kErrEvaporationInput);
  }
  // Method 4 insists on the 14 o'clock temperature. The other methods accept the corrected
  // temperature or the plain one, and the latter is named twice because the call takes three
  // names.
  temperatureGrid = method == 4 ? require("temperature_14", in::airTemperature())
                                : grid(RequireAnyOfThreeGrids("corr_temperature", "temperature", "temperature",
                                                              in::airTemperature()));
  // The vectors get their full size for every method, so an index from 0 to layerCount is valid
  // even when nothing is assigned below. Element 0 stays null, and for methods other than 1 so do
  // all the others.
  const auto n = static_cast<std::size_t>(layerCount) + 1;
  landuseGrids.assign(n, nullptr);
  leafAreaGrids.assign(n, nullptr);
  rootDepthGrids.assign(n, nullptr);
  coverGrids.assign(n, nullptr);
  canopyResistanceGrids.assign(n, nullptr);
  interceptionResistanceGrids.assign(n, nullptr);
  roughnessGrids.assign(n, nullptr);
  if (method == 1) {
    elevationGrid = require("[elevation_model]", in::elevation());
    windSpeedGrid = require("wind_speed", in::windSpeed());
    // Only a layered run needs the unnumbered "landuse" grid. The numbered ones, from "landuse1"
    // on, are required even with a single layer.
    if (layerCount > 1) multilayerLanduseGrid = require("landuse", in::landuseIndex(1));
    for (int k = 1; k <= layerCount; ++k) {
      const auto kk = static_cast<std::size_t>(k);
      const auto layer = [k](const Holds& h) { return in::vegetationLayer(k, h); };
      landuseGrids[kk] = require(layerGridName("landuse", k), in::landuseIndex(k));
      leafAreaGrids[kk] = require(layerGridName("leaf_area_index", k), layer(Holds::values().atLeast(0.0)));
      rootDepthGrids[kk] = require(layerGridName("root_depth", k), layer(Holds::values().atLeast(0.0)));
      coverGrids[kk] = require(layerGridName("vegetation_coverage_degree", k),
                               layer(Holds::values().atLeast(0.0).atMost(1.0)));
      canopyResistanceGrids[kk] =
          require(layerGridName("SurfaceCanopyResistance", k), layer(Holds::values().atLeast(0.0)));
      interceptionResistanceGrids[kk] =
          require(layerGridName("SurfaceIntercepResistance", k), layer(Holds::values().atLeast(0.0)));
      // The aerodynamic resistance takes the logarithm of the reference height over it.
      roughnessGrids[kk] = require(layerGridName("RoughnessLength", k), layer(Holds::values().above(0.0)));
    }
    // The soil has one surface whatever the number of layers, so this grid stands outside the loop
    // and its name carries no number.
    soilEvaporationResistanceGrid = require("SurfaceEvaporationResistance", Holds::values().atLeast(0.0));
  }
  // Needed by methods 1 and 3 whichever radiation grid was found, net radiation included.
  if (method == 1 || method == 3) albedoGrid = require("albedo", in::albedo());
  // The night starts out with the same grid as the day, so the pointer is valid for every method
  // and time step. It is replaced below only when a step is long enough to need a separate night.
  nightTemperatureGrid = temperatureGrid;
  // 720 minutes is half a day. A step of 1440 needs its own night temperature, while one of
  // exactly 720 still uses the common grid.
  if (timeInterval > 720.0f && method == 1) {
    const int night = gridPool != nullptr ? gridPool->indexOfNamed("temperature_night") : 0;
    if (night <= 0) {
      // No interpolator makes this grid: the pool's general advice would send the user the wrong way.
      console() << "\"temperature_night\" is made by the section [radiation_correction] whenever its time step "
                   "exceeds 720 minutes, also when that module is switched off: give that section the time step "
                   "of evapotranspiration ("
                << static_cast<long>(timeInterval) << " minutes)\n";
      throwCode(kErrGridMissing);
    }
    // The pool was searched directly, so the range this module expects of the grid has to be
    // declared separately. For the other inputs it is passed along with the lookup.
    DeclareGrid(night, in::airTemperature());
    nightTemperatureGrid = grid(night);
  }
  if ((inputFlags & kInputRadiation) != 0)
    radiationGrid = netRadiationGiven == 1 ? require("net_radiation", in::netRadiation())
                                           : require("global_radiation", in::globalRadiation());
  if ((inputFlags & kInputSunshine) != 0) sunshineGrid = require("sunshine_duration", in::relativeShare());
  if ((inputFlags & kInputVapourPressure) != 0)
    vapourPressureGrid = require(method == 4 ? "vapor_pressure_14" : "vapor_pressure", in::vapourPressure());
  if ((inputFlags & kInputHumidity) != 0)
    humidityGrid = require(method == 4 ? "air_humidity_14" : "air_humidity", in::relativeShare());
  if ((inputFlags & kInputAirPressure) != 0) airPressureGrid = require("air_pressure", in::airPressure());
}

// ---- registered grids and statistics ----

void verdunstungsmodellklasse::initialiseOwnGrid(FloatMatrix& grid, float inside) const {
  // Allocates the matrix and fills rows and columns from 1. Cells without a zone get no-data and
  // all others `inside`. If there is no zone grid, the whole area counts as inside.
  grid = FloatMatrix::allocate(console(), nrows, ncols, "row too long for evapotranspiration\n");
  for (int i = 1; i <= nrows; ++i)
    for (int j = 1; j <= ncols; ++j)
      grid[i][j] = (zoneGrid != nullptr && (*zoneGrid)[i][j] == nodata) ? nodata : inside;
}

// Creates the module's output grids, enters them in the pool and sets up their statistics. The
// layer vectors are sized once, before the first registration, because the addresses of their
// elements are handed to the pool: a later resize could move the elements and leave those
// addresses dangling.
void verdunstungsmodellklasse::registerGridsAndStatistics() {
  const auto n = static_cast<std::size_t>(layerCount) + 1;
  potTranspiration.resize(n);
  realTranspiration.resize(n);
  potInterception.resize(n);
  potTranspirationEntry.assign(n, 0);
  realTranspirationEntry.assign(n, 0);
  potInterceptionEntry.assign(n, 0);
  // A layer grid without a free entry names the pool's size, as the pool's own refusal does not.
  auto registerLayerGrid = [&](FloatMatrix& grid, const std::string& fileName, const std::string& name, int code) {
    // Tested before the matrix is allocated, so no memory is taken for a grid that could not be
    // entered.
    if (gridPool->firstFreeEntry() == 0) {
      console() << "kein freies Grid mehr, gridmaxanzahl hoeher als " << kGridPoolFullIndex << " setzen!\n";
      throwCode(kErrPoolFull);
    }
    initialiseOwnGrid(grid, 0.0f);
    return RegisterGridInNextFreeEntry(fileName, &grid, nullptr, 0, name, code);
  };
  const std::string tag = methodTag(method);
  for (int k = 0; k <= layerCount; ++k) {
    const auto kk = static_cast<std::size_t>(k);
    // For k = 0 this gives back the name unchanged, so element 0 remains the base from which all
    // later layers are derived.
    etpGridNames[kk] = layerOutputName(etpGridNames[0], k);
    etrGridNames[kk] = layerOutputName(etrGridNames[0], k);
    eipGridNames[kk] = layerOutputName(eipGridNames[0], k);
    // Record 0 was filled from the control file. The layers take over its statistics code and get
    // the file name with their own mark.
    if (k > 0) {
      etpStatistics[kk].fileName = layerOutputName(etpStatistics[0].fileName, k);
      etpStatistics[kk].statcode = etpStatistics[0].statcode;
      etrStatistics[kk].fileName = layerOutputName(etrStatistics[0].fileName, k);
      etrStatistics[kk].statcode = etrStatistics[0].statcode;
      eipStatistics[kk].fileName = layerOutputName(eipStatistics[0].fileName, k);
      eipStatistics[kk].statcode = eipStatistics[0].statcode;
    }
    potTranspirationEntry[kk] = registerLayerGrid(potTranspiration[kk], etpGridNames[kk],
                                                  layerGridName("pot_transpiration", k), etpWriteCode);
    // Only this quantity carries the method in its title: with HAMON, layer 1 is titled
    // "pot_transpiration1(HAMON)_".
    MakeStatistic(etpStatistics[kk], statisticsRegistry, statisticsCapacity, 5, layerGridName("pot_transpiration", k) + tag, objectName);
    realTranspirationEntry[kk] = registerLayerGrid(realTranspiration[kk], etrGridNames[kk],
                                                   layerGridName("real_transpiration", k), etrWriteCode);
    // At index 0 the title names a sum of several evaporation terms, while the grid itself is
    // still registered as "real_transpiration0". Code that looks up the grid must use the latter
    // name.
    MakeStatistic(etrStatistics[kk], statisticsRegistry, statisticsCapacity, 5,
                  k == 0 ? std::string("total_Evapotranspiration_as_sum_of_ETR1..n_EI1..n_EVAR_and_EVRS_")
                         : layerGridName("real_transpiration", k),
                  objectName);
    potInterceptionEntry[kk] = registerLayerGrid(potInterception[kk], eipGridNames[kk],
                                                 layerGridName("potential_InterceptionEvap", k), eipWriteCode);
    MakeStatistic(eipStatistics[kk], statisticsRegistry, statisticsCapacity, 5, layerGridName("potential_InterceptionEvap", k), objectName);
  }
  // For quantities that exist once rather than per layer. A full pool is left to the registration
  // call here, without the message that names the pool's size.
  auto registerSingle = [&](FloatMatrix& grid, float inside, const std::string& fileName, const char* name,
                            int code) {
    initialiseOwnGrid(grid, inside);
    return RegisterGridInNextFreeEntry(fileName, &grid, nullptr, 0, name, code);
  };
  potEvaporationEntry = registerSingle(potEvaporation, 0.0f, evapGridName, "potential_evaporation", evapWriteCode);
  realEvaporationEntry = registerSingle(realEvaporation, 0.0f, realEvapGridName, "real_evaporation", realEvapWriteCode);
  snowEvaporationEntry = registerSingle(snowEvaporation, 0.0f, snowEvapGridName, "snow_evaporation", snowEvapWriteCode);
  // This grid and SSDTemp have no lines in the control file: their names are fixed and their write
  // code is 0.
  correctedRadiationEntry =
      registerSingle(correctedRadiation, 0.0f, "correctedradiation", "AspectCorrectedGlobalRadiation", 0);
  ssdTempEntry = registerSingle(ssdTemp, nodata, "SSDTemp", "SSDTemp", 0);
  // SSDTemp holds no-data everywhere until a lit step.
  for (int i = 1; i <= nrows; ++i)
    for (int j = 1; j <= ncols; ++j) ssdTemp[i][j] = nodata;
  MakeStatistic(evapStatistic, statisticsRegistry, statisticsCapacity, 5, "potential_evaporation", "");
  MakeStatistic(realEvapStatistic, statisticsRegistry, statisticsCapacity, 5, "real_evaporation", "");
  MakeStatistic(snowEvapStatistic, statisticsRegistry, statisticsCapacity, 5, "snow_evaporation", "");
  MakeStatistic(rgexStatistic, statisticsRegistry, statisticsCapacity, 2, "nach_Exposition_korrigierte_Globalstrahlung_", objectName);
}

// ---- hand-overs and lakes ----

void verdunstungsmodellklasse::SetExposureCorrectionGrid(FloatMatrix* grid) {
  // Only the pointer is kept, so the matrix has to outlive its use here. A module that is switched
  // off ignores the hand-over, as it does for the snow storage below.
  if (active) exposureCorrection = grid;
}

void verdunstungsmodellklasse::SetSolidSnowStorageGrid(FloatMatrix* grid) {
  if (active) solidSnowStorage = grid;
}

// Copies the lake settings this module needs and fetches the two grids that isOpenWater reads. The
// lake codes and the ponding grid must be in the pool by the time of this call.
void verdunstungsmodellklasse::ReadLakeParameters(const std::string& sectionName) {
  LakeSectionRequest request;
  request.lastLine = 4;
  const LakeSettings s = readLakeSection(*this, sectionName, request);
  // Stored before the early return, so that an inactive lake section is recorded too. The grid
  // pointers are then not fetched.
  lakeModelActive = s.active;
  if (s.active == 0) return;
  lakeInitMethod = s.initMethod;
  Albedo_OpenWater = s.albedoOpenWater;
  z0_OpenWater = s.z0OpenWater;
  lakeCodesGrid = (*gridPool)[FindGrid("lake_codes", surface_inputs::lakeCodes())].grid;
  pondingGrid = requirePondingGrid(*this);
  // The initialisation method is an alternative between 1 and 2, and any other value stops the run
  // with the section's name in the message.
  if (lakeInitMethod != 1 && lakeInitMethod != 2) {
    console() << "\n\n=======================================\n" << "!!!! ERROR !!!! \n\n "
              << "Error in initialization method for " << sectionName << "." << "\n"
              << "Allowed values are 1 (no change of grids) or 2 (adjust DEM, SLOPE, DRAIN)." << "\n"
              << "In either case, theta_soil will be set to saturated, if the cell is marked as lake and POND is > 0."
              << "\n\n=======================================\n" << "\n";
    throwCode(kErrLakeInitMethod);
  }
}

// A cell counts as open water only if it has a lake code and water is standing on it, so a lake
// cell whose ponding is 0 is treated as land. The pointers are tested first because they are
// missing when no lake section is active.
bool verdunstungsmodellklasse::isOpenWater(int r, int c) const {
  return lakeCodesGrid != nullptr && pondingGrid != nullptr && (*lakeCodesGrid)[r][c] > 0.0f &&
         (*pondingGrid)[r][c] > 0.0f;
}

// ---- flush and release ----

void verdunstungsmodellklasse::FlushBuffers() {
  if (active == 0) return;
  // The size test keeps the loop inside the vectors if they are shorter than the layer count
  // suggests. The three vectors are resized together, so testing one is enough.
  for (int k = 0; k <= layerCount && static_cast<std::size_t>(k) < etpStatistics.size(); ++k) {
    const auto kk = static_cast<std::size_t>(k);
    etpStatistics[kk].flush();
    eipStatistics[kk].flush();
    etrStatistics[kk].flush();
  }
  // The list holds addresses so that the members themselves are flushed and not copies of them.
  for (ModuleStatistic* s : {&rgexStatistic, &realEvapStatistic, &evapStatistic, &snowEvapStatistic}) s->flush();
}

// Releases the statistics first, then the grids, and leaves the base class to the end. An inactive
// module has nothing of its own to give back, but the base class part runs for it as well.
void verdunstungsmodellklasse::ReleaseMemory() {
  if (active != 0) {
    dayRecords.clear();
    zenithCosines.clear();
    for (auto* v : {&etpStatistics, &etrStatistics, &eipStatistics})
      for (ModuleStatistic& s : *v) s.release();
    for (ModuleStatistic* s : {&evapStatistic, &realEvapStatistic, &snowEvapStatistic, &rgexStatistic}) s->release();
    // The pool entry is given up before the matrix is freed, so the pool does not refer to freed
    // memory in between. Setting the entry to 0 marks the grid as unregistered, and a second call
    // then skips ReleaseGrid.
    auto release = [&](FloatMatrix& grid, int& entry) {
      if (entry > 0) ReleaseGrid(entry);
      entry = 0;
      FreeMatrix(grid);
    };
    // The loop runs over the vector's own size instead of layerCount, so it does nothing if the
    // registration was never reached.
    for (std::size_t k = 0; k < potTranspiration.size(); ++k) {
      release(potTranspiration[k], potTranspirationEntry[k]);
      release(realTranspiration[k], realTranspirationEntry[k]);
      release(potInterception[k], potInterceptionEntry[k]);
    }
    release(potEvaporation, potEvaporationEntry);
    release(realEvaporation, realEvaporationEntry);
    release(snowEvaporation, snowEvaporationEntry);
    release(correctedRadiation, correctedRadiationEntry);
    release(ssdTemp, ssdTempEntry);
  }
  modelobject::ReleaseMemory();
}

// Passes all arguments on to the base class unchanged, as this module adds no tracer setup of its
// own.
void verdunstungsmodellklasse::InitTracers(int& err, int count, const TracerInfo* table,
                                           StatisticsRegistry* registry, int capacity) {
  teilmodellklasse::InitTracers(err, count, table, registry, capacity);
}

}  // namespace tarnu
