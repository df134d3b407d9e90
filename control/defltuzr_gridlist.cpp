// The grid list: names of the zone grid, the elevation model and the standard
// grids with their periodicity, put into pool entries 1, 2, 3, ...
// The grids themselves are read in later stages with the grid reader.
#include <cstdio>
#include <ostream>
#include <sstream>

#include "control/defltuzr.h"
#include "framework/errors.h"
#include "framework/gridpool.h"

namespace tarnu {

// Enters the grids named in the control file into the pool with their names and fill codes, but
// without data. ReadGridList takes the zone grid and the elevation model through readGridName and
// then the counted list through readStandardGridList. All of them read from controlFile, which
// must already be open. lastGridListEntry follows the highest entry filled, which the later
// release of the grids relies on.
void defaultini::readGridName(const char* section, int entry, const char* internalName) {
  SeekSection(section, true);
  GridPoolEntry& e = (*gridPool)[entry];
  ReadWordValue(controlFile, e.fileName, " Name fuer ");
  e.internalName = internalName;
  if (entry > lastGridListEntry) lastGridListEntry = entry;
}

void defaultini::ReadGridList() {
  if (gridPool == nullptr) {
    console() << "no grid pool for the grid list of " << objectName << "\n";
    throwCode(kErrPoolFull);
  }
  readGridName("[zone_grid]", 1, "[zone_grid]");
  readGridName("[elevation_model]", 2, "[elevation_model]");
  readStandardGridList();
}

void defaultini::readStandardGridList() {
  SeekSection("[standard_grids]", true);
  ReadValue(controlFile, "%d", &standardGridCount,
            valueOf(declarations().values, "[standard_grids]", "Anzahl der Grids fuer "));
  const int count = standardGridCount;
  // Entries 1 and 2 are the zone grid and the elevation model.
  const int maxCount = kGridPoolLastUsable - 2;
  // Checked before the loop, since grid i goes to entry i + 2 and a larger count would run past
  // the last usable entry.
  if (count > maxCount) {
    console() << "too many standard grids in [standard_grids]: " << count << ", the grid pool holds at most "
              << maxCount << " besides the zone grid and the elevation model\n";
    throwCode(kErrPoolFull);
  }
  standardGrids.clear();
  for (int i = 1; i <= count; ++i) {
    StandardGridSpec g;
    if (!readWord(controlFile, g.fileName) || !readWord(controlFile, g.internalName) ||
        std::fscanf(controlFile, "%d", &g.fillCode) != 1) {
      ThrowControlFileError(
          "\nFehler beim Lesen des Standard-Gridnamens oder des Groessenbezeichners " + std::to_string(i) + " in\n",
          objectName);
    }
    // The rest of the line may hold the optional periodicity, and it has to be consumed in any
    // case before the next entry.
    readLinePiece(controlFile, lineBuffer);
    const std::size_t word = lineBuffer.find("periodicity");
    if (word != std::string::npos) {
      // The equals sign is searched from the keyword on, so one earlier in the line does not
      // count.
      const std::size_t equals = lineBuffer.find('=', word);
      if (equals != std::string::npos) {
        std::istringstream values(lineBuffer.substr(equals + 1));
        // The values are separated by blanks: "periodicity = 1 D 3" gives length 1, unit "D" and
        // step 3. Without the keyword the defaults of the spec remain.
        values >> g.periodLength >> g.periodUnit >> g.periodStep;
      }
    }
    // The first standard grid lands in entry 3, behind the zone grid and the elevation model.
    GridPoolEntry& e = (*gridPool)[i + 2];
    e.fileName = g.fileName;
    e.internalName = g.internalName;
    e.fillCode = g.fillCode;
    e.fromGridList = true;
    lastGridListEntry = i + 2;
    // The move comes last because the pool entry copies its names from g above.
    standardGrids.push_back(std::move(g));
  }
}

}  // namespace tarnu
