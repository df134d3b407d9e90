// Kernels of a surface-routing pass against hand-computed clips, moves and storages.
#include <gtest/gtest.h>

#include <limits>

#include "runoff/surfrout_pass.h"

namespace tarnu {
namespace {

TEST(SurfacePassKernels, Clip_CutsTheShareToWhatTheCellHolds) {
  // Discharges 1 + 0.5 + 0.25 m3/s; a negative one and one that is not a number send nothing.
  const float F[9] = {9.0f, 1.0f, -2.0f, 0.5f, std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f, 0.0f, 0.25f};
  EXPECT_DOUBLE_EQ(sendableDischarge(F), 1.75);

  struct Case {
    double sendable, length;  // [m3/s], [s]
    float storage;            // [mm] over 10,000 m2
    float share;
  };
  const Case cases[] = {
      {2.0, 10.0, 1.0f, 0.5f},   // 20 m3 asked, 10 m3 held
      {2.0, 10.0, 5.0f, 1.0f},   // 50 m3 held: all of it
      {2.0, 10.0, 2.0f, 1.0f},   // exactly what it holds
      {2.0, 10.0, 0.0f, 0.0f},   // dry
      {2.0, 10.0, -1.0f, 0.0f},  // a rounding deficit sends nothing
      {0.0, 10.0, 0.0f, 1.0f},   // nothing to send
  };
  for (const Case& c : cases)
    EXPECT_FLOAT_EQ(passOutflowShare(c.sendable, c.length, c.storage, 10000.0), c.share)
        << c.sendable << " m3/s, " << c.storage << " mm";
}

TEST(SurfacePassKernels, MoveAndStorageUpdate_KeepWaterAndTracerMass) {
  // A cell of 100 m2 holding 10 mm at concentration 2 receives 0.01 m3/s at
  // concentration 3 (its sender's 0.02 m3/s at a share of 0.5) for 100 s: 1 m3
  // = 10 mm and a content of 30; it sends 0.004 m3/s, a quarter of it off the
  // model area: 4 mm and a content of 8 leave.
  PassMove m;
  const double q = inflowOf(0.02f, 0.5f);
  ASSERT_TRUE(addInflow(m, q));
  EXPECT_FALSE(addInflow(m, inflowOf(0.02f, 0.0f)));
  float mass = 0.0f;
  addTracerInflow(mass, q, 3.0f);
  addOutflow(m, 0.003, 1.0, false, 100.0);
  addOutflow(m, 0.001, 1.0, true, 100.0);
  addOutflow(m, -0.5, 1.0, true, 100.0);
  EXPECT_NEAR(m.in, 0.01, 1e-9);  // [m3/s] of a float discharge
  EXPECT_NEAR(m.sent, 0.004, 1e-12);
  EXPECT_NEAR(m.lost, 0.1, 1e-12);  // [m3]
  const double area = 100.0;
  const double in = depthOf(overPass(m.in, 100.0), area);
  double leaving = depthOf(overPass(m.sent, 100.0), area);
  EXPECT_NEAR(in, 10.0, 1e-5);
  EXPECT_NEAR(leaving, 4.0, 1e-5);
  const float content = tracerContentAfterPass(2.0, 10.0, tracerMassOverPass(mass, 100.0), area, leaving);
  EXPECT_NEAR(content, 20.0 + 30.0 - 8.0, 1e-4);
  const double s = storageAfterPass(10.0, in, leaving);
  EXPECT_NEAR(s, 16.0, 1e-5);
  EXPECT_NEAR(concentrationOf(content, s), 42.0 / 16.0, 1e-5);
  // The water balance of the cell: storage + in = storage after + leaving [mm].
  EXPECT_NEAR(10.0 + in, s + leaving, 1e-9);
}

TEST(SurfacePassKernels, RoundingDeficitAndHandOver) {
  double leaving = 4.0;
  EXPECT_DOUBLE_EQ(storageAfterPass(2.0, 1.0, leaving), 0.0);
  EXPECT_DOUBLE_EQ(leaving, 3.0);  // it took only what there was
  EXPECT_FLOAT_EQ(concentrationOf(5.0f, 0.0), 0.0f);

  float directflow = 3.0f, directflowConc = 1.0f, conc = 4.0f;
  handOverWater(directflow, 2.0);
  handOverTracer(directflowConc, conc, 2.0);
  EXPECT_FLOAT_EQ(directflow, 5.0f);
  EXPECT_FLOAT_EQ(directflowConc, 9.0f);  // 1 + 4 * 2
  EXPECT_FLOAT_EQ(conc, 0.0f);
  EXPECT_FLOAT_EQ(waterSurface(100.0f, 250.0f), 100.25f);
  EXPECT_FLOAT_EQ(depthInMetres(250.0), 0.25f);
}

}  // namespace
}  // namespace tarnu
