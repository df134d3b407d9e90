// The modules' declaration tables in one list, in the order the application builds the modules.
#include "app/declaration_list.h"

#include "control/defltuzr.h"
#include "control/tracer_ini.h"
#include "framework/lake_section.h"
#include "meteo/expokorr.h"
#include "meteo/meteoint.h"
#include "meteo/precicorr.h"
#include "routing/routing_declarations.h"
#include "runoff/gwflow.h"
#include "runoff/irrigate.h"
#include "runoff/siltingup.h"
#include "runoff/surfrout.h"
#include "soil/unsatzon.h"
#include "surface/etpetr.h"
#include "surface/interzep.h"
#include "surface/snowmod.h"

namespace tarnu {

// Calls the declarations function of each module listed here and keeps the returned tables in one
// vector. The list is filled at the first call, and later calls return the same vector, so a
// module's table is found through it only if the module has an entry here.
const std::vector<DeclarationTable>& everyDeclarationTable() {
  // The static local outlives the call, so the returned reference stays valid; concurrent first
  // calls wait until it is built.
  static const std::vector<DeclarationTable> all = {
      defaultini::declarations(),
      meteointerpol::declarations(),
      tracer_ini_class::declarations(),
      precicorrclass::declarations(),
      expokorrklasse::declarations(),
      verdunstungsmodellklasse::declarations(),
      schneemodellklasse::declarations(),
      interzeptionsmodellklasse::declarations(),
      siltingupclass::declarations(),
      unsatzonmodellklasse::declarations(),
      lakeDeclarations(),
      surfaceroutingclass::declarations(),
      irrigationclass::declarations(),
      gwflowclass::declarations(),
      routingDeclarations()};
  return all;
}

}  // namespace tarnu
