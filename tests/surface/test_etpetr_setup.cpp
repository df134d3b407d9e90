// Construction of the evapotranspiration module on the small basin: the
// section and its checks, the input grids, the grids and statistics it
// registers, the pool running full, the lake settings, flushing and release.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "framework/errors.h"
#include "framework/zonalstatistic.h"
#include "surface/etpetr_fixture.h"

namespace tarnu {
namespace {

using test::EvaporationBasin;
using test::EvaporationSection;
using test::readFile;
using test::thrownCode;
using test::writeFile;

// Checks how the evapotranspiration module is constructed and torn down. A typical test edits an
// EvaporationSection, lets build() write it to a control file and construct the module, then
// compares the error code, the end of the printed text, the module's fields and the grid pool with
// values typed out in a table of cases. The cases of one test share the fixture's pool and output
// stream, so loops that check messages empty the stream first, and those that hide or add grids
// undo it before the next case. The constructor reports through err and still yields an object,
// whereas ReadLakeParameters() throws its code, which thrownCode() catches.
bool endsWith(const std::string& text, const std::string& tail) {
  // The length is compared first: for a text shorter than its tail the unsigned difference would
  // wrap round, and compare() would throw for a start beyond the end.
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Splits at each line feed and drops the feed itself. A last piece without a feed still counts,
// but an empty one does not: "a\nb\n" and "a\nb" both give two lines, while "a\n\n" gives "a" and
// an empty line. The row counts in the statistics tests rest on this.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (char ch : text) {
    if (ch == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += ch;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// The texts the module prints, typed out here so that a changed byte shows.
const std::string kModelFrame = "\n\n---------------------- error in evapotranspiration model ------------------- \n";
const std::string kModelFrameEnd = "\n\n-----------------------------------------------------------------------\n\n";
const std::string kInputFrame = "-------------------------------------------------------------------\n";

// Expected when a method for unlayered vegetation meets more than one layer. Both numbers are
// printed as plain integers, so method 3 with two layers ends in "method: 3, number of layers: 2"
// before the closing frame.
std::string layersMessage(int method, int layers) {
  return kModelFrame +
         "\nModelling evapotranspiration after HAMON, WENDLING or HAUDE is only possible\nfor unlayered Vegetation. "
         "Actual parameters: method: " +
         std::to_string(method) + ", number of layers: " + std::to_string(layers) + kModelFrameEnd;
}

// The minutes come in as text, exactly as the case writes them into the section, and the module
// has to print them back in the same form: "60" gives "timestep: 60 minutes".
std::string shortStepMessage(int method, const std::string& minutes) {
  return kModelFrame +
         "\nModelling evapotranspiration after HAMON, WENDLING or HAUDE is only possible\nfor daily time steps or "
         "larger. The actual time step is less than 1440 min.\nactual parameters: method: " +
         std::to_string(method) + ", timestep: " + minutes + " minutes" + kModelFrameEnd;
}

// One text serves two lines of the section: PEC is paired with HAMON and fh with HAUDE, so the
// message tells which of the two lines ran short.
std::string monthlyMessage(const std::string& parameter, const std::string& method) {
  return kModelFrame + "there have to be 12 (monthly) values for the " + parameter + "-parameter for \n" + method +
         "-evaporation in the control file." + kModelFrameEnd;
}

// No blank is added between the description and the section name, nor before "not found". A
// description therefore brings its own blank if the module prints one: "Methode fuer " gives
// "Methode fuer evapotranspirationnot found!", while the fk text ends in "for" and runs straight
// into the name.
std::string controlFileError(const std::string& description) {
  return "error in control file, " + description + "evapotranspirationnot found!\n";
}

// The radiation and the humidity fault share this frame and differ in the fourth line alone. The
// line on net radiation follows in both, so it is no sign of which check has stopped the run; the
// fourth line is.
std::string inputMessage(const std::string& fourthLine) {
  return kInputFrame + "Fehler!\n" + "Die Verdunstungsberechnung benoetigt mindestens eine der Datenarten\n" +
         fourthLine + "oder Nettostrahlung (RN, auch in Wh/m^2) (entweder RG oder RN!)\n" + kInputFrame;
}
// Both variants end in their own line feed, because inputMessage() puts the next line directly
// behind them.
const std::string kRadiationLine = "Sonnenscheindauer (SSD, in 1/1)  bzw.  Globalstrahlung  (RG, in Wh/m^2).\n";
const std::string kHumidityLine = "Dampfdruck (e, in mbar) bzw. relative Luftfeuchtigkeit (RLF, in 1/1).\n";

// The name appears twice and is the internal name in the pool, with brackets where it has them, as
// in "[elevation_model]".
std::string missingGridMessage(const std::string& name) {
  return "\n---------------- !!! ERROR !!!  --------------------------\n" + name +
         " not found in memory,\nThese data are needed within evapotranspiration \nif they are interpolated data, "
         "please specify an interpolator for\n" +
         name +
         " in the control file or read it in as a standardfile,\n"
         "-----------------------------------------------------------\n\n";
}

// The coefficients are passed in as the module prints them, with shortest number forms: 0.5 stays
// "0.5" and 0.0 becomes "0". The text ends with the dashes and no line feed, so endsWith() would
// fail if one followed.
std::string ssdNoRootMessage(const std::string& cs) {
  return "\n----------------------------!! Fehler !! -----------------------\nDie Koeffizienten zur SSD-Modellierung "
         "sind unsinnig!\nEs wurde keine Nullstelle zwischen 0 und 1 gefunden!\n" +
         cs +
         "\n\nBesser (z.B.): CS[0]=0.072, CS[1]=-0.808, CS[2]=1.749, CS[3]=-0.239\n\n"
         "----------------------------------------------------------------";
}

// Opens and closes the lake messages; after the closing one the messages add one more line feed.
const std::string kLakeFrame = "\n\n=======================================\n";

// Write codes 1..6 in the order of the grids in the section, so each can be told apart.
void giveDistinctWriteCodes(EvaporationSection& s) {
  // The list puts eip third: etp gets 1, etr 2, eip 3, evap 4, evr 5 and evs 6. sectionText()
  // writes the eip lines after those of evs, so a reader that mixed up the blocks would show a
  // wrong number in its fields.
  int code = 1;
  for (std::string* line : {&s.etpCode, &s.etrCode, &s.eipCode, &s.evapCode, &s.realEvapCode, &s.snowEvapCode})
    *line = std::to_string(code++);
}

// Statistics code 1001 (a row every step) for every statistics file of the section.
void writeEveryStatistic(EvaporationSection& s) {
  // Keeps the text up to the first blank and replaces the code behind it: "etp.sta 0" becomes
  // "etp.sta 1001". A line without a blank is kept whole and gets the code appended, since
  // substr() up to npos takes everything.
  for (std::string* line : {&s.etpStat, &s.etrStat, &s.evapStat, &s.realEvapStat, &s.snowEvapStat, &s.eipStat,
                            &s.rgexStat})
    *line = line->substr(0, line->find(' ')) + " 1001";
}

// A fixture whose pool grids can be hidden from the module and shown again.
class EvaporationSetup : public EvaporationBasin {
protected:
  // Only the name changes. The grid stays in its entry, so pointers to it remain valid and the
  // first free entry does not move, which tests that compare entry numbers rely on. Index 0 stands
  // for "not found", hence the check for more than 0. A failed ASSERT leaves this helper but not
  // the test that called it.
  void hide(const std::string& name) {
    const int i = pool.indexOfNamed(name);
    ASSERT_GT(i, 0) << name;
    pool[i].internalName = "hidden " + name;
  }
  // Undoes hide() for the same name. The tables keep the names they add apart from those they
  // hide, so an added grid that was hidden at the end of a case is not brought back by a later
  // one.
  void show(const std::string& name) {
    const int i = pool.indexOfNamed("hidden " + name);
    ASSERT_GT(i, 0) << name;
    pool[i].internalName = name;
  }
  void resetOutput() {
    // str("") empties the text and clear() resets the state flags; both are needed for a fresh
    // start. Without it a message from an earlier case could satisfy a search in this one.
    out.str("");
    out.clear();
  }
  // Returns the address held by the pool, or nullptr when the name is absent. Comparing it with a
  // field of the module shows that the module uses that very grid, which a comparison of cell
  // values could not show as many grids hold equal numbers.
  const FloatMatrix* pooled(const std::string& name) const {
    const int i = pool.indexOf(name);
    return i > 0 ? pool[i].grid : nullptr;
  }
};

// ---- the section ----

TEST_F(EvaporationSetup, Section_ValuesLandInTheirFields) {
  EvaporationSection s;
  // The numbers-only lines may run over line ends.
  s.pec = "0.1 0.2 0.3 0.4 0.5 0.6\n0.7 0.8 0.9 1.0 1.1 1.2";
  s.amplitudes = "6 7 8 9 10 11\n12 11 10 9 8 7.5";
  // Six different codes make the check of the write codes meaningful: with the default of 0
  // everywhere, two swapped fields would look right.
  giveDistinctWriteCodes(s);
  // The first number is the day share and the second is dtj. The night share is derived as the
  // rest to 1, here 1 - 0.3 = 0.7.
  s.split = "0.3 0.1";
  auto m = buildOk(s);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->method, 1);
  EXPECT_EQ(m->layerCount, 1);
  // Months are numbered 1 to 12, and the arrays have an entry on either side, so code that looks
  // at the month before or after needs no wrap of its own: entry 0 repeats December and entry 13
  // repeats January.
  EXPECT_FLOAT_EQ(m->PEC[1], 0.1f);
  EXPECT_FLOAT_EQ(m->PEC[12], 1.2f);
  EXPECT_FLOAT_EQ(m->PEC[0], 1.2f);   // December before January
  EXPECT_FLOAT_EQ(m->PEC[13], 0.1f);  // January after December
  EXPECT_FLOAT_EQ(m->fh[1], 0.21f);
  EXPECT_FLOAT_EQ(m->fh[0], 0.32f);
  EXPECT_FLOAT_EQ(m->fh[13], 0.21f);
  EXPECT_FLOAT_EQ(m->fk, 0.5f);
  // The last amplitude was set to 7.5 so that December differs from November and from the default;
  // entry 0 must follow it, and entry 13 must follow January's 6.
  EXPECT_FLOAT_EQ(m->monthlyTemperatureAmplitude[12], 7.5f);
  EXPECT_FLOAT_EQ(m->monthlyTemperatureAmplitude[0], 7.5f);
  EXPECT_FLOAT_EQ(m->monthlyTemperatureAmplitude[13], 6.0f);
  EXPECT_FLOAT_EQ(m->radiationCoefficients[0], 0.23f);
  EXPECT_FLOAT_EQ(m->radiationCoefficients[2], 0.33f);
  EXPECT_FLOAT_EQ(m->ssdCoefficients[1], -0.808f);
  EXPECT_FLOAT_EQ(m->transmissivityMean, 0.70f);
  EXPECT_FLOAT_EQ(m->transmissivityAmplitude, 0.05f);
  EXPECT_FLOAT_EQ(m->amplitudeHeightScale, 5000.0f);
  EXPECT_FLOAT_EQ(m->Amplitude_Anteil_Tag, 0.3f);
  EXPECT_FLOAT_EQ(m->nightShare, 0.7f);
  EXPECT_FLOAT_EQ(m->dtj, 0.1f);
  // Layer 0 keeps the plain name from the control file; the layer mark is added from layer 1 on.
  EXPECT_EQ(m->etpGridNames[0], dir.file("etp.grd"));
  EXPECT_EQ(m->etrGridNames[0], dir.file("etr.grd"));
  EXPECT_EQ(m->eipGridNames[0], dir.file("eip.grd"));
  EXPECT_EQ(m->evapGridName, dir.file("evap.grd"));
  EXPECT_EQ(m->realEvapGridName, dir.file("evr.grd"));
  EXPECT_EQ(m->snowEvapGridName, dir.file("evs.grd"));
  EXPECT_EQ(m->etpWriteCode, 1);
  EXPECT_EQ(m->etrWriteCode, 2);
  EXPECT_EQ(m->eipWriteCode, 3);
  EXPECT_EQ(m->evapWriteCode, 4);
  EXPECT_EQ(m->realEvapWriteCode, 5);
  EXPECT_EQ(m->snowEvapWriteCode, 6);
  EXPECT_EQ(m->etpStatistics[0].fileName, dir.file("etp.sta"));
  EXPECT_EQ(m->rgexStatistic.fileName, dir.file("rgex.sta"));
  // The section has been read to its end and the file closed.
  EXPECT_EQ(m->controlFile, nullptr);
  EXPECT_NE(out.str().find("file etpetr, compiled at "), std::string::npos) << out.str();
}

// The coefficient lines need not be complete: what is missing stays 0, and
// the line's rest is passed over, so the lines below are read as they stand.
TEST_F(EvaporationSetup, Section_ShortCoefficientLines_LeaveTheLinesBelowIntact) {
  EvaporationSection s;
  s.radiation = "0.23 0.44 0.33";  // the line reads "0.23 0.44 0.33 c0..c3"
  // The line then reads "0.7 tau": the second value meets a word and stays 0.
  s.transmissivity = "0.7";
  // The line then holds only its description, so not even the first value can be read.
  s.heightScale = "";
  auto m = buildOk(s);
  ASSERT_TRUE(m);
  EXPECT_FLOAT_EQ(m->radiationCoefficients[2], 0.33f);
  EXPECT_EQ(m->radiationCoefficients[3], 0.0f);
  // The last of the four values on the line after the short one. Had the reader taken "c0..c3" or
  // the line end wrongly, the sunshine coefficients would be shifted or missing here.
  EXPECT_FLOAT_EQ(m->ssdCoefficients[3], -0.239f);
  // With the cubic, the threshold is where its slope -0.808 + 3.498x - 0.717x^2 is zero: x =
  // (3.498 - 3.1494) / 1.434 = 0.2431. All four coefficients must have arrived for this number to
  // come out, as it depends on three of them and the kind of curve on the last.
  EXPECT_NEAR(m->ssdThreshold, 0.2431f, 5e-5);
  EXPECT_FLOAT_EQ(m->transmissivityMean, 0.7f);
  EXPECT_EQ(m->transmissivityAmplitude, 0.0f);
  EXPECT_EQ(m->amplitudeHeightScale, 0.0f);
  EXPECT_FLOAT_EQ(m->monthlyTemperatureAmplitude[1], 6.0f);
  EXPECT_FLOAT_EQ(m->Amplitude_Anteil_Tag, 0.5f);
}

TEST_F(EvaporationSetup, Section_SettingsThatPass_AreTaken) {
  struct Case {
    const char* what;
    std::function<void(EvaporationSection&)> edit;
    float ssdThreshold;
  };
  // The threshold depends on the degree of the curve: the cubic gives its turning point, 0.2431,
  // while the line and the parabola give a root between 0 and 1. For the line -0.1 + 0.5x = 0
  // gives 0.2; for the parabola x = (2.25 - 1.75) / 2 = 0.25, and the other root, 2, is out of
  // range. The two cases at the bounds of c0 change the second coefficient too, so the sum stays
  // 1: 0.05 + 0.62 + 0.33 and 0.5 + 0.17 + 0.33.
  const std::vector<Case> cases = {
      {"the cubic's smaller turning point: the larger, 4.636, lies beyond 1", [](EvaporationSection&) {}, 0.2431f},
      {"c0 at its lower bound", [](EvaporationSection& s) { s.radiation = "0.05 0.62 0.33 0.0"; }, 0.2431f},
      {"c0 at its upper bound", [](EvaporationSection& s) { s.radiation = "0.5 0.17 0.33 0.0"; }, 0.2431f},
      {"a coefficient sum 0.009 off 1", [](EvaporationSection& s) { s.radiation = "0.23 0.44 0.33 0.009"; },
       0.2431f},
      {"a straight line through 0.2", [](EvaporationSection& s) { s.ssd = "-0.1 0.5 0 0"; }, 0.2f},
      {"a parabola with roots 0.25 and 2", [](EvaporationSection& s) { s.ssd = "0.5 -2.25 1 0"; }, 0.25f},
      {"Hamon, one layer, daily steps",
       [](EvaporationSection& s) {
         // The method and the step change together, because at the default of 60 minutes Hamon is
         // refused.
         s.method = "2";
         s.minutes = "1440";
       },
       0.2431f},
      {"the whole amplitude to the day", [](EvaporationSection& s) { s.split = "1 0"; }, 0.2431f},
      {"the whole amplitude to the night", [](EvaporationSection& s) { s.split = "0 0"; }, 0.2431f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    resetOutput();
    EvaporationSection s;
    c.edit(s);
    // Starts at a value no case expects, so a 0 must have been written during construction and
    // cannot be left over from here.
    int err = -1;
    auto m = build(s, err);
    ASSERT_EQ(err, 0) << out.str();
    EXPECT_NEAR(m->ssdThreshold, c.ssdThreshold, 5e-5);
    // The rule at both ends: a day share of 1 leaves 0 for the night, and 0 leaves 1.
    EXPECT_FLOAT_EQ(m->nightShare, 1.0f - m->Amplitude_Anteil_Tag);
  }
}

TEST_F(EvaporationSetup, Section_Faults_StopWithTheirMessageAndCode) {
  struct Case {
    const char* what;
    std::function<void(EvaporationSection&)> edit;
    int layers;
    int code;
    std::string message;  // the last thing printed
  };
  const std::string ssdLine = "0.072 -0.808 1.749 -0.239";
  // Each case breaks one thing and keeps the rest valid, so that no other check can answer first.
  // In the two cases just outside 0.05 to 0.5, for example, the coefficients still add up to 1:
  // 0.0499 + 0.6201 + 0.33. The monthly lines are read number by number across line ends. With
  // eleven values the word behind them is met as the twelfth; with twelve values the word is left
  // over and stops the next line instead. A day share of "nan" needs a case of its own, since
  // comparisons with it are false.
  const std::vector<Case> cases = {
      {"Hamon with hourly steps",
       [](EvaporationSection& s) { s.method = "2"; }, 1, kErrEvaporationMethod, shortStepMessage(2, "60")},
      {"Haude with 720-minute steps",
       [](EvaporationSection& s) {
         // 720 is half of the 1440 minutes these methods need, so a step of half a day is refused
         // as well.
         s.method = "4";
         s.minutes = "720";
       },
       1, kErrEvaporationMethod, shortStepMessage(4, "720")},
      {"Wendling with two layers, even at daily steps",
       [](EvaporationSection& s) {
         // At 1440 minutes the step itself is fine for Wendling, so the number of layers is the
         // one thing left to object to.
         s.method = "3";
         s.minutes = "1440";
       },
       2, kErrEvaporationMethod, layersMessage(3, 2)},
      {"Hamon with two layers and hourly steps: the layers are named first",
       [](EvaporationSection& s) { s.method = "2"; }, 2, kErrEvaporationMethod, layersMessage(2, 2)},
      {"eleven PEC values", [](EvaporationSection& s) { s.pec = "0.1 0.2 0.3 0.4 0.5 0.6 0.7 0.8 0.9 1.0 1.1 PEC"; },
       1, kErrMonthlyFactors, monthlyMessage("PEC", "HAMON")},
      {"a description after the twelve PEC values makes the fh line fail",
       [](EvaporationSection& s) { s.pec += " PEC"; }, 1, kErrMonthlyFactors, monthlyMessage("fh", "HAUDE")},
      {"eleven fh values", [](EvaporationSection& s) { s.fh = "0.21 0.22 0.23 0.24 0.25 0.26 0.27 0.28 0.29 0.3 fh"; },
       1, kErrMonthlyFactors, monthlyMessage("fh", "HAUDE")},
      {"a description after the twelve fh values makes the fk line fail",
       [](EvaporationSection& s) { s.fh += " fh"; }, 1, kErrControlFile,
       controlFileError("fk - Coastfactor (WENDLING) for")},
      {"no fk value", [](EvaporationSection& s) { s.fk = "fk"; }, 1, kErrControlFile,
       controlFileError("fk - Coastfactor (WENDLING) for")},
      {"no method", [](EvaporationSection& s) { s.method = "Penman"; }, 1, kErrControlFile,
       controlFileError("Methode fuer ")},
      {"an ETR statistics line without its code", [](EvaporationSection& s) { s.etrStat = "etr.sta"; }, 1,
       kErrControlFile, controlFileError("Name of the ETR-stat.file for ")},
      {"an EIP write code that is no number", [](EvaporationSection& s) { s.eipCode = "x"; }, 1, kErrControlFile,
       controlFileError("Writegrid ETP for ")},
      {"the split line with one value", [](EvaporationSection& s) { s.split = "0.5"; }, 1, kErrEvaporationSettings,
       "Fehler beim Lesen der Aufteilungsrate der Temperaturamplitude auf Tag/Nacht  \nbzw. des die "
       "Jahresschwankung dieses Parameters angebenden deltawertes dtj\n"},
      {"a day share above 1", [](EvaporationSection& s) { s.split = "1.5 0"; }, 1, kErrEvaporationSettings,
       "\n\n---------------------------- Fehler in Steuerdatei --------------------\n\nDie Aufteilung der "
       "Temperatur-Amplitude zwischen Tag- und Nachttemperatur\nmuss so erfolgen, dass der Anteil fuer den Tag "
       "zwischen 0...1 liegt. \ngelesen: Amplitude_Anteil_Tag: 1.5\n\n"
       "-----------------------------------------------------------------------\n"},
      {"a negative day share", [](EvaporationSection& s) { s.split = "-0.1 0"; }, 1, kErrEvaporationSettings,
       "\n\n---------------------------- Fehler in Steuerdatei --------------------\n\nDie Aufteilung der "
       "Temperatur-Amplitude zwischen Tag- und Nachttemperatur\nmuss so erfolgen, dass der Anteil fuer den Tag "
       "zwischen 0...1 liegt. \ngelesen: Amplitude_Anteil_Tag: -0.1\n\n"
       "-----------------------------------------------------------------------\n"},
      {"a day share that is no number", [](EvaporationSection& s) { s.split = "nan 0"; }, 1,
       kErrEvaporationSettings,
       "\n\n---------------------------- Fehler in Steuerdatei --------------------\n\nDie Aufteilung der "
       "Temperatur-Amplitude zwischen Tag- und Nachttemperatur\nmuss so erfolgen, dass der Anteil fuer den Tag "
       "zwischen 0...1 liegt. \ngelesen: Amplitude_Anteil_Tag: nan\n\n"
       "-----------------------------------------------------------------------\n"},
      {"a statistics file that cannot be opened", [](EvaporationSection& s) { s.eipStat = "/nonexistent/eip.sta 1001"; },
       1, kErrStatisticsOpen, "error opening \n/nonexistent/eip.sta\nreason: No such file or directory\n"},
      {"c0 just below 0.05", [](EvaporationSection& s) { s.radiation = "0.0499 0.6201 0.33 0.0"; }, 1,
       kErrEvaporationSettings,
       "Anteil diffuser Strahlung an max. moegl. Strahlung ist mit 0.0499 zu klein (0.05 ... 0.5)\n"},
      {"c0 just above 0.5", [](EvaporationSection& s) { s.radiation = "0.5001 0.1699 0.33 0.0"; }, 1,
       kErrEvaporationSettings,
       "Anteil diffuser Strahlung an max. moegl. Strahlung ist mit 0.5001 zu gross (0.05 ... 0.5)\n"},
      {"coefficients summing to 1.1", [](EvaporationSection& s) { s.radiation = "0.23 0.44 0.33 0.1"; }, 1,
       kErrEvaporationSettings,
       "die Koeffizienten fuer die Modellierung der Globalstrahlung muessen in ihrer Summe 1 ergeben\n"
       " derzeitige Summe: 0.23 + 0.44 + 0.33 + 0.1 = 1.1\n"},
      {"coefficients summing to 0.98", [](EvaporationSection& s) { s.radiation = "0.23 0.44 0.33 -0.02"; }, 1,
       kErrEvaporationSettings,
       "die Koeffizienten fuer die Modellierung der Globalstrahlung muessen in ihrer Summe 1 ergeben\n"
       " derzeitige Summe: 0.23 + 0.44 + 0.33 + -0.02 = 0.98\n"},
      {"a straight line through -0.2", [](EvaporationSection& s) { s.ssd = "0.1 0.5 0 0"; }, 1,
       kErrEvaporationSettings, ssdNoRootMessage("CS[0]=0.1, CS[1]=0.5, CS[2]=0, CS[3]=0")},
      {"a parabola without real roots", [](EvaporationSection& s) { s.ssd = "1 0 1 0"; }, 1,
       kErrEvaporationSettings, ssdNoRootMessage("CS[0]=1, CS[1]=0, CS[2]=1, CS[3]=0")},
      {"no relation at all", [](EvaporationSection& s) { s.ssd = "0 0 0 0"; }, 1, kErrEvaporationSettings,
       "Die Koeffizienten zur SSD-Modellierung sind unsinnig!\nEs muss mindestens eine lineare Beziehung "
       "hergestellt werden\nzwischen der relativen Strahlung und der Sonnenscheindauer\nCS[0]=0, CS[1]=0, "
       "CS[2]=0, CS[3]=0\n\n"},
      {"only a constant", [](EvaporationSection& s) { s.ssd = "0.3 0 0 0"; }, 1, kErrEvaporationSettings,
       "Die Koeffizienten zur SSD-Modellierung sind unsinnig!\nEs muss mindestens eine lineare Beziehung "
       "hergestellt werden\nzwischen der relativen Strahlung und der Sonnenscheindauer\nCS[0]=0.3, CS[1]=0, "
       "CS[2]=0, CS[3]=0\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    resetOutput();
    // An empty table makes contextFor() pass nullptr, and the module then works with one layer.
    // The clearing keeps the table of a two-layer case from reaching the next case.
    multilayer.clear();
    if (c.layers > 1) useMultilayerTable(c.layers);
    EvaporationSection s;
    c.edit(s);
    // Taken after useMultilayerTable(), which may add grids of the second layer to the pool; taken
    // earlier, the comparison at the end would count those as left behind.
    const int firstFree = pool.firstFreeEntry();
    int err = 0;
    // A module object comes back even when construction stops half way; the fault is told by err
    // and the printed text.
    auto m = build(s, err);
    EXPECT_EQ(err, c.code) << out.str();
    // Only the end of the output is compared, because the module prints other things, such as its
    // start line, before the fault.
    EXPECT_TRUE(endsWith(out.str(), c.message)) << "printed:\n" << out.str() << "\nexpected at its end:\n"
                                                << c.message;
    // The end of the run gives back whatever the broken construction took.
    EXPECT_EQ(thrownCode([&] { m->ReleaseMemory(); }), 0);
    // Whatever point the construction had reached, the release must bring the pool back to its
    // state before the build, including the cases that stop after grids were registered.
    EXPECT_EQ(pool.firstFreeEntry(), firstFree);
  }
}

// ---- inputs ----

TEST_F(EvaporationSetup, Inputs_MissingOnes_StopWithTheirMessageAndCode) {
  struct Case {
    const char* what;
    std::string method;
    std::string minutes;
    std::vector<std::string> added;   // put into the pool for this case only
    std::vector<std::string> hidden;  // taken out of the pool for this case only
    int layers;
    int code;
    std::string message;
  };
  const std::string radiation = inputMessage(kRadiationLine);
  const std::string humidity = inputMessage(kHumidityLine);
  // Several cases leave a similar grid in the pool that must not count. Haude finds air_humidity
  // but needs air_humidity_14, and method 5 has both global radiation and sunshine at hand yet
  // takes neither. The pool is otherwise complete, so the message names the one grid that was
  // hidden. The night temperature is not part of the basin, which is why the last case needs no
  // hiding: going from 60 to 1440 minutes is enough.
  const std::vector<Case> cases = {
      {"Penman-Monteith without radiation or sunshine", "1", "60", {}, {"global_radiation"}, 1,
       kErrEvaporationInput, radiation},
      {"Wendling without radiation or sunshine", "3", "1440", {}, {"global_radiation"}, 1, kErrEvaporationInput,
       radiation},
      {"a method beyond 4 takes no radiation", "5", "1440", {"sunshine_duration"}, {}, 1, kErrEvaporationInput,
       radiation},
      {"Penman-Monteith without humidity or vapour pressure", "1", "60", {}, {"air_humidity"}, 1,
       kErrEvaporationInput, humidity},
      {"Haude reads only the 14 o'clock humidity", "4", "1440", {"temperature_14"}, {}, 1, kErrEvaporationInput,
       humidity},
      {"no temperature at all", "1", "60", {}, {"temperature"}, 1, kErrGridMissing,
       "\n---------------- !!! ERROR !!!  ------------------------------------\n"
       "Wether corr_temperature, temperature or temperature \nwhere found in memory,\n"
       "One of these data sets has to be present within evapotranspiration \n"
       "If the data are to be interpolated, please specify an interpolatior for\n"
       "corr_temperature, temperature or temperature in the control file,\n"
       "or read it as a standard grid \n"
       "-----------------------------------------------------------------------\n\n"},
      {"Haude without its 14 o'clock temperature", "4", "1440", {"air_humidity_14"}, {}, 1, kErrGridMissing,
       missingGridMessage("temperature_14")},
      {"Penman-Monteith without an elevation model", "1", "60", {}, {"[elevation_model]"}, 1, kErrGridMissing,
       missingGridMessage("[elevation_model]")},
      {"Penman-Monteith without wind", "1", "60", {}, {"wind_speed"}, 1, kErrGridMissing,
       missingGridMessage("wind_speed")},
      {"Penman-Monteith without a layer's roughness", "1", "60", {}, {"RoughnessLength1"}, 1, kErrGridMissing,
       missingGridMessage("RoughnessLength1")},
      {"Penman-Monteith without the soil's resistance", "1", "60", {}, {"SurfaceEvaporationResistance"}, 1,
       kErrGridMissing, missingGridMessage("SurfaceEvaporationResistance")},
      {"two layers without the layer-0 land use", "1", "60", {}, {"landuse"}, 2, kErrGridMissing,
       missingGridMessage("landuse")},
      {"two layers without the second layer's leaf area", "1", "60", {}, {"leaf_area_index2"}, 2, kErrGridMissing,
       missingGridMessage("leaf_area_index2")},
      {"Wendling without albedo", "3", "1440", {}, {"albedo"}, 1, kErrGridMissing, missingGridMessage("albedo")},
      {"daily Penman-Monteith without a night temperature", "1", "1440", {}, {}, 1, kErrGridMissing,
       "\"temperature_night\" is made by the section [radiation_correction] whenever its time step exceeds "
           "720 minutes, also when that module is switched off: give that section the time step of "
           "evapotranspiration (1440 minutes)\n"},
  };
  useMultilayerTable(2);  // every layer-2 grid exists; a case takes the table or not
  // A copy is kept because the member is overwritten for each case; useMultilayerTable() is then
  // called just once and its grids stay in the pool for all cases.
  const std::vector<MultilayerLanduse> twoLayers = multilayer;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    resetOutput();
    // One-layer cases run with an empty table, which reaches the module as nullptr, although the
    // grids of layer 2 are still in the pool.
    multilayer = c.layers > 1 ? twoLayers : std::vector<MultilayerLanduse>{};
    for (const std::string& name : c.added) add(name, 1.0f);
    for (const std::string& name : c.hidden) hide(name);
    EvaporationSection s;
    s.method = c.method;
    s.minutes = c.minutes;
    int err = 0;
    auto m = build(s, err);
    // EXPECT rather than ASSERT matters here: a case that fails must still reach the lines that
    // show the hidden grids again, or the cases after it would fail too.
    EXPECT_EQ(err, c.code) << out.str();
    EXPECT_TRUE(endsWith(out.str(), c.message)) << "printed:\n" << out.str() << "\nexpected at its end:\n"
                                                << c.message;
    // The pool goes back to the basin's own set: hidden grids return, and grids added for this
    // case vanish under a hidden name while their entries stay taken.
    for (const std::string& name : c.hidden) show(name);
    for (const std::string& name : c.added) hide(name);
  }
}

TEST_F(EvaporationSetup, Inputs_FlagsAndGridsFollowMethodAndPool) {
  struct Case {
    const char* what;
    std::string method;
    std::string minutes;
    std::vector<std::string> added;
    std::vector<std::string> hidden;
    // The input flags are single bits joined with |, so the comparison also fails when a bit is
    // set that the case does not expect.
    int flags;
    int netRadiationGiven;
    std::string temperature, nightTemperature, radiation, sunshine, humidity, vapour, pressure;  // "" = none
  };
  // The flags tell what the method uses, not what the pool holds. Hamon and Wendling run with
  // air_pressure in the pool, yet neither the flag nor the grid pointer is set. Net radiation
  // shares the radiation flag and pointer with global radiation, and netRadiationGiven is what
  // tells them apart. The cases at 720 and 1440 minutes mark the limit for the night temperature:
  // at 720 the pointer still equals that of the temperature grid, and above it Penman-Monteith
  // takes temperature_night. Haude passes over corr_temperature, because its temperature has to be
  // the one of 14 o'clock.
  const std::vector<Case> cases = {
      {"Penman-Monteith on the basin's grids", "1", "60", {}, {}, kInputRadiation | kInputHumidity, 0,
       "temperature", "temperature", "global_radiation", "", "air_humidity", "", ""},
      {"every optional input; net radiation wins over global radiation", "1", "60",
       {"net_radiation", "sunshine_duration", "vapor_pressure", "air_pressure"}, {},
       kInputAirPressure | kInputRadiation | kInputSunshine | kInputHumidity | kInputVapourPressure, 1,
       "temperature", "temperature", "net_radiation", "sunshine_duration", "air_humidity", "vapor_pressure",
       "air_pressure"},
      {"sunshine alone will do, vapour pressure alone too", "1", "60", {"sunshine_duration", "vapor_pressure"},
       {"global_radiation", "air_humidity"}, kInputSunshine | kInputVapourPressure, 0, "temperature",
       "temperature", "", "sunshine_duration", "", "vapor_pressure", ""},
      {"the corrected temperature before the plain one", "1", "60", {"corr_temperature"}, {},
       kInputRadiation | kInputHumidity, 0, "corr_temperature", "corr_temperature", "global_radiation", "",
       "air_humidity", "", ""},
      {"daily Penman-Monteith takes the night temperature", "1", "1440", {"temperature_night"}, {},
       kInputRadiation | kInputHumidity, 0, "temperature", "temperature_night", "global_radiation", "",
       "air_humidity", "", ""},
      {"Penman-Monteith at 720 minutes needs no night temperature", "1", "720", {}, {},
       kInputRadiation | kInputHumidity, 0, "temperature", "temperature", "global_radiation", "", "air_humidity",
       "", ""},
      {"Hamon needs neither radiation nor humidity", "2", "1440", {"temperature_night", "air_pressure"},
       {"global_radiation", "air_humidity"}, 0, 0, "temperature", "temperature", "", "", "", "", ""},
      {"Wendling counts radiation and sunshine, not humidity", "3", "1440", {"sunshine_duration", "air_pressure"},
       {}, kInputRadiation | kInputSunshine, 0, "temperature", "temperature", "global_radiation",
       "sunshine_duration", "", "", ""},
      {"Haude: the 14 o'clock grids, radiation unused", "4", "1440",
       {"temperature_14", "air_humidity_14", "vapor_pressure_14", "corr_temperature"}, {},
       kInputHumidity | kInputVapourPressure, 0, "temperature_14", "temperature_14", "", "", "air_humidity_14",
       "vapor_pressure_14", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    resetOutput();
    for (const std::string& name : c.added) add(name, 1.0f);
    for (const std::string& name : c.hidden) hide(name);
    EvaporationSection s;
    s.method = c.method;
    s.minutes = c.minutes;
    int err = -1;
    auto m = build(s, err);
    // ASSERT ends the whole test, so the pool need not be put back here, and the fields below are
    // not read from a module whose construction stopped.
    ASSERT_EQ(err, 0) << out.str();
    EXPECT_EQ(m->inputFlags, c.flags);
    EXPECT_EQ(m->netRadiationGiven, c.netRadiationGiven);
    // Compares addresses, and an empty name demands nullptr. A grid that the method does not need
    // must therefore stay unset and may not just be ignored.
    auto expect = [&](const FloatMatrix* got, const std::string& name, const char* field) {
      EXPECT_EQ(got, name.empty() ? nullptr : pooled(name)) << field << " should be " << name;
    };
    expect(m->temperatureGrid, c.temperature, "temperature");
    expect(m->nightTemperatureGrid, c.nightTemperature, "night temperature");
    expect(m->radiationGrid, c.radiation, "radiation");
    expect(m->sunshineGrid, c.sunshine, "sunshine");
    expect(m->humidityGrid, c.humidity, "humidity");
    expect(m->vapourPressureGrid, c.vapour, "vapour pressure");
    expect(m->airPressureGrid, c.pressure, "air pressure");
    // Wind, elevation and roughness belong to Penman-Monteith alone, so for the other methods the
    // pointers must be empty even though the grids are in the pool. Albedo is shared with
    // Wendling.
    const bool penman = c.method == "1";
    expect(m->windSpeedGrid, penman ? "wind_speed" : "", "wind");
    expect(m->elevationGrid, penman ? "[elevation_model]" : "", "elevation");
    expect(m->roughnessGrids[1], penman ? "RoughnessLength1" : "", "roughness");
    expect(m->albedoGrid, penman || c.method == "3" ? "albedo" : "", "albedo");
    // The module is destroyed before its input grids change their names again.
    m.reset();
    for (const std::string& name : c.hidden) show(name);
    for (const std::string& name : c.added) hide(name);
  }
}

// Layer 0 has a single input grid, "landuse", which holds the code into the multilayer table; the
// grids with a number start at layer 1. Each layer's pointers are compared by address, since both
// layers are filled with the same values and a mix-up would not show in the cells.
TEST_F(EvaporationSetup, Inputs_TwoLayers_EachLayerHasItsGrids) {
  useMultilayerTable(2);
  auto m = buildOk(EvaporationSection{});
  ASSERT_TRUE(m);
  EXPECT_EQ(m->layerCount, 2);
  EXPECT_EQ(m->multilayerLanduseGrid, pooled("landuse"));
  for (int k = 1; k <= 2; ++k) {
    SCOPED_TRACE(k);
    const std::string n = std::to_string(k);
    EXPECT_EQ(m->landuseGrids[k], pooled("landuse" + n));
    EXPECT_EQ(m->leafAreaGrids[k], pooled("leaf_area_index" + n));
    EXPECT_EQ(m->rootDepthGrids[k], pooled("root_depth" + n));
    EXPECT_EQ(m->coverGrids[k], pooled("vegetation_coverage_degree" + n));
    EXPECT_EQ(m->canopyResistanceGrids[k], pooled("SurfaceCanopyResistance" + n));
    EXPECT_EQ(m->interceptionResistanceGrids[k], pooled("SurfaceIntercepResistance" + n));
    EXPECT_EQ(m->roughnessGrids[k], pooled("RoughnessLength" + n));
  }
}

// ---- registered grids ----

TEST(EvaporationLayerNames, LayerMarkGoesBeforeTheFileNamesLastDot) {
  struct Case {
    std::string name;
    int layer;
    std::string expected;
  };
  // The search for the dot has to stay behind the last slash. In "./run.2/etp" the last dot
  // belongs to the folder, so the mark goes to the end; in "out/etp.v2.grd" it goes before ".grd"
  // and leaves ".v2" in the name. Layer 0 returns the name unchanged.
  const std::vector<Case> cases = {
      {"etp.grd", 0, "etp.grd"},
      {"etp.grd", 1, "etp_Layer_1.grd"},
      {"etp.grd", 12, "etp_Layer_12.grd"},
      {"out/etp.v2.grd", 2, "out/etp.v2_Layer_2.grd"},
      {"etp", 1, "etp_Layer_1"},
      // A dot in a folder name is no extension of the file.
      {"../results/etp", 1, "../results/etp_Layer_1"},
      {"./run.2/etp", 3, "./run.2/etp_Layer_3"},
      {"../results/etp.grd", 1, "../results/etp_Layer_1.grd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " layer " + std::to_string(c.layer));
    EXPECT_EQ(layerOutputName(c.name, c.layer), c.expected);
  }
}

TEST_F(EvaporationSetup, Grids_RegisteredInConsecutiveEntriesWithTheirNamesAndStartValues) {
  useMultilayerTable(2);
  // Set before the module is built, because the start values are written during construction and
  // follow the zone grid as it is then.
  grid("[zone_grid]")[2][2] = kNodata;  // one cell outside the model
  // Read after useMultilayerTable(), which puts its own grids into the pool; the module's first
  // entry is the one after those.
  const int first = pool.firstFreeEntry();
  EvaporationSection s;
  giveDistinctWriteCodes(s);
  s.etrGrid = dir.file("etr");  // without an extension the layer mark goes to the end
  auto m = buildOk(s);
  ASSERT_TRUE(m);
  struct Expected {
    std::string internalName, fileName;
    int writeMode;
    bool noDataEverywhere;
  };
  std::vector<Expected> expected;
  // The order of the pushes is the order of registration: three grids per layer, from layer 0 on,
  // and then the five single grids. Two layers give 3 * 3 + 5 = 14 entries.
  for (int k = 0; k <= 2; ++k) {
    const std::string n = std::to_string(k);
    const std::string layer = k == 0 ? "" : "_Layer_" + n;
    expected.push_back({"pot_transpiration" + n, dir.file("etp" + layer + ".grd"), 1, false});
    expected.push_back({"real_transpiration" + n, dir.file("etr" + layer), 2, false});
    expected.push_back({"potential_InterceptionEvap" + n, dir.file("eip" + layer + ".grd"), 3, false});
  }
  expected.push_back({"potential_evaporation", dir.file("evap.grd"), 4, false});
  expected.push_back({"real_evaporation", dir.file("evr.grd"), 5, false});
  expected.push_back({"snow_evaporation", dir.file("evs.grd"), 6, false});
  expected.push_back({"AspectCorrectedGlobalRadiation", "correctedradiation", 0, false});
  expected.push_back({"SSDTemp", "SSDTemp", 0, true});
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const Expected& e = expected[i];
    SCOPED_TRACE(e.internalName);
    const GridPoolEntry& entry = pool[first + static_cast<int>(i)];
    EXPECT_EQ(entry.internalName, e.internalName);
    EXPECT_EQ(entry.fileName, e.fileName);
    EXPECT_EQ(entry.writeMode, e.writeMode);
    // Stops the test before the reference below would be bound to a null pointer.
    ASSERT_NE(entry.grid, nullptr);
    const FloatMatrix& g = *entry.grid;
    for (int r = 1; r <= nRows; ++r)
      for (int c = 1; c <= nCols; ++c) {
        const bool outside = r == 2 && c == 2;
        // In the cell outside the model all grids hold the no-data value; inside they start at 0,
        // except SSDTemp, which has no data anywhere yet.
        EXPECT_EQ(g[r][c], e.noDataEverywhere || outside ? kNodata : 0.0f) << "cell " << r << "," << c;
      }
  }
  EXPECT_EQ(pool.firstFreeEntry(), first + static_cast<int>(expected.size()));
  // Layer k starts at first + 3k with the potential rate, followed by the real rate and the
  // interception. So the potential rate of layer 2 is at first + 6, the real rate of layer 1 at
  // first + 4, and the single grids begin at first + 9.
  EXPECT_EQ(m->potTranspirationEntry[2], first + 6);
  EXPECT_EQ(m->realTranspirationEntry[1], first + 4);
  EXPECT_EQ(m->potInterceptionEntry[0], first + 2);
  EXPECT_EQ(m->potEvaporationEntry, first + 9);
  EXPECT_EQ(m->ssdTempEntry, first + 13);
  // The pool holds the address of the module's own matrix and no copy, so other modules see each
  // new value at once, and the entry must be released before the module goes.
  EXPECT_EQ(pool[m->potTranspirationEntry[1]].grid, &m->potTranspiration[1]);
  EXPECT_EQ(pool[m->ssdTempEntry].grid, &m->ssdTemp);
  // The per-zone day records start as if half of a day had been sunny.
  ASSERT_EQ(m->dayRecords.size(), 3u);
  // Record 0 stays empty: the sub-basins are numbered from 1, which is why there are three records
  // for two of them.
  EXPECT_EQ(m->dayRecords[0].cellCount, 0.0);
  EXPECT_EQ(m->dayRecords[0].dayMean, 0.0);
  for (int z = 1; z <= 2; ++z) {
    // The figures agree with each other: a weighted sum of 1 over a weight of 2 gives the mean of
    // 0.5.
    const DayRadiationRecord& d = m->dayRecords[z];
    EXPECT_EQ(d.cellCount, 2.0);
    EXPECT_EQ(d.weightedSum, 1.0);
    EXPECT_EQ(d.dayMean, 0.5);
    EXPECT_EQ(d.dayFlag, 0.0);
    EXPECT_EQ(d.weightSum, 2.0);
  }
}

// A pool with a released entry and a taken one after it: the module fills
// the hole and steps over the taken entry instead of overwriting it.
TEST_F(EvaporationSetup, Grids_FillAHoleAndStepOverTakenEntries) {
  FloatMatrix dummy = FloatMatrix::allocate(out, nRows, nCols, "row\n");
  // Both entries are taken while the pool has no gap, so they follow each other; releasing the
  // first leaves a gap of exactly one entry before a taken one.
  const int hole = helper->RegisterGridInNextFreeEntry("a", &dummy, nullptr, 0, "released", 0);
  const int taken = helper->RegisterGridInNextFreeEntry("b", &dummy, nullptr, 0, "kept", 0);
  helper->ReleaseGrid(hole);
  auto m = buildOk(EvaporationSection{});
  ASSERT_TRUE(m);
  EXPECT_EQ(m->potTranspirationEntry[0], hole);
  // The gap holds one grid, so the second has to go behind the kept entry. An implementation that
  // counted on from its first entry would land on the kept one.
  EXPECT_EQ(m->realTranspirationEntry[0], taken + 1);
  EXPECT_EQ(pool[taken].internalName, "kept");
  EXPECT_EQ(pool[taken].grid, &dummy);
  EXPECT_EQ(m->potInterceptionEntry[0], taken + 2);
  // One layer gives 2 * 3 + 5 = 11 grids. The first sits in the gap and the other ten follow the
  // kept entry, so the last one is at taken + 10.
  EXPECT_EQ(m->ssdTempEntry, taken + 10);
  EXPECT_EQ(pool[m->realTranspirationEntry[0]].internalName, "real_transpiration0");
  m->ReleaseMemory();
  // The release must go by the stored entry numbers and not by a range, or the kept entry in the
  // middle would be freed with the others.
  EXPECT_EQ(pool.firstFreeEntry(), hole);
  EXPECT_EQ(pool[taken].internalName, "kept");
}

TEST_F(EvaporationSetup, Grids_InactiveModuleRegistersNothing) {
  const int first = pool.firstFreeEntry();
  EvaporationSection s;
  s.active = "0";
  // Nothing after the two head values is read.
  s.method = "nothing";
  auto m = buildOk(s);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->active, 0);
  EXPECT_EQ(pool.firstFreeEntry(), first);
  // The start line is printed by an active module, so its absence shows that construction turned
  // back early.
  EXPECT_EQ(out.str().find("file etpetr"), std::string::npos) << out.str();
  FloatMatrix factors = FloatMatrix::allocate(out, nRows, nCols, "row\n");
  // An inactive module ignores what is handed to it and its pointers stay null. The caller can
  // therefore make the same calls for every module without asking whether it is switched on.
  m->SetExposureCorrectionGrid(&factors);
  m->SetSolidSnowStorageGrid(&factors);
  EXPECT_EQ(m->exposureCorrection, nullptr);
  EXPECT_EQ(m->solidSnowStorage, nullptr);
  // Both calls must also work when nothing was registered and no statistics were set up.
  m->FlushBuffers();
  m->ReleaseMemory();
  EXPECT_EQ(pool.firstFreeEntry(), first);
}

TEST_F(EvaporationSetup, HandOvers_ActiveModuleKeepsThem) {
  auto m = buildOk(EvaporationSection{});
  ASSERT_TRUE(m);
  FloatMatrix factors = FloatMatrix::allocate(out, nRows, nCols, "row\n");
  FloatMatrix snow = FloatMatrix::allocate(out, nRows, nCols, "row\n");
  m->SetExposureCorrectionGrid(&factors);
  m->SetSolidSnowStorageGrid(&snow);
  // The module keeps the address it was given, so the grid has to live as long as the module may
  // use it. A later nullptr takes it back.
  EXPECT_EQ(m->exposureCorrection, &factors);
  EXPECT_EQ(m->solidSnowStorage, &snow);
  m->SetExposureCorrectionGrid(nullptr);
  EXPECT_EQ(m->exposureCorrection, nullptr);
}

// ---- statistics ----

TEST_F(EvaporationSetup, Statistics_HeadersCarryTitleAndModuleName) {
  useMultilayerTable(2);
  EvaporationSection s;
  // The codes have to be in place before the build, because the constructor opens the files and
  // writes the headers.
  writeEveryStatistic(s);
  auto m = buildOk(s);
  ASSERT_TRUE(m);
  struct Header {
    std::string file, title;
  };
  // The titles do not follow one pattern. The potential rate names the method in brackets, layer 0
  // of the real rate has a text of its own for the total, and the three evaporation grids end in
  // "submodel:" with no name after it. They are typed out in full because programs that read the
  // files may depend on them.
  const std::vector<Header> headers = {
      {"etp.sta", "pot_transpiration0(Penman/Monteith)__submodel:evapotranspiration"},
      {"etp_Layer_1.sta", "pot_transpiration1(Penman/Monteith)__submodel:evapotranspiration"},
      {"etp_Layer_2.sta", "pot_transpiration2(Penman/Monteith)__submodel:evapotranspiration"},
      {"etr.sta", "total_Evapotranspiration_as_sum_of_ETR1..n_EI1..n_EVAR_and_EVRS__submodel:evapotranspiration"},
      {"etr_Layer_1.sta", "real_transpiration1_submodel:evapotranspiration"},
      {"etr_Layer_2.sta", "real_transpiration2_submodel:evapotranspiration"},
      {"eip.sta", "potential_InterceptionEvap0_submodel:evapotranspiration"},
      {"eip_Layer_2.sta", "potential_InterceptionEvap2_submodel:evapotranspiration"},
      {"evap.sta", "potential_evaporation_submodel:"},
      {"evr.sta", "real_evaporation_submodel:"},
      {"evs.sta", "snow_evaporation_submodel:"},
      {"rgex.sta", "nach_Exposition_korrigierte_Globalstrahlung__submodel:evapotranspiration"},
  };
  for (const Header& h : headers) {
    SCOPED_TRACE(h.file);
    const std::vector<std::string> lines = linesOf(readFile(dir.file(h.file)));
    // A header has three lines and the title is the second. The files are read while the module
    // still lives and before any flush, so the header must have reached the disk during
    // construction.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], h.title);
  }
  EXPECT_EQ(m->etpStatistics[2].statcode, 1001);
  EXPECT_EQ(m->eipStatistics[1].fileName, dir.file("eip_Layer_1.sta"));
}

TEST_F(EvaporationSetup, Statistics_TitleNamesTheMethod_AndCodesBelow1001WriteNoFile) {
  // Haude needs the two 14 o'clock grids, and Penman-Monteith needs the night temperature because
  // all cases run at 1440 minutes, the least that methods 2 to 4 accept. With all three in the
  // pool one setup serves the four methods.
  add("temperature_14", 20.0f);
  add("air_humidity_14", 0.5f);
  add("temperature_night", 10.0f);
  struct Case {
    std::string method;
    std::string title;
  };
  const std::vector<Case> cases = {
      {"1", "pot_transpiration0(Penman/Monteith)__submodel:evapotranspiration"},
      {"2", "pot_transpiration0(HAMON)__submodel:evapotranspiration"},
      {"3", "pot_transpiration0(WENDLING)__submodel:evapotranspiration"},
      {"4", "pot_transpiration0(HAUDE)__submodel:evapotranspiration"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    // The cases use the same file names. A file left by the case before could hide that none was
    // written, or look like one that should not exist.
    std::filesystem::remove(dir.file("etp.sta"));
    std::filesystem::remove(dir.file("etr.sta"));
    EvaporationSection s;
    s.method = c.method;
    s.minutes = "1440";
    // The two codes lie on either side of the limit: 1001 creates the file with its header and
    // 1000 leaves no file at all.
    s.etpStat = "etp.sta 1001";
    s.etrStat = "etr.sta 1000";
    auto m = buildOk(s);
    ASSERT_TRUE(m);
    const std::vector<std::string> lines = linesOf(readFile(dir.file("etp.sta")));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[1], c.title);
    EXPECT_FALSE(std::filesystem::exists(dir.file("etr.sta")));
  }
}

// ---- a full pool ----

TEST_F(EvaporationSetup, Pool_RunningFull_StopsWith12AndTheRightMessage) {
  struct Case {
    const char* what;
    int firstFree;
    std::vector<std::string> registered;  // from firstFree on
    std::string message;                  // the last thing printed
    std::string notPrinted;
  };
  // The last usable entry is 999. From 998 the two rates of layer 0 fit and the third layer grid
  // finds nothing. From 994 the six grids of layers 0 and 1 fill 994 to 999, and the first single
  // grid is refused. The two places print different messages for the same code, so each case also
  // names the text that must not appear.
  const std::vector<Case> cases = {
      {"from 998 the layer's interception grid finds no entry", 998,
       {"pot_transpiration0", "real_transpiration0"},
       "kein freies Grid mehr, gridmaxanzahl hoeher als 1000 setzen!\n", "no free grid in memory"},
      {"from 994 the six layer grids fit and the pool refuses the first single grid", 994,
       {"pot_transpiration0", "real_transpiration0", "potential_InterceptionEvap0", "pot_transpiration1",
        "real_transpiration1", "potential_InterceptionEvap1"},
       "no free grid in memory,(max. 1000)!\n", "kein freies Grid mehr"},
  };
  FloatMatrix dummy = FloatMatrix::allocate(out, nRows, nCols, "row\n");
  // Marks where the basin's own input grids end; all that lies from here on may be released
  // between the cases.
  const int inputsEnd = pool.firstFreeEntry();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    resetOutput();
    // Clears the fillers of the case before. The second case starts at 994, below the 998 of the
    // first, so without this the fill loop would have nothing to do and the assertion after it
    // would fail.
    for (int i = inputsEnd; i <= kGridPoolLastUsable; ++i) helper->ReleaseGrid(i);
    // Each pass takes the first free entry until the wanted one is next. The fillers share one
    // matrix and differ by the entry number in their names.
    while (pool.firstFreeEntry() < c.firstFree)
      helper->RegisterGridInNextFreeEntry("dummy", &dummy, nullptr, 0, "dummy" + std::to_string(pool.firstFreeEntry()),
                                          0);
    ASSERT_EQ(pool.firstFreeEntry(), c.firstFree);
    int err = 0;
    auto m = build(EvaporationSection{}, err);
    EXPECT_EQ(err, kErrPoolFull);
    EXPECT_TRUE(endsWith(out.str(), c.message)) << out.str();
    EXPECT_EQ(out.str().find(c.notPrinted), std::string::npos) << out.str();
    for (std::size_t i = 0; i < c.registered.size(); ++i)
      EXPECT_EQ(pool[c.firstFree + static_cast<int>(i)].internalName, c.registered[i]);
    // An answer of 0 means that no entry is free, which holds as long as the broken construction
    // keeps what it took.
    EXPECT_EQ(pool.firstFreeEntry(), 0);
    // The end of the run releases what the broken construction took.
    m->ReleaseMemory();
    // The fillers below firstFree must still be there, and the entries from it on must be free
    // again.
    EXPECT_EQ(pool.firstFreeEntry(), c.firstFree);
    for (int i = c.firstFree; i <= kGridPoolLastUsable; ++i) EXPECT_TRUE(pool[i].isFree()) << "entry " << i;
    m.reset();
  }
  // The fillers point to a matrix local to this test, while the pool belongs to the fixture and
  // lives longer, so they are taken out before the matrix goes.
  for (int i = inputsEnd; i <= kGridPoolLastUsable; ++i) helper->ReleaseGrid(i);
}

// ---- lakes ----

const std::string kLakeSection = "[lake_model]\n1 lakes on\n2 init method\n0.08 albedo\n0.002 z0\n0 readgrids\n";

TEST_F(EvaporationSetup, Lakes_WithoutLakeGrid_WarnsEvenWhenInactive) {
  const std::string warning =
      "WARNING --> no LAKE-grid was found in evapotranspiration\nLake modelling is switched off for "
      "evapotranspiration.\n";
  // The check for the lake grid does not depend on the module being switched on, so both states
  // must give the same warning and leave the lake fields empty.
  for (const char* active : {"1", "0"}) {
    SCOPED_TRACE(std::string("active ") + active);
    resetOutput();
    EvaporationSection s;
    s.active = active;
    auto m = buildOk(s);  // no "[lake_model]" in the file: nothing is read
    ASSERT_TRUE(m);
    // A return of 0 from thrownCode() stands for "nothing was thrown": a missing lake grid is a
    // warning and does not stop the run.
    EXPECT_EQ(thrownCode([&] { m->ReadLakeParameters("[lake_model]"); }), 0) << out.str();
    EXPECT_TRUE(endsWith(out.str(), warning)) << out.str();
    EXPECT_EQ(m->lakeModelActive, 0);
    EXPECT_EQ(m->lakeCodesGrid, nullptr);
    EXPECT_EQ(m->pondingGrid, nullptr);
  }
}

TEST_F(EvaporationSetup, Lakes_SettingsAreReadAndChecked) {
  // Present in all cases; without it the call would end with the warning and not look at the
  // section at all.
  add("lake_codes", 1.0f);
  struct Case {
    const char* what;
    std::string active;
    std::vector<std::string> added;
    std::string lakeSection;
    int code;
    std::string message;  // printed last; "" when nothing need be
    int lakeModelActive;
    std::string ponding;  // pool grid expected as ponding grid, "" none
  };
  const std::string noPond = kLakeFrame + "!!!! ERROR !!!! \n\n" +
                             "\nLAKE-grid was found, but no POND-Grid. For using lakes," +
                             "\nboth grids as well as the MAXPOND grid must be present." + kLakeFrame + "\n";
  // The blank after the opening line feeds belongs to the text, and the closing frame is followed
  // by one more line feed; endsWith() compares all of it.
  const std::string badInit =
      kLakeFrame + "!!!! ERROR !!!! \n\n " + "Error in initialization method for [lake_model].\n" +
      "Allowed values are 1 (no change of grids) or 2 (adjust DEM, SLOPE, DRAIN).\n" +
      "In either case, theta_soil will be set to saturated, if the cell is marked as lake and POND is > 0." +
      kLakeFrame + "\n";
  // The last two columns are compared only for cases whose code is 0. The case with method 3 has a
  // ponding grid, so a missing grid cannot be what stops it. With lakes off, the "x" in place of
  // the next line would be an error if it were read. The case without an albedo stops at a word
  // where a number is due.
  const std::vector<Case> cases = {
      {"lakes on without a ponding grid", "1", {}, kLakeSection, kErrOpen, noPond, 1, ""},
      {"the inactive module checks the same", "0", {}, kLakeSection, kErrOpen, noPond, 1, ""},
      {"the top ponding storage will do", "1", {"ponding_storage_top"}, kLakeSection, 0, "", 1,
       "ponding_storage_top"},
      {"the ponding storage before the top one", "1", {"ponding_storage"}, kLakeSection, 0, "", 1,
       "ponding_storage"},
      {"initialisation method 3", "1", {"ponding_storage"},
       "[lake_model]\n1 lakes on\n3 init method\n0.08 albedo\n0.002 z0\n0 readgrids\n", kErrLakeInitMethod,
       badInit, 1, "ponding_storage"},
      {"lakes off: the other lines are not read", "1", {}, "[lake_model]\n0 lakes off\nx\n", 0, "", 0, ""},
      {"no section", "1", {}, "", kErrControlFile, "error in control file, [lake_model](EOF)not found!\n", 0, ""},
      {"no switch", "0", {}, "[lake_model]\nlakes\n", kErrControlFile,
       "error in control file, flow control parameter for [lake_model]not found!\n", 0, ""},
      {"no albedo", "1", {}, "[lake_model]\n1 lakes on\n1 init method\nalbedo\n", kErrControlFile,
       "error in control file, Albedo_OpenWater for [lake_model]not found!\n", 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    resetOutput();
    for (const std::string& name : c.added) add(name, 1.0f);
    EvaporationSection s;
    s.active = c.active;
    int err = -1;
    // The lake section is appended to the same control file. Construction does not look at it,
    // hence the expected err of 0 even where the section is wrong; the fault comes with the next
    // call.
    auto m = build(s, err, c.lakeSection);
    ASSERT_EQ(err, 0) << out.str();
    EXPECT_EQ(thrownCode([&] { m->ReadLakeParameters("[lake_model]"); }), c.code) << out.str();
    if (!c.message.empty()) {
      EXPECT_TRUE(endsWith(out.str(), c.message)) << "printed:\n" << out.str() << "\nexpected at its end:\n"
                                                  << c.message;
    }
    if (c.code == 0) {
      EXPECT_EQ(m->lakeModelActive, c.lakeModelActive);
      EXPECT_EQ(m->pondingGrid, c.ponding.empty() ? nullptr : pooled(c.ponding));
      EXPECT_EQ(m->lakeCodesGrid, c.ponding.empty() ? nullptr : pooled("lake_codes"));
      // The module reopened its control file for the section and closed it again.
      EXPECT_EQ(m->controlFile, nullptr);
    }
    // The next case must see only the ponding grids it adds itself.
    for (const std::string& name : c.added) hide(name);
  }
}

TEST_F(EvaporationSetup, Lakes_OpenWaterValuesAreTaken) {
  add("lake_codes", 1.0f);
  add("ponding_storage", 5.0f);
  auto m = buildOk(EvaporationSection{});
  ASSERT_TRUE(m);
  // The file is changed after construction, and the values still arrive, because the module opens
  // it again by its stored path when the call is made. The old text is read completely before
  // writeFile() starts to write.
  writeFile(m->controlFilePath, readFile(m->controlFilePath) + kLakeSection);
  m->ReadLakeParameters("[lake_model]");
  EXPECT_EQ(m->lakeModelActive, 1);
  EXPECT_EQ(m->lakeInitMethod, 2);
  EXPECT_FLOAT_EQ(m->Albedo_OpenWater, 0.08f);
  EXPECT_FLOAT_EQ(m->z0_OpenWater, 0.002f);
  EXPECT_EQ(m->lakeCodesGrid, pooled("lake_codes"));
  EXPECT_EQ(m->pondingGrid, pooled("ponding_storage"));
}

// ---- flush and release ----

TEST_F(EvaporationSetup, FlushAndRelease_WriteTheRowsAndFreeTheEntries) {
  EvaporationSection s;
  writeEveryStatistic(s);
  // Taken before the build, so that the entries of the module can be counted from here after the
  // release.
  const int first = pool.firstFreeEntry();
  auto m = buildOk(s);
  ASSERT_TRUE(m);
  // The arguments are hour, day, month and year, while a row in the file starts with the year: 12,
  // 21, 6, 2014 becomes "2014", " 6", "21", "12", with the month padded to two places.
  m->ComputePotentialEvapotranspiration(12, 21, 6, 2014);
  m->CollectRealEvapotranspiration(12, 21, 6, 2014);
  m->FlushBuffers();
  // Potential rates, interception and radiation have a row after one step.
  for (const char* file : {"etp.sta", "etp_Layer_1.sta", "eip.sta", "eip_Layer_1.sta", "evap.sta", "rgex.sta"}) {
    SCOPED_TRACE(file);
    const std::vector<std::string> lines = linesOf(readFile(dir.file(file)));
    // Three header lines and one row for the one step.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[3].rfind("2014\t 6\t21\t12\t", 0), 0u) << lines[3];
  }
  // The size before a second flush with no step in between. An equal size afterwards shows that a
  // flush empties the buffer and does not write the same row twice.
  const std::size_t etpBefore = readFile(dir.file("etp.sta")).size();
  m->FlushBuffers();  // nothing new to write
  EXPECT_EQ(readFile(dir.file("etp.sta")).size(), etpBefore);

  // Release writes what a later step buffered, without a flush of its own.
  m->ComputePotentialEvapotranspiration(13, 21, 6, 2014);
  m->ReleaseMemory();
  // The three header lines and the rows of hours 12 and 13.
  EXPECT_EQ(linesOf(readFile(dir.file("etp.sta"))).size(), 5u);
  EXPECT_EQ(linesOf(readFile(dir.file("rgex.sta"))).size(), 5u);
  EXPECT_EQ(pool.firstFreeEntry(), first);
  // The basin has one layer, so there are three grids each for layers 0 and 1 and five single
  // ones: 2 * 3 + 5 = 11.
  for (int i = first; i < first + 11; ++i) EXPECT_TRUE(pool[i].isFree()) << "entry " << i;
  // Index 0 means that the name is gone from the pool; the first and the last registered grid
  // stand for the whole range.
  EXPECT_EQ(pool.indexOf("pot_transpiration0"), 0);
  EXPECT_EQ(pool.indexOf("SSDTemp"), 0);
  // The inputs stay where they are.
  EXPECT_GT(pool.indexOf("temperature"), 0);
  EXPECT_GT(pool.indexOf("RoughnessLength1"), 0);
}

}  // namespace
}  // namespace tarnu
