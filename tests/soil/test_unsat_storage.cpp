// The unsaturated zone's block of the state file: its text, a round trip of
// the travel-time zones and linear storages with every digit, and the blocks
// that do not fit.
#include <gtest/gtest.h>

#include <string>

#include "framework/state_file.h"
#include "soil/unsat_fixture.h"

namespace tarnu {
namespace {

using test::kNoData;
using test::UnsatBasin;
using test::UnsatOptions;

// Two sub-basins: code 1 in zones 1..3 of the travel times, code 2 in zone 1.
struct StoredUnsat {
  // Columns 1 and 2 belong to code 1 and column 3 to code 2, so sub-basin 1 has four cells and
  // sub-basin 2 has two.
  StoredUnsat() : b({{1, 1, 2}, {1, 1, 2}}) {
    FloatMatrix& g = b.add("flow_times", kNoData);
    // Seconds, rounded up to hourly zones: 3600, 3601, 7200 and 10000 put the cells of sub-basin 1
    // in zones 1, 2, 2 and 3; both cells of sub-basin 2 fall in zone 1.
    const float minutes[2][3] = {{3600.0f, 3601.0f, 100.0f}, {7200.0f, 10000.0f, 3600.0f}};
    for (int r = 1; r <= 2; ++r)
      for (int c = 1; c <= 3; ++c) g[r][c] = minutes[r - 1][c - 1];
    m = b.build(test::unsatSection(UnsatOptions{}, "1 2", "2 2\n1 1\n0.1 0.1\n4 4\n0.5 0.5\n0.1 0.1\n"));
    EXPECT_EQ(b.err, 0) << b.out.str();
    test::InFolder here(b.dir.path());
    // Sizes the zone vectors that fill() walks through, so it has to run first. It also writes
    // modell.log, hence the change to the scratch folder.
    m->InitFlowTravelTimes();
    m->QDd = DischargeTable::allocate(b.out, 0, 2, "");
    m->QIi = DischargeTable::allocate(b.out, 0, 2, "");
  }
  // Water travelling in every zone and in the two storages, distinct per field.
  void fill() {
    for (int j = 1; j <= 2; ++j) {
      for (std::size_t k = 1; k < m->zoneFZT_QD[0][static_cast<std::size_t>(j)].size(); ++k) {
        FlowTimeZone& d = m->zoneFZT_QD[0][static_cast<std::size_t>(j)][k];
        FlowTimeZone& i = m->zoneFZT_QI[0][static_cast<std::size_t>(j)][k];
        // Sub-basin 1, zone 2 gets n = 1 and sx = 1.25 + 12 = 13.25 for QD, n = 0.5 and sx =
        // 0.0625 * 3 = 0.1875 for QI. Binary fractions like these print exactly in few digits.
        d.n = 0.5 * static_cast<double>(k);
        d.sx = 1.25 + static_cast<double>(j * 10 + static_cast<int>(k));
        i.n = 0.25 * static_cast<double>(k);
        i.sx = 0.0625 * static_cast<double>(j + static_cast<int>(k));
      }
      m->QDd[0][j] = 0.375f * static_cast<float>(j);
      m->QIi[0][j] = 0.0123456789f * static_cast<float>(j);
    }
    // A third: no number of few digits holds it.
    m->zoneFZT_QD[0][2][1].sx = 21.25 + 1.0 / 3.0;
  }
  // Must stay the state file name that unsatSection() puts into the section, since the module
  // takes it from there.
  std::string path() const { return b.dir.file("storage.ftz"); }
  void write() {
    test::InFolder here(b.dir.path());
    m->WriteStorage();
  }
  int read() {
    test::InFolder here(b.dir.path());
    return test::thrownCode([&] { m->ReadStorage(); });
  }

  // Declared before m and so destroyed after it: the module is built on pointers to this basin's
  // pool, soil table and output stream.
  UnsatBasin b;
  std::unique_ptr<unsatzonmodellklasse> m;
};

TEST(UnsatStorage, TheBlockInterleavesTheZonesOfASubbasinAndReadsBackToTheSameBytes) {
  StoredUnsat first;
  first.fill();
  // A section of another module stands in the file first, to show that the write keeps it and adds
  // its block behind.
  test::writeFile(first.path(), "[routing_model]\n\n");
  first.write();
  const std::string text = test::readFile(first.path());
  EXPECT_EQ(text.rfind("[routing_model]\n\n[unsatzon_model]\n2 (number of subasins)\n1\t2\t(code)\n", 0), 0u) << text;
  // Sub-basin 1 has three zones: QD, QI, QD, QI, QD, QI, then QDd and QIi.
  const std::string zones =
      "0 (0=runoff, 1...9 = tracers)\n1 3 (zone 1 and maxzeit)\n"
      "0.5 12.25 1 0.25 4 (zoneFZT_QD.n/.sx/.zonenwert/.rel/.RelCellSum)\n"
      "0.25 0.125 1 0.25 4 (zoneFZT_QI.n/.sx/.zonenwert/.rel/.RelCellSum)\n"
      "1 13.25 2 0.5 3 (zoneFZT_QD.n/.sx/.zonenwert/.rel/.RelCellSum)\n"
      "0.5 0.1875 2 0.5 3 (zoneFZT_QI.n/.sx/.zonenwert/.rel/.RelCellSum)\n"
      "1.5 14.25 3 0.25 1 (zoneFZT_QD.n/.sx/.zonenwert/.rel/.RelCellSum)\n"
      "0.75 0.25 3 0.25 1 (zoneFZT_QI.n/.sx/.zonenwert/.rel/.RelCellSum)\n"
      "0.375 (QDd[0][1])\n0.0123456791 (QIi[0][1])\n2 1 (zone 2 and maxzeit)\n"
      "0.5 21.583333333333332 1 1 2 (zoneFZT_QD";
  // In the line "1 13.25 2 0.5 3", zone 2 holds 2 of the 4 cells (rel 0.5), and 3 cells lie in
  // zone 2 or later (RelCellSum). The text breaks off inside sub-basin 2, after the sx that needs
  // 17 digits.
  EXPECT_NE(text.find(zones), std::string::npos) << text;
  EXPECT_EQ(text.substr(text.size() - 3), ")\n\n");

  // Never filled, so the values checked below can only come from the file.
  StoredUnsat second;
  test::writeFile(second.path(), text);
  ASSERT_EQ(second.read(), 0) << second.b.out.str();
  EXPECT_EQ(second.m->zoneFZT_QD[0][1][2].sx, 13.25);
  // The text says 0.0123456791, yet nine significant digits are enough to give back the same
  // float.
  EXPECT_EQ(second.m->QIi[0][1], 0.0123456789f);
  EXPECT_EQ(second.m->QIi[0][2], 2.0f * 0.0123456789f);
  EXPECT_EQ(second.m->zoneFZT_QD[0][2][1].sx, 21.25 + 1.0 / 3.0);
  // Back to the bare first section, because the write keeps what the file already holds and a
  // second block would spoil the comparison.
  test::writeFile(second.path(), "[routing_model]\n\n");
  second.write();
  EXPECT_EQ(test::readFile(second.path()), text);
}

TEST(UnsatStorage, ABlockThatDoesNotFitTheRunStopsWith71AndItsLabel) {
  StoredUnsat written;
  written.fill();
  written.write();
  const std::string text = test::readFile(written.path());
  const auto replaced = [&](const std::string& from, const std::string& to) {
    std::string t = text;
    // Only the first match changes. If a label in the written text changes, find() returns npos
    // and replace() throws, so a case cannot silently run on an unaltered file.
    t.replace(t.find(from), from.size(), to);
    return t;
  };
  // A misfit comes either from an edited file or from change, which alters the run after its
  // set-up; nullptr leaves the run as it is.
  const struct {
    const char* label;
    std::string file;
    void (*change)(unsatzonmodellklasse&);
    const char* message;
  } cases[] = {
      {"kelsqd 0.1 % off", text, [](unsatzonmodellklasse& m) { m.subbasins.kelsqd[2] *= 1.001; },
       "error in storage file content reading m:\n"},
      {"another sub-basin count", replaced("2 (number of subasins)", "3 (number of subasins)"), nullptr,
       "reading number of subbasins:\nvalue in actual control is:   2\nbut value in storage file is: 3\n"},
      {"another tracer count", replaced("0 (number of tracers)", "1 (number of tracers)"), nullptr,
       "reading number of tracers:\n"},
      {"a zone count that differs", text, [](unsatzonmodellklasse& m) { m.maxzeit[2] = 2.0f; },
       "reading maxzeit of actual subbasin:\nvalue in actual control is:   2\nbut value in storage file is: 1\n"},
      {"a stored 0 where the run has 0.1", replaced("0.10000000149011612 0.10000000149011612 (surface", "0 0.10000000149011612 (surface"), nullptr,
       "reading SR_Anteil:\nvalue in actual control is:   0.1\nbut value in storage file is: 0\n"},
      {"a zone line cut short", replaced("1 3 (zone 1 and maxzeit)\n0.5 12.25 1 0.25 4", "1 3 (zone 1 and maxzeit)\n0.5 12.25 1 0.25 x"),
       nullptr, "reading number of fields for zonal statistics QD:\nvalue in actual control is:   5\n"},
      {"no block", "[routing_model]\n\n", nullptr, "error locking for the section [unsatzon_model] in "},
  };
  for (const auto& c : cases) {
    StoredUnsat s;
    if (c.change != nullptr) c.change(*s.m);
    test::writeFile(s.path(), c.file);
    EXPECT_EQ(s.read(), kErrStateFileContent) << c.label;
    // Every case ends with the same code, so only the message tells which comparison stopped the
    // read.
    EXPECT_NE(s.b.out.str().find(c.message), std::string::npos) << c.label << "\n" << s.b.out.str();
  }
  // Within the tolerance, and a 0 stored for a 0 of the run, the block reads.
  StoredUnsat close;
  // One part in a million passes here, while the 0.1 % of the first case above is refused.
  close.m->subbasins.kelsqd[1] *= 1.000001;
  // The file with the stored 0 is the one refused above against 0.1; it reads now because the run
  // has 0 as well.
  close.m->subbasins.snowmeltRunoffFraction[1] = 0.0;
  test::writeFile(close.path(), replaced("0.10000000149011612 0.10000000149011612 (surface", "0 0.10000000149011612 (surface"));
  EXPECT_EQ(close.read(), 0) << close.b.out.str();

  StoredUnsat missing;
  // Nothing has written storage.ftz in this basin's new folder, so opening fails before any
  // content is compared.
  EXPECT_EQ(missing.read(), kErrStateFileOpen);
  EXPECT_NE(missing.b.out.str().find("error opening storage content file storage.ftz\n"), std::string::npos);
}

}  // namespace
}  // namespace tarnu
