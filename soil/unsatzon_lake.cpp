// Unsaturated zone and "[lake_model]": lake cells start saturated (but in a run going on from
// the state), method 2 also lowers the terrain of every lake cell to the lake bottom.
#include <ostream>

#include "control/soil_type.h"
#include "framework/errors.h"
#include "framework/lake_section.h"
#include "soil/unsatzon.h"

namespace tarnu {

void unsatzonmodellklasse::ReadLakeParameters(const std::string& sectionName) {
  if (!active) return;
  LakeSectionRequest request;
  request.lastLine = 2;
  request.beforeInitMethod = [&](const LakeSettings&) {
    if (pond_use != 1) refuseLakesWithoutPond(*this, sectionName, kErrLakeWithoutPond);
  };
  const LakeSettings lake = readLakeSection(*this, sectionName, request);
  lakeModelActive = lake.active;
  if (!lake.lakeGridFound || lake.active == 0) return;
  lakeInitMethod = lake.initMethod;
  lakeCodes_ = requiredGrid("lake_codes", Holds::nodataMeans("no lake"));  // a code of 0 or more is a lake cell
  if (lakeInitMethod != 1 && lakeInitMethod != 2) refuseLakeInitMethod(*this, sectionName);
  if (readGridFlag < 0) return;
  const bool adjustTerrain = lakeInitMethod == 2;
  // A run going on from the state (grids, tracer grids and state file) finds
  // the lake's columns as the run before left them: saturating them again
  // would undo what they drained and move their tables.
  const bool goingOn = readGridFlag == 1;
  FloatMatrix* irrigation = optionalGrid("irrigation_amounts", Holds::values());
  for (int r = 1; r <= nrows; ++r)
    for (int c = 1; c <= ncols; ++c) {
      if (!isModelCell(r, c) || !((*lakeCodes_)[r][c] >= 0.0f)) continue;
      // A run that reads its soil state takes as lake only the cells whose pond it read.
      const bool wet = readGridFlag == 0 || pondingStorage[r][c] > 1.0f;
      // Every run reads the terrain anew, and the lake's set-up wants its
      // cells level: every one is lowered to the lake's bottom as at the
      // start of the run that first took them, also those run dry since.
      if (adjustTerrain) {
        if (drainageFlag == 1) drainageLevel[r][c] = -1.0f;
        (*slopeAngle_)[r][c] = 0.0f;
        if (wet && irrigation != nullptr) (*irrigation)[r][c] = 0.0f;
      }
      // A run going on from the state has the cells' water as the run before left it.
      if (wet && !goingOn) {
        groundwaterDistance[r][c] = 0.0f;
        groundwaterLevel[r][c] = 1.0f;
        const SoilType& soil = soilOfCell(r, c);
        // The lowest layer keeps its water content.
        for (int l = 1; l <= maxLayers - 1; ++l)
          theta[r][c][l] = static_cast<float>(soil.theta_sat[static_cast<std::size_t>(l)]);
        thetaTop[r][c] = theta[r][c][1];
      }
      // The heads were computed from the terrain before; the lake bottom lies lower by the pond's depth.
      if (adjustTerrain) (*elevation_)[r][c] -= (*maxPondingStorage_)[r][c] / 1000.0f;
    }
}

}  // namespace tarnu
