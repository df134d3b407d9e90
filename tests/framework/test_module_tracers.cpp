// Tracer set-up and release of the process-module base: statistics, pool grids, decay.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "control/tracer_info.h"
#include "framework/errors.h"
#include "framework/gridpool.h"
#include "framework/statistics_registry.h"
#include "framework/teilmodellklasse.h"
#include "support/test_support.h"
#include "test_grid_fixture.h"

namespace tarnu {
namespace {

// Checks how a process module sets up its tracers and gives them up again. TracerModel holds what
// modules share: the grid pool, the zone table, the tracer list and the statistics registry.
// Module is built from the model's context, and its init() runs InitTracers, which takes two pool
// entries for a tracer, fills the grids, opens the statistics and works out the decay factor.
// ReleaseTracers is the counterpart: it writes buffered rows and frees the entries. Refusals come
// back as a code, with the message in the model's out stream.
constexpr float kNodata = -9999.0f;

// A 2 x 2 model: zone 3 at (1,1), no-data at (1,2), zone 5 in row 2.
// Pool entries 1..usedEntries are taken (1 by the zone grid).
struct TracerModel {
  // usedEntries decides where the tracer grids land: with 40 the first free entry is 41, with 998
  // a single one is left, and with 999 none.
  explicit TracerModel(int usedEntries = 40, int tracerCount = 2) {
    zone = FloatMatrix::allocate(out, 2, 2, "");
    zone[1][1] = 3.0f;
    zone[1][2] = kNodata;
    zone[2][1] = 5.0f;
    zone[2][2] = 5.0f;
    pool[1].grid = &zone;
    pool[1].internalName = "[zone_grid]";
    // These entries get a name and the registered mark but no grid, which is enough for the pool
    // to treat them as taken.
    for (int k = 2; k <= usedEntries; ++k) {
      pool[k].internalName = "used_" + std::to_string(k);
      pool[k].registered = true;
    }
    // Deliberately not 1: the total column of the statistics header still has to show 1.0000.
    zones[0].areaFraction = 0.03;
    zones[1] = ZoneRecord{1.0, 1.0, 3.0, 0.25, 1.0};
    zones[2] = ZoneRecord{2.0, 2.0, 5.0, 0.75, 2.0};
    // Tracers are numbered from 1, so the list has one more element than tracers and element 0
    // stays unused.
    tracers.resize(static_cast<std::size_t>(tracerCount) + 1);
    const char* names[] = {"", "chl", "tri"};
    for (int i = 1; i <= tracerCount; ++i) {
      TracerInfo& t = tracers[static_cast<std::size_t>(i)];
      t.name = names[i % 3];
      t.path = dir.path().string() + "/";
      t.statExt = "stat";
      t.gridExt = "grd";
      t.statCode = 2001;
      t.gridCode = 11;
    }
  }

  // The context holds addresses of this model's members, so the model has to outlive the modules
  // built from it.
  ModuleContext context(const std::string& section) {
    ModuleContext c;
    c.err = &err;
    c.out = &out;
    c.sectionName = section;
    c.gridPool = &pool;
    c.zoneTable = zones;
    c.zoneCount = 2;
    c.ncols = 2;
    c.nrows = 2;
    c.nodata = kNodata;
    c.xll = 3.0f;
    c.yll = 5.0f;
    c.cellSize = 100.0f;
    return c;
  }

  test::ScratchDir dir{"tracers"};
  std::ostringstream out;
  GridPool pool;
  FloatMatrix zone;
  ZoneRecord zones[3];
  std::vector<TracerInfo> tracers;
  StatisticsRegistry registry;
  int err = 0;
};

struct Module : teilmodellklasse {
  Module(TracerModel& m, const std::string& section, float stepMinutes) : teilmodellklasse(m.context(section)) {
    // Stands in for reading the section head. It has to be set before init(), because the decay
    // factor depends on the step.
    timeInterval = stepMinutes;
  }
  int init(TracerModel& m, int count) {
    // Starts at -1, so a result of 0 proves that InitTracers set the code itself.
    int code = -1;
    InitTracers(code, count, m.tracers.data(), &m.registry, kStatisticsRegistryCapacity);
    return code;
  }
};

TEST(InitTracers, TwoTracersTakeTheEntriesAfterThoseInUse) {
  TracerModel m(40);
  Module snow(m, "snow_model", 1440.0f);
  ASSERT_EQ(snow.init(m, 2), 0) << m.out.str();
  // Two tracers give three blocks; block 0 is not used.
  ASSERT_EQ(snow.tracerBlocks.size(), 3u);

  const std::string base = m.dir.path().string() + "/";
  struct Expect {
    int tracer, stor, flux;
    const char* storName;
    const char* fluxName;
    const char* statFile;
    const char* gridFile;
  };
  const Expect expected[] = {
      {1, 41, 42, "concstor_tracer_1_snow_model", "concflux_tracer_1_snow_model", "chlsnow_.sta", "chlsnow_.grd"},
      {2, 43, 44, "concstor_tracer_2_snow_model", "concflux_tracer_2_snow_model", "trisnow_.sta", "trisnow_.grd"},
  };
  for (const Expect& e : expected) {
    SCOPED_TRACE(e.tracer);
    TracerBlock& b = snow.tracerBlocks[static_cast<std::size_t>(e.tracer)];
    EXPECT_EQ(b.concStorIndex, e.stor);
    EXPECT_EQ(b.concFluxIndex, e.flux);
    // The name is built from the tracer name, the first five letters of the module name and the
    // first three of the extension: chl + snow_ + .sta, with "stat" cut to "sta".
    EXPECT_EQ(b.statisticsFileName, base + e.statFile);
    EXPECT_EQ(b.gridFileName, base + e.gridFile);
    const GridPoolEntry& stor = m.pool[e.stor];
    const GridPoolEntry& flux = m.pool[e.flux];
    EXPECT_EQ(stor.internalName, e.storName);
    EXPECT_EQ(flux.internalName, e.fluxName);
    // Both grids carry the same file name. They don't collide on output, because the flux grid has
    // write mode 0.
    EXPECT_EQ(stor.fileName, b.gridFileName);
    EXPECT_EQ(flux.fileName, b.gridFileName);
    // The pool keeps the address of a grid inside its block, so tracerBlocks must not be resized
    // or moved while the entries are registered.
    EXPECT_EQ(stor.grid, &b.concStorGrid);
    EXPECT_EQ(flux.grid, &b.concFluxGrid);
    EXPECT_EQ(stor.writeMode, 1);  // the tracer's grid code 11
    EXPECT_EQ(stor.periodStatistic, 1);
    EXPECT_EQ(flux.writeMode, 0);
    EXPECT_EQ(flux.periodStatistic, 0);
    // A fresh start: no-data outside the model area, else 0; the flux grid 0 everywhere.
    EXPECT_EQ(b.concStorGrid[1][1], 0.0f);
    EXPECT_EQ(b.concStorGrid[1][2], kNodata);
    EXPECT_EQ(b.concStorGrid[2][2], 0.0f);
    EXPECT_EQ(b.concFluxGrid[1][2], 0.0f);
    // Accumulators: codes and area fractions of the zone table, nothing counted.
    ASSERT_EQ(b.zoneAccumulators.size(), 3u);
    EXPECT_EQ(b.zoneAccumulators[2].code, 5.0);
    EXPECT_EQ(b.zoneAccumulators[2].areaFraction, 0.75);
    EXPECT_EQ(b.zoneAccumulators[2].weight, 0.0);
    EXPECT_EQ(b.inputConcFluxGrid, nullptr);
    ASSERT_NE(b.concentrationStatistics, nullptr);
    // The statistics work directly on the block's accumulators, which ties them to that vector's
    // memory in the same way.
    EXPECT_EQ(b.concentrationStatistics->zoneRecords, b.zoneAccumulators.data());
  }
  EXPECT_EQ(test::readFile(base + "chlsnow_.sta"),
            "YY\tMM\tDD\tHH\t\"3\"\t\"5\"\ttot_average\n"
            "tracer concentration for tracer 1 (chl) _submodel:snow_model\n"
            "--\t--\t--\t--\t0.2500000\t0.7500000\t1.0000\n");
  EXPECT_EQ(*m.registry[1].title, "tracer concentration for tracer 2 (tri) _submodel:snow_model");
  // The zone table the statistics read from is the module's, not the model's.
  EXPECT_EQ(m.zones[2].weight, 2.0);
}

TEST(InitTracers, StoredStateGridIsReadInPlaceOfZeros) {
  TracerModel m(40, 1);
  test::WorkingDir here(m.dir.path());  // the hole filling logs to modell.log
  // Uses the file name that InitTracers builds for this tracer and module, and the extent and cell
  // size given in context().
  test::writeFile(m.dir.file("chlsnow_.grd"),
                  "ncols 2\nnrows 2\nxllcorner 3\nyllcorner 5\ncellsize 100\nNODATA_value -9999\n"
                  "1.5 -9999\n2 3\n");
  Module snow(m, "snow_model", 1440.0f);
  // Has to be set before init(), which decides there between the stored grid and zeros.
  snow.readGridFlag = 1;
  ASSERT_EQ(snow.init(m, 1), 0) << m.out.str();
  const TracerBlock& b = snow.tracerBlocks[1];
  EXPECT_EQ(b.concStorGrid[1][1], 1.5f);
  EXPECT_EQ(b.concStorGrid[1][2], kNodata);
  EXPECT_EQ(b.concStorGrid[2][2], 3.0f);
  EXPECT_EQ(b.concStorIndex, 41);
  EXPECT_EQ(m.pool[41].grid, &b.concStorGrid);
  EXPECT_NE(m.out.str().find("reading " + b.gridFileName + " for snow_model...\n"), std::string::npos);
}

TEST(InitTracers, NoTracersSetsNothingUp) {
  TracerModel m(40, 0);
  Module snow(m, "snow_model", 1440.0f);
  // No tracers is a normal case with code 0, not an error.
  EXPECT_EQ(snow.init(m, 0), 0);
  EXPECT_TRUE(snow.tracerBlocks.empty());
  EXPECT_TRUE(m.pool[41].isFree());
}

TEST(InitTracers, DecayFactorIsKeptPerModuleStep) {
  struct Case {
    int radioactive;
    double halfTime;  // [d]
    float step;       // [min]
    double factor;
  };
  // The factor is 0.5 to the power of step / 1440 / half-life. 60 minutes at a half-life of one
  // day give 0.5^(1/24). Without the radioactive mark the half-life is ignored, so -9999 does no
  // harm and the factor is 1.
  const Case cases[] = {
      {1, 1.0, 1440.0f, 0.5},
      {1, 10.0, 1440.0f, 0.9330329915368074},  // 2^(-1/10): a tenth of a half-life a day
      {1, 1.0, 60.0f, std::pow(0.5, 1.0 / 24.0)},
      {0, -9999.0, 1440.0f, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    TracerModel m(40, 1);
    m.tracers[1].radioactive = c.radioactive;
    m.tracers[1].halfTime = c.halfTime;
    Module mod(m, "snow_model", c.step);
    ASSERT_EQ(mod.init(m, 1), 0) << m.out.str();
    EXPECT_NEAR(mod.tracerBlocks[1].decayFactor, c.factor, 1e-9);
  }
}

// Both modules read the same tracer entry, but the factor depends on their own step, so it is kept
// in the module's block and not in the shared list.
TEST(InitTracers, ModulesWithOtherStepsDoNotOverwriteEachOthersFactor) {
  TracerModel m(40, 1);
  m.tracers[1].radioactive = 1;
  m.tracers[1].halfTime = 1.0;
  Module daily(m, "snow_model", 1440.0f);
  Module hourly(m, "interception_model", 60.0f);
  ASSERT_EQ(daily.init(m, 1), 0);
  ASSERT_EQ(hourly.init(m, 1), 0);
  EXPECT_NEAR(daily.tracerBlocks[1].decayFactor, 0.5, 1e-9);
  EXPECT_NEAR(hourly.tracerBlocks[1].decayFactor, std::pow(0.5, 1.0 / 24.0), 1e-9);
  // The second module's grids follow the first module's.
  EXPECT_EQ(hourly.tracerBlocks[1].concStorIndex, 43);
  EXPECT_EQ(hourly.tracerBlocks[1].concFluxIndex, 44);
}

TEST(InitTracers, FullPoolIsCode12) {
  {
    // Entry 999 is the last that can be handed out, so the storage grid already finds no room.
    TracerModel m(999, 1);
    Module snow(m, "snow_model", 1440.0f);
    EXPECT_EQ(snow.init(m, 1), 12);
    EXPECT_NE(m.out.str().find("kein freies Grid mehr, gridmaxanzahl hoeher als 1000 setzen!\n"),
              std::string::npos);
  }
  {  // room for the storage grid only: the flux grid is refused
    TracerModel m(998, 1);
    Module snow(m, "snow_model", 1440.0f);
    EXPECT_EQ(snow.init(m, 1), 12);
    // The refusal does not undo what was registered before it: the storage grid keeps its entry
    // until ReleaseTracers is called, so a failed set-up needs the release too.
    EXPECT_EQ(m.pool[999].internalName, "concstor_tracer_1_snow_model");
    EXPECT_NE(m.out.str().find("no free grid in memory,(max. 1000)!\n"), std::string::npos);
    snow.ReleaseTracers();
    EXPECT_TRUE(m.pool[999].isFree());
  }
}

TEST(InitTracers, OverlongNamesAreRefused) {
  {  // a folder that makes the file names longer than 1199 characters
    TracerModel m(40, 1);
    // 1190 + 1 characters of folder and 12 of "chlsnow_.sta" make 1203, above the limit of 1199.
    m.tracers[1].path = std::string(1190, 'p') + "/";
    Module snow(m, "snow_model", 1440.0f);
    EXPECT_EQ(snow.init(m, 1), kErrTracerNameTooLong);
    EXPECT_NE(m.out.str().find("the statistics file name of tracer 1 in module snow_model is longer than 1199 "
                               "characters"),
              std::string::npos);
    // The names are checked before registration, so a refused name leaves no entry behind.
    EXPECT_TRUE(m.pool[41].isFree());
  }
  {  // a module name that makes the internal grid names longer than 299 characters
    TracerModel m(40, 1);
    // "concstor_tracer_1_" has 18 characters, and 18 + 290 = 308 is above 299. The file names stay
    // short, since they take five letters of the module name.
    const std::string longName(290, 'm');
    Module mod(m, longName, 1440.0f);
    EXPECT_EQ(mod.init(m, 1), kErrTracerNameTooLong);
    EXPECT_NE(m.out.str().find("the storage grid name of tracer 1 in module " + longName), std::string::npos);
    EXPECT_TRUE(m.pool[41].isFree());
  }
}

TEST(ReleaseTracers, FreesTheEntriesAndWritesBufferedRows) {
  TracerModel m(40, 2);
  Module snow(m, "snow_model", 1440.0f);
  ASSERT_EQ(snow.init(m, 2), 0);
  zonalstatistic& s = *snow.tracerBlocks[1].concentrationStatistics;
  s.BeginStep();
  s.AddCell(1, 1, 1, 2.0);
  s.AddCell(2, 1, 2, 4.0);
  // Closes the step, but its row may still sit in the buffer; the release below has to bring it to
  // the file.
  s.EndStep(2009, 3, 15, 24);
  snow.ReleaseTracers();
  for (int k = 41; k <= 44; ++k) EXPECT_TRUE(m.pool[k].isFree()) << k;
  EXPECT_TRUE(snow.tracerBlocks.empty());
  const std::string file = test::readFile(m.dir.path().string() + "/chlsnow_.sta");
  // The total weights the zone means by area share: 0.25 * 2 + 0.75 * 4 = 3.5.
  EXPECT_NE(file.find("2009\t 3\t15\t24\t2\t4\t3.5\n"), std::string::npos) << file;
  snow.ReleaseTracers();  // a second release finds nothing to do
  // The freed entries are handed out again from the first.
  EXPECT_EQ(snow.RegisterGridInNextFreeEntry("x", nullptr, nullptr, 0, "x", 0), 41);
}

}  // namespace
}  // namespace tarnu
