// The section "[lake_model]", which every module with lakes reads for itself.
//
// Line 1: lake model on (not 0) or off; line 2: initialisation method;
// lines 3 and 4: albedo and roughness length of open water; line 5: lake
// state from grids. Each module reads as far as it needs: a module that uses
// line 5 but not lines 2-4 skips them. Without a pool grid "lake_codes" the
// module is warned that lake modelling is off for it and nothing is read.
#pragma once

#include <functional>
#include <string>

#include "framework/option_declarations.h"
#include "framework/value_declarations.h"

namespace tarnu {

class modelobject;
template <class T>
class Matrix;

// An initialisation method other than 1 (grids unchanged) and 2 (terrain lowered).
inline constexpr int kErrLakeInitMethod = 211;

struct LakeSettings {
  bool lakeGridFound = false;  // the pool holds "lake_codes"
  int active = 0;              // line 1
  int initMethod = 0;          // line 2, read only when active
  float albedoOpenWater = 0.0f;  // line 3 [-]
  float z0OpenWater = 0.0f;      // line 4 [m]
  int readGrids = 0;             // line 5
};

struct LakeSectionRequest {
  int lastLine = 1;  // 1..5: the lines 2..lastLine are read only when line 1 is not 0, except line 5
  bool skipSettings = false;  // lines 2-4 are passed over unread (their values stay 0)
  // Called when line 1 is not 0, before line 2: the module's own preconditions.
  std::function<void(const LakeSettings&)> beforeInitMethod;
};

// The values of "[lake_model]", each with its line.
const DeclarationTable& lakeDeclarations();

// The options of "[lake_model]": lakes on or off, and their initialisation
// method (each reader checks the method with its own message).
const OptionTable& lakeOptions();

// Reads the section as the request says. Opens the control-file copy when
// the module has none open (28 when it cannot), finds the section (17 when
// missing) and closes a copy it opened ("error closing " + path + "after
// reading initialization method for " + section, code 11).
LakeSettings readLakeSection(modelobject& module, const std::string& sectionName, const LakeSectionRequest& request);

// The error blocks of a module that finds lakes switched on in sectionName but
// cannot take them: its own pond flag is not set (throws `code`), or the
// initialisation method is neither 1 nor 2 (throws kErrLakeInitMethod).
[[noreturn]] void refuseLakesWithoutPond(modelobject& module, const std::string& sectionName, int code);
[[noreturn]] void refuseLakeInitMethod(modelobject& module, const std::string& sectionName);

// The ponding grid of lakes that are switched on: "ponding_storage", else
// "ponding_storage_top"; without either the lake error block and code 28.
const Matrix<float>* requirePondingGrid(modelobject& module);

}  // namespace tarnu
