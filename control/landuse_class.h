// LanduseClass: one record of the land-use table, with the accessors the process modules call.
//
// Read by the settings object from "[landuse_table]" (control/landuse_table.h)
// and handed to every process module; a cell of a land-use layer grid holds a
// 1-based index into the table. Record 0 is the head: its `code` holds the
// number of classes, its reset and write days the table-wide ones.
//
// Fix-point arrays have the elements 0..fixPointCount; element 0 repeats the
// last one (`JulDays`: the last one - 366), so the last fix point of the year
// before precedes the first. In the one-line form `rsc`, `rs_interception`
// and `rs_evaporation` hold months instead: 1..12, 0 repeats December and 13
// January. An array a record does not have is empty.
//
// The getters are plain reads of one field, called per cell and step inside
// parallel row loops: none allocates, locks or fails.
//
// The seasonal parameters at a day or date (control/landuse_evaluation.h
// states their contract) are const members as well: they neither write
// `shiftedJulDays` nor `monthLengths`, which keep the values of the reading.
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "control/landuse_evaluation.h"
#include "control/landuse_grids.h"

namespace tarnu {


// Methods of a class: how its seasonal parameters are given.
enum LanduseMethod : int {
  kLanduseOneLine = 1,
  kLanduseVariableDayCount = 2,
  kLanduseDynamicPhenology1 = 3,
  kLanduseDynamicPhenology2 = 4,
  kLanduseDynamicPhenology3 = 5,
  kLanduseDynamicPhenology4 = 6,
};

// Tillage day list of a class without tillage days.
inline constexpr int kNoSoilTillage = -9999;
// `IntercepCap` of a class that does not give one [mm].
inline constexpr float kIntercepCapNotGiven = -1.0f;
// Stem diameter and residue cover [-] of a block that does not give them; a
// one-line class, which has neither, yields them at every day.
inline constexpr float kDefaultStemDiameter = 0.01f;
inline constexpr float kDefaultResidueCover = 0.01f;

struct LanduseClass {
  LanduseClass() = default;
  explicit LanduseClass(int c) : code(c) {}

  std::string name;
  int code = 0;  // land-use code of the grids; in record 0 the number of classes
  int method = 0;
  int fixPointCount = 0;
  int startTimesCount = 0;
  int StartVegetationPeriodForBalance = 0;  // fix-point number
  int StopVegetationPeriodForBalance = 1000;
  int JDVegetationResetForBalance = 1;  // [Julian day]
  int JDVegetationWriteForBalance = 0;  // [Julian day]
  LanduseGridSet* startTimesGrids = nullptr;
  LanduseGridSet* phenologyStartGrids = nullptr;
  LanduseGridSet* forcingThresholdGrids = nullptr;
  LanduseGridSet* forcingSumGrids = nullptr;
  int forcedStartDay = 0;  // [Julian day]
  int startFixPointIndex = 0;

  std::vector<int> JulDays;         // [Julian day]
  std::vector<int> shiftedJulDays;  // [Julian day]
  std::vector<float> rsc;              // canopy resistance [s/m]
  std::vector<float> rs_interception;  // [s/m]
  std::vector<float> rs_evaporation;   // [s/m]
  std::vector<float> Albedo;           // [-]
  std::vector<float> LAI;              // [m2/m2]
  std::vector<float> Z0;               // roughness length [m]
  std::vector<float> VCF;              // vegetation cover fraction [-]
  std::vector<float> RootDepth;        // [m]
  std::vector<float> AltDep;           // fix-point shift with altitude [day/m]
  std::vector<float> ForcingThreshold;  // method 5 only

  float RootDist = 0.0f;
  float HReduDry = 0.0f;
  float TReduWet = 0.0f;
  float LimitReduWet = 0.0f;
  float FStar = 0.0f;
  int JDReset_TStart = 0;
  int DP1_t1_dorm = 0;
  float DP1_T_Bf = 0.0f;
  int DP2_t0_dorm = 0;
  int DP2_t1_dorm = 0;
  float DP2_T_Bc = 0.0f;
  float DP2_T_Bf = 0.0f;
  float DP2_Par_a = 0.0f;
  float DP2_Par_b = 0.0f;
  float DP2_Offset_1 = 0.0f;
  float DP2_Offset_2 = 0.0f;
  int DP4_t0_dorm = 0;
  int DP4_t1_dorm = 0;
  float DP4_T0 = 0.0f;
  float DP4_T1 = 0.0f;
  float DP4_Par_a = 0.0f;
  float DP4_Par_b = 0.0f;
  float DP4_T_xylstop = 0.0f;
  int DP4_t_xs1 = 0;
  int DP4_SPSLF = 0;
  int maxStartJDforDP1 = 0;  // [Julian day]
  std::uint8_t forcingActive = 0;
  float StressFactorDynPhen = 0.0f;
  float IntercepCap = kIntercepCapNotGiven;

  std::vector<int> soilTillageDays;  // 0..soilTillageCount [Julian day]
  int soilTillageCount = 0;
  int SR_cultivation = 0;  // 1 conserving, 2 nonconserving, 3 other
  std::vector<float> SR_StemDiameter;
  std::vector<float> SR_ResidCovrg;
  float SR_CropDistX = 0.0f;
  float SR_CropDistY = 0.0f;
  float SR_K_ST = 0.0f;
  float SR_C_WR = 0.0f;
  std::vector<float> SR_rough_coeff1;  // 0..3
  std::vector<float> SR_rough_coeff2;  // 0..3
  // Days of each month; 0 is the December of the year before [day].
  std::array<int, 13> monthLengths = {31, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

  const std::string& GetName() const noexcept { return name; }
  int GetCode() const noexcept { return code; }
  void SetCode(int c) noexcept { code = c; }
  int GetMethod() const noexcept { return method; }
  int GetFixPointCount() const noexcept { return fixPointCount; }
  const int* GetJulDays() const noexcept { return JulDays.data(); }
  int GetJulDay(int i) const noexcept { return inFixPoints(i, JulDays) ? JulDays[index(i)] : -1; }
  const float* GetAltDeps() const noexcept { return AltDep.data(); }
  float GetAltDep(int i) const noexcept { return inFixPoints(i, AltDep) ? AltDep[index(i)] : 0.0f; }
  const float* GetForcingThresholds() const noexcept { return ForcingThreshold.data(); }
  float GetForcingThreshold(int i) const noexcept {
    return method == kLanduseDynamicPhenology3 && inFixPoints(i, ForcingThreshold) ? ForcingThreshold[index(i)]
                                                                                    : -1.0f;
  }
  float GetRootDist() const noexcept { return RootDist; }
  float GetHReduDry() const noexcept { return HReduDry; }
  float GetTReduWet() const noexcept { return TReduWet; }
  float GetLimitReduWet() const noexcept { return LimitReduWet; }
  float GetIntercepCap() const noexcept { return IntercepCap; }
  float GetStressFactorDynPhen() const noexcept { return StressFactorDynPhen; }
  float GetFStar() const noexcept { return FStar; }
  int GetStartVegetationPeriodForBalance() const noexcept { return StartVegetationPeriodForBalance; }
  int GetStopVegetationPeriodForBalance() const noexcept { return StopVegetationPeriodForBalance; }
  int GetJDVegetationResetForBalance() const noexcept { return JDVegetationResetForBalance; }
  int GetJDVegetationWriteForBalance() const noexcept { return JDVegetationWriteForBalance; }
  void SetJDVegetationResetForBalance(int day) noexcept { JDVegetationResetForBalance = day; }
  void SetJDVegetationWriteForBalance(int day) noexcept { JDVegetationWriteForBalance = day; }
  void GetSoilTillageDays(int& count, const int*& days) const noexcept {
    count = soilTillageCount;
    days = soilTillageDays.data();
  }
  int GetSR_cultivation() const noexcept { return SR_cultivation; }
  float GetSR_CropDistX() const noexcept { return SR_CropDistX; }
  float GetSR_CropDistY() const noexcept { return SR_CropDistY; }
  float GetSR_K_ST() const noexcept { return SR_K_ST; }
  float GetSR_C_WR() const noexcept { return SR_C_WR; }
  void GetSR_rough_coeff1(float& a, float& b, float& c) const noexcept { roughCoefficients(SR_rough_coeff1, a, b, c); }
  void GetSR_rough_coeff2(float& a, float& b, float& c) const noexcept { roughCoefficients(SR_rough_coeff2, a, b, c); }
  int GetDP1_t1_dorm() const noexcept { return DP1_t1_dorm; }
  int GetDP2_t0_dorm() const noexcept { return DP2_t0_dorm; }
  int GetDP2_t1_dorm() const noexcept { return DP2_t1_dorm; }
  int GetDP4_t0_dorm() const noexcept { return DP4_t0_dorm; }
  int GetDP4_t1_dorm() const noexcept { return DP4_t1_dorm; }
  int GetDP4_t_xs1() const noexcept { return DP4_t_xs1; }
  int GetDP4_SPSLF() const noexcept { return DP4_SPSLF; }
  int GetJDReset_TStart() const noexcept { return JDReset_TStart; }
  int GetMaxStartJDforDP1() const noexcept { return maxStartJDforDP1; }
  float GetDP1_T_Bf() const noexcept { return DP1_T_Bf; }
  float GetDP2_T_Bf() const noexcept { return DP2_T_Bf; }
  float GetDP2_T_Bc() const noexcept { return DP2_T_Bc; }
  float GetDP2_Par_a() const noexcept { return DP2_Par_a; }
  float GetDP2_Par_b() const noexcept { return DP2_Par_b; }
  float GetDP2_Offset_1() const noexcept { return DP2_Offset_1; }
  float GetDP2_Offset_2() const noexcept { return DP2_Offset_2; }
  float GetDP4_T0() const noexcept { return DP4_T0; }
  float GetDP4_T1() const noexcept { return DP4_T1; }
  float GetDP4_Par_a() const noexcept { return DP4_Par_a; }
  float GetDP4_Par_b() const noexcept { return DP4_Par_b; }
  float GetDP4_T_xylstop() const noexcept { return DP4_T_xylstop; }
  int GetForcedStartDay() const noexcept { return forcedStartDay; }
  void SetForcedStartDay(int day) noexcept { forcedStartDay = day; }
  std::uint8_t IsForcingActive() const noexcept { return forcingActive; }
  void SetForcingActive(std::uint8_t flag) noexcept { forcingActive = flag; }
  int GetStartFixPointIndex() const noexcept { return startFixPointIndex; }
  void SetForcingThresholdGrids(LanduseGridSet* grids) noexcept { forcingThresholdGrids = grids; }
  void SetForcingSumGrids(LanduseGridSet* grids) noexcept { forcingSumGrids = grids; }
  void SetPhenologyStartGrids(LanduseGridSet* grids) noexcept { phenologyStartGrids = grids; }
  void SetStartTimesGrids(LanduseGridSet* grids, int count) noexcept {
    startTimesGrids = grids;
    startTimesCount = count;
  }

  // Seasonal parameters of one cell (control/landuse_evaluation.cpp). `stream`
  // receives the messages; the cell is (layer 1..L, row, column), altitude its
  // elevation [m]; days are Julian days. Failures throw the codes of
  // control/landuse_evaluation.h.

  // Julian day of a date; February by the land-use rule (28 days when the year
  // is not divisible by 4 or divisible by 400, else 29). Outside 0..366: 150.
  int DayOfYear(int day, int month, int year) const;
  // Day S[i] of fix point i (0..n) after the altitude or phenology-start shift;
  // S[1..n] outside -1..366 print their message and throw 152.
  int ShiftedJulDay(std::ostream& stream, int i, int start, float altitude) const;
  // All of S[0..n] into shifted[0..n], the caller's storage.
  void ShiftFixPoints(std::ostream& stream, int start, float altitude, int* shifted) const;
  // First fix point i with S[i] >= day or S[i] < 0; n + 1 when none (1 when n <= 0).
  int FindFixPoint(std::ostream& stream, int day, int start, float altitude) const;

  float GetAlbedoAtDay(std::ostream& stream, int day, int layer, int row, int column, float altitude) const;
  float GetRootDepthAtDay(std::ostream& stream, int day, int layer, int row, int column, float altitude) const;
  float GetVegetationCoverAtDay(std::ostream& stream, int day, int layer, int row, int column, float altitude) const;
  float GetLeafAreaIndexAtDay(std::ostream& stream, int day, int layer, int row, int column, float altitude) const;
  float GetRoughnessLengthAtDay(std::ostream& stream, int day, int layer, int row, int column, float altitude) const;
  float GetResidueCoverAtDay(std::ostream& stream, int day, int layer, int row, int column, float altitude) const;
  float GetStemDiameterAtDay(std::ostream& stream, int day, int layer, int row, int column, float altitude) const;
  float GetSoilEvaporationResistanceAtDay(std::ostream& stream, int day, int layer, int row, int column,
                                          float altitude) const;
  float GetInterceptionResistanceAtDay(std::ostream& stream, int day, int layer, int row, int column,
                                       float altitude) const;
  float GetCanopyResistanceAtDay(std::ostream& stream, int day, int layer, int row, int column, float altitude) const;
  // The day itself on the day the stop fix point is reached, -1.0 on other days,
  // 0.0 for a class without a stop fix point.
  float GetVegetationStopDay(std::ostream& stream, int day, int layer, int row, int column, float altitude) const;
  // The day itself on a day that opens the vegetation period, -1.0 otherwise,
  // 0.0 for a class without a start fix point.
  float GetVegetationPeriodDay(std::ostream& stream, int day, int layer, int row, int column, float altitude) const;

  float GetAlbedoAtDate(std::ostream& stream, int day, int month, int year, int layer, float altitude, int row,
                        int column) const;
  float GetRootDepthAtDate(std::ostream& stream, int day, int month, int year, int layer, float altitude, int row,
                           int column) const;
  float GetVegetationCoverAtDate(std::ostream& stream, int day, int month, int year, int layer, float altitude,
                                 int row, int column) const;
  float GetLeafAreaIndexAtDate(std::ostream& stream, int day, int month, int year, int layer, float altitude,
                               int row, int column) const;
  float GetRoughnessLengthAtDate(std::ostream& stream, int day, int month, int year, int layer, float altitude,
                                 int row, int column) const;
  float GetResidueCoverAtDate(std::ostream& stream, int day, int month, int year, int layer, float altitude,
                              int row, int column) const;
  float GetStemDiameterAtDate(std::ostream& stream, int day, int month, int year, int layer, float altitude,
                              int row, int column) const;
  // Whether the date look-up of the seasonal values `v` (one of the arrays
  // above) gives one value to every cell whose altitude lies in [low, high]
  // [m], and fails by its fix points' days for none of them (a date that
  // fails, fails for all alike). Then a look-up at one such altitude stands
  // for them all. False wherever the value may depend on the cell otherwise.
  bool SameValueAtAltitudes(const std::vector<float>& v, float low, float high) const;
  float GetSoilEvaporationResistanceAtDate(std::ostream& stream, int day, int month, int year, int layer,
                                           float altitude, int row, int column) const;
  float GetInterceptionResistanceAtDate(std::ostream& stream, int day, int month, int year, int layer,
                                        float altitude, int row, int column) const;
  float GetCanopyResistanceAtDate(std::ostream& stream, int day, int month, int year, int layer, float altitude,
                                  int row, int column) const;
  float GetVegetationStopDayAtDate(std::ostream& stream, int day, int month, int year, int layer, float altitude,
                                   int row, int column) const;
  float GetVegetationPeriodDayAtDate(std::ostream& stream, int day, int month, int year, int layer,
                                     float altitude, int row, int column) const;

  // DynamicPhenology_1, _2 and _4 at the first date of the run: switches the
  // forcing on and, once `maxStartJDforDP1` has passed, forces the start day.
  void ActivateForcing(int day, int month, int year);

private:
  static std::size_t index(int i) noexcept { return static_cast<std::size_t>(i); }
  // The array test keeps a record without the array (record 0) from being read past its end.
  template <typename T>
  bool inFixPoints(int i, const std::vector<T>& a) const noexcept {
    return i >= 0 && i <= fixPointCount && index(i) < a.size();
  }
  // A record without coefficients (the one-line form, record 0) yields zeros.
  static void roughCoefficients(const std::vector<float>& k, float& a, float& b, float& c) noexcept {
    const bool has = k.size() >= 4;
    a = has ? k[1] : 0.0f;
    b = has ? k[2] : 0.0f;
    c = has ? k[3] : 0.0f;
  }
};

}  // namespace tarnu
