// The modules' option tables in one list, in the order the application builds the modules.
#include "app/option_list.h"

#include "control/defltuzr.h"
#include "control/tracer_ini.h"
#include "framework/lake_section.h"
#include "meteo/expokorr.h"
#include "meteo/meteoint.h"
#include "routing/abfluss.h"
#include "runoff/gwflow.h"
#include "runoff/irrigate.h"
#include "runoff/siltingup.h"
#include "runoff/surfrout.h"
#include "soil/unsatzon.h"
#include "surface/etpetr.h"
#include "surface/interzep.h"
#include "surface/snowmod.h"

namespace tarnu {

// Collects the tables of all listed modules into one new OptionTable, which the caller receives by
// value. Tables are appended in the order of the braced list, so a table's place there decides
// where its options stand in the result.
OptionTable everyOption() {
  OptionTable all;
  // The loop goes over pointers, so no table is copied before appendOptions reads it.
  for (const OptionTable* t :
       {&defaultini::irrigationOptions(), &meteointerpol::options(), &tracer_ini_class::options(),
        &expokorrklasse::options(), &verdunstungsmodellklasse::options(), &schneemodellklasse::options(),
        &interzeptionsmodellklasse::options(), &siltingupclass::options(), &unsatzonmodellklasse::options(),
        &lakeOptions(), &surfaceroutingclass::options(), &irrigationclass::options(), &gwflowclass::options(),
        &abflussmodellklasse::options()})
    appendOptions(all, *t);
  return all;
}

}  // namespace tarnu
