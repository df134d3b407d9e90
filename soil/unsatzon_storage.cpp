// The unsaturated zone's block of the state file: the sub-basin parameters of
// the run (as a check), the flow-travel-time zones of direct flow and
// interflow with the water in them, and the outflows of the two linear storages,
// every number with every digit it holds.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>

#include "framework/errors.h"
#include "framework/state_block.h"
#include "framework/state_file.h"
#include "soil/unsatzon.h"

namespace tarnu {

namespace {

// Writes elements 1 to N and leaves element 0 out, as the sub-basins are counted from 1. The label
// closes the line for a human reader: ReadStorage takes N numbers and skips the rest without
// comparing it.
void writeParameterLine(std::FILE* f, const std::vector<double>& v, int N, const char* label) {
  for (int j = 1; j <= N; ++j) writeStateNumber(f, v[static_cast<std::size_t>(j)]);
  std::fprintf(f, "%s\n", label);
}

// The order of the five fields is the file format. readZone in ReadStorage scans them by position,
// so a field added or moved here has to change there too.
void writeZone(std::FILE* f, const FlowTimeZone& z, const char* label) {
  for (double v : {z.n, z.sx, z.zonenwert, z.rel, z.RelCellSum}) writeStateNumber(f, v);
  std::fprintf(f, "%s\n", label);
}

}  // namespace

// Appends the block to the state file in the order in which ReadStorage takes it back. Only the
// section header is searched for; everything after it is found by position, so lines cannot be
// reordered on one side alone.
void unsatzonmodellklasse::WriteStorage() {
  if (!active || storageFileName.empty()) return;
  const std::string& path = StateFileWritePath();
  // Set before the file is opened, so that each way out short of a successful close leaves the
  // block marked as lost.
  stateBlockLost = true;
  // Append mode keeps what the file already holds; the block goes behind it.
  std::FILE* f = std::fopen(path.c_str(), "a");
  if (f == nullptr) {
    // Writing never fails the run: the block is lost, the message says where.
    console() << "couldn\xb4t open file \"" << path
              << "\" \n(the block [unsatzon_model] of the storage content file was not written)\n";
    return;
  }
  const int N = zoneCount;
  const int T = tracerCount;
  const SubbasinParameters& p = subbasins;
  std::fputs("[unsatzon_model]\n", f);
  std::fprintf(f, "%d (number of subasins)\n", N);
  // Codes are written without decimals because ReadStorage takes them back as whole numbers.
  for (int j = 1; j <= N; ++j) std::fprintf(f, "%.0f\t", static_cast<double>(p.subbasinCodes[static_cast<std::size_t>(j)]));
  std::fputs("(code)\n", f);
  writeParameterLine(f, p.kelsqd, N, "(kelsqd in min)");
  writeParameterLine(f, p.kelsqi, N, "(kelsqi in min)");
  writeParameterLine(f, p.drainageDensity, N, "(drainage density)");
  writeParameterLine(f, p.baseflowRecession, N,
                     "(inverse recession constant for baseflow [needed when using no groundwater model])");
  writeParameterLine(f, p.maxBaseflow, N, "(max. baseflow [needed when using no groundwater model])");
  writeParameterLine(f, p.snowmeltRunoffFraction, N, "(surface runoff fraction of snowmelt)");
  std::fprintf(f, "%d (number of tracers)\n", T);
  // Index 0 is the runoff itself and 1 to T are the tracers, so the loop makes T + 1 passes: with
  // two tracers the file holds three such parts.
  for (int t = 0; t <= T; ++t) {
    std::fprintf(f, "%d (0=runoff, 1...9 = tracers)\n", t);
    const std::size_t ut = static_cast<std::size_t>(t);
    for (int j = 1; j <= N; ++j) {
      const std::size_t uj = static_cast<std::size_t>(j);
      // The number of travel-time zones differs between sub-basins. It is written ahead of them
      // because the reader needs it to know how many pairs of zone lines follow.
      const int zones = static_cast<int>(maxzeit[uj]);
      std::fprintf(f, "%d %d (zone %d and maxzeit)\n", j, zones, j);
      for (int k = 1; k <= zones; ++k) {
        const std::size_t uk = static_cast<std::size_t>(k);
        writeZone(f, zoneFZT_QD[ut][uj][uk], "(zoneFZT_QD.n/.sx/.zonenwert/.rel/.RelCellSum)");
        writeZone(f, zoneFZT_QI[ut][uj][uk], "(zoneFZT_QI.n/.sx/.zonenwert/.rel/.RelCellSum)");
      }
      writeStateNumber(f, QDd[t][j]);
      std::fprintf(f, "(QDd[%d][%d])\n", t, j);
      writeStateNumber(f, QIi[t][j]);
      std::fprintf(f, "(QIi[%d][%d])\n", t, j);
    }
  }
  std::fputs("\n", f);
  // The error flag has to be taken while the stream is still open. fclose is tested as well, since
  // buffered data may fail only when it is flushed there.
  const bool failed = std::ferror(f) != 0;
  if (std::fclose(f) != 0 || failed)
    console() << "error writing the storage content file " << path << "\n";
  else
    stateBlockLost = false;
}

void unsatzonmodellklasse::ReportStorageMismatch(const std::string& label, double current, double stored) {
  reportStateMismatch(console(), label, current, stored);
}

// Compares relative to the stored value, in float. With 20 stored, a current 20.0001 is off by
// about 5e-6 and passes, while 20.001 is off by about 5e-5 and is reported. A stored 0 allows no
// division, so there the current value must be exactly 0.
void unsatzonmodellklasse::CheckStoredValue(std::FILE* f, float current, const std::string& label) {
  float v = 0.0f;
  if (std::fscanf(f, "%f", &v) != 1) ReportStorageMismatch(label + " (no value)", current, 0.0);
  if (v != 0.0f) {
    // Written so that a value that is no number (NaN, inf) does not fit either.
    const float relative = std::fabs((v - current) / v);
    if (!(relative <= 1e-5f)) ReportStorageMismatch(label, current, v);
  } else if (current != 0.0f) {
    ReportStorageMismatch(label, current, 0.0);
  }
}

// Treats the block in two ways: sub-basin codes, parameters and counts are only compared with
// those of the run, while the zones and the two storage outflows are loaded into the model. The
// run's counts and the zone tables must therefore be set up before the call.
void unsatzonmodellklasse::ReadStorage() {
  std::ostream& os = console();
  StateFile file = openStateFileForReading(os, storageFileName);
  std::FILE* f = file.get();
  if (!seekStateSection(f, "unsatzon_model")) {
    os << "error locking for the section [unsatzon_model] in " << storageFileName << "\n";
    throwCode(kErrStateFileContent);
  }
  const int N = zoneCount;
  const int T = tracerCount;
  // A count the file does not hold reads as -1, which no count equals; a
  // fraction or another word stops the run with the label.
  const auto readInt = [&](const char* label) {
    int v = -1;
    if (!readStateWholeNumber(os, f, label, v)) v = -1;
    return v;
  };

  const int n = readInt("number of subbasins");
  skipStateLine(f);
  if (n != N) ReportStorageMismatch("number of subbasins", N, n);
  // All codes stand on one line, so the rest of the line is skipped once, after the loop.
  for (int j = 1; j <= N; ++j) {
    const int code = readInt("subbasin code");
    const float current = subbasins.subbasinCodes[static_cast<std::size_t>(j)];
    if (static_cast<float>(code) != current) ReportStorageMismatch("subbasin code", current, code);
  }
  skipStateLine(f);
  // The rows must follow the order of the writeParameterLine calls in WriteStorage. The labels
  // here serve the mismatch message only and need not equal those in the file.
  const struct {
    const std::vector<double>* values;
    const char* label;
  } parameters[] = {{&subbasins.kelsqd, "m"},
                    {&subbasins.kelsqi, "kelsqi"},
                    {&subbasins.drainageDensity, "flussdichte"},
                    {&subbasins.baseflowRecession, "kelsqlat"},
                    {&subbasins.maxBaseflow, "Q0"},
                    {&subbasins.snowmeltRunoffFraction, "SR_Anteil"}};
  for (const auto& p : parameters) {
    for (int j = 1; j <= N; ++j)
      CheckStoredValue(f, static_cast<float>((*p.values)[static_cast<std::size_t>(j)]), p.label);
    skipStateLine(f);
  }

  const int storedTracers = readInt("number of tracers");
  skipStateLine(f);
  if (storedTracers != T) ReportStorageMismatch("number of tracers", T, storedTracers);
  // Every field a number; none below 0 but a tracer's sx, which carries its
  // concentration (a tracer may be given on a scale below 0).
  const auto readZone = [&](FlowTimeZone& z, const char* label, const char* name, int t, int j, int k) {
    const int count = std::fscanf(f, "%lf %lf %lf %lf %lf", &z.n, &z.sx, &z.zonenwert, &z.rel, &z.RelCellSum);
    // fscanf returns a negative value at the end of the file, which is reported as 0 fields read.
    if (count != 5) ReportStorageMismatch(label, 5, count < 0 ? 0 : count);
    // The water travelling is weighted by the cells: per cell weight no more
    // than a sub-basin store holds.
    const double mostWater = t == 0 ? kMostSubbasinStoreWater * std::max(1.0, z.RelCellSum) : HUGE_VAL;
    // Each row gives a field's name, its value, whether it must not be below 0, and its upper
    // limit, where HUGE_VAL means none. For runoff, a RelCellSum of 0.4 leaves the sx limit at one
    // sub-basin store, and one of 250 raises it to 250 stores.
    const struct {
      const char* field;
      double value;
      bool water;
      double most;
    } fields[] = {{"n", z.n, true, HUGE_VAL},
                  {"sx", z.sx, t == 0, mostWater},
                  {"zonenwert", z.zonenwert, true, HUGE_VAL},
                  {"rel", z.rel, true, HUGE_VAL},
                  {"RelCellSum", z.RelCellSum, true, HUGE_VAL}};
    for (const auto& field : fields) {
      char where[96];
      // Builds the name for the message, such as "zoneFZT_QD[0][3][2].sx" for runoff, sub-basin 3,
      // zone 2.
      std::snprintf(where, sizeof where, "%s[%d][%d][%d].%s", name, t, j, k, field.field);
      checkStateValue(console(), where, field.value, field.water, field.most);
    }
    skipStateLine(f);
  };
  for (int t = 0; t <= T; ++t) {
    const std::size_t ut = static_cast<std::size_t>(t);
    // The stored index repeats what the loop already knows. Comparing it shows whether the reading
    // is still in step with the layout.
    const int t1 = readInt("actual tracers(0=runoff)");
    skipStateLine(f);
    if (t1 != t) ReportStorageMismatch("actual tracers(0=runoff)", t, t1);
    for (int j = 1; j <= N; ++j) {
      const std::size_t uj = static_cast<std::size_t>(j);
      // The sub-basin index and its zone count share one line, hence a single skip after both.
      const int j1 = readInt("actual zone");
      const int zones = readInt("maxzeit of actual subbasin");
      skipStateLine(f);
      if (j1 != j) ReportStorageMismatch("actual zone", j, j1);
      if (zones != static_cast<int>(maxzeit[uj])) ReportStorageMismatch("maxzeit of actual subbasin", maxzeit[uj], zones);
      for (int k = 1; k <= zones; ++k) {
        const std::size_t uk = static_cast<std::size_t>(k);
        readZone(zoneFZT_QD[ut][uj][uk], "number of fields for zonal statistics QD", "zoneFZT_QD", t, j, k);
        readZone(zoneFZT_QI[ut][uj][uk], "number of fields for zonal statistics QI", "zoneFZT_QI", t, j, k);
      }
      // QDd comes before QIi, each on its own line, as WriteStorage puts them.
      for (DischargeTable* table : {&QDd, &QIi}) {
        const char* name = table == &QDd ? "QDd" : "QIi";
        float v = 0.0f;
        if (std::fscanf(f, "%f", &v) != 1) ReportStorageMismatch(name, 1, 0);
        char where[48];
        std::snprintf(where, sizeof where, "%s[%d][%d]", name, t, j);
        // The value is checked before it enters the table. Only runoff (t = 0) is held to the
        // range from 0 to the most a store holds; a tracer's value may be negative and has no
        // upper limit.
        checkStateValue(os, where, v, t == 0, t == 0 ? kMostSubbasinStoreWater : HUGE_VAL);
        (*table)[t][j] = v;
        skipStateLine(f);
      }
    }
  }
}

}  // namespace tarnu
