// The time loop: one pass is one model time step, dated by the first meteorological input.
#include <cctype>
#include <iostream>

#include "app/modapuzr.h"
#include "framework/errors.h"

namespace tarnu {

namespace {

// Whether `now` lies in another hour, day, month or year ('H', 'D', 'M', 'Y')
// than `last`. Whole dates are compared: 1 February is another day than
// 1 January, and 1 March 2001 another month than 1 March 2000.
bool inAnotherUnit(char unit, const ModelDate& now, const ModelDate& last) {
  const bool year = now.year != last.year;
  const bool month = year || now.month != last.month;
  const bool day = month || now.day != last.day;
  switch (unit) {
    case 'H': return day || now.hour != last.hour;
    case 'D': return day;
    case 'M': return month;
    case 'Y': return year;
    default: return false;
  }
}

}  // namespace

int ModellApplication::run() {
  try {
    while (timeStep()) {
    }
    return ctrlCState.load();
  } catch (...) {
    const int code = currentExceptionCode(console());
    dropUnfinishedState();
    console() << "Exception in Modellapplication::run() caught!\n";
    console().flush();
    throwCode(code);
  }
}

bool ModellApplication::timeStep() {
  if (allInputsAtEnd) return false;
  if (ctrlCState.load() == kCtrlCPressed) showCtrlCMenu();

  if (meteoCount == 0)
    currentDate = ModelDate{-9999, -9999, -9999, -9999};
  else
    meteo[1]->GetCurrentDate(currentDate);
  const std::int64_t h = currentDate.hour, d = currentDate.day, m = currentDate.month,
                     y = currentDate.year;
  endRunWhereDataEnd();

  // Grids read again in a step may be any of the terrain's, which surface
  // routing otherwise takes its fixed shares from only once.
  bool gridsReadAgain = defaults && defaults->IsCoupled() && synchroniseAtStepStart();

  if (teamSizer) teamSizer->atStepStart();
  StepLaps laps(stepTimes);
  ++stepTimes.steps;
  if (precipitationCorrection) precipitationCorrection->CorrectPrecipitation();
  for (int i = 1; i <= meteoCount; ++i) meteo[i]->InterpolateTimeStep(h, d, m, y);

  const int stepMinutes =
      evapotranspiration && evapotranspiration->IsActive() ? evapotranspiration->GetTimeInterval() : 1440;
  if (defaults) defaults->UpdateLanduseParameters(h, d, m, y, stepMinutes);
  for (int i = 1; i <= meteoCount; ++i) meteo[i]->WriteResultGrid();
  if (defaults && defaults->UpdatePeriodicGrids(h, d, m, y) > 0) gridsReadAgain = true;
  if (gridsReadAgain && surfaceRouting) surfaceRouting->GridsReadAgain();
  laps.lap(StepPart::Meteorology);

  if (radiationCorrection) radiationCorrection->RunTimeStep(h, d, m, y);
  laps.lap(StepPart::RadiationCorrection);
  if (evapotranspiration) evapotranspiration->ComputePotentialEvapotranspiration(h, d, m, y);
  laps.lap(StepPart::PotentialEvapotranspiration);
  if (irrigation) irrigation->RunTimeStep(h, d, m, y);
  laps.lap(StepPart::Irrigation);
  if (snow) snow->RunTimeStep(h, d, m, y);
  laps.lap(StepPart::Snow);
  if (evapotranspiration) evapotranspiration->ComputeSnowEvaporation(h, d, m, y);
  if (snow) snow->OutputStoreGrids();
  laps.lap(StepPart::SnowEvaporation);
  if (interception) interception->RunTimeStep(h, d, m, y);
  laps.lap(StepPart::Interception);
  if (siltingUp) siltingUp->RunTimeStep(h, d, m, y);
  laps.lap(StepPart::SiltingUp);
  if (unsatZone) {
    unsatZone->RunTimeStep(h, d, m, y);
    unsatZone->CalcDrainablePoreVolume();
  }
  laps.lap(StepPart::UnsatZone);
  if (surfaceRouting) surfaceRouting->RunTimeStep(h, d, m, y);
  laps.lap(StepPart::SurfaceRouting);

  // Real-evapotranspiration totals, then groundwater, each with the whole
  // team for its own row loops; not side by side in two sections, where each
  // would run on one thread (a region nested in a section gets no team) while
  // the other threads wait. Neither reads what the other writes.
  if (evapotranspiration) {
    if (progressLineDue(h, d, evapotranspiration->GetHourShift(), evapotranspiration->GetConsoleInterval()))
      console() << progressLine("real evapotranspir.", h, d, m, y) << std::flush;
    evapotranspiration->CollectRealEvapotranspiration(h, d, m, y);
  }
  laps.lap(StepPart::RealEvapotranspiration);
  if (groundwater) {
    // An active groundwater module prints its own line (with its solver's).
    if (groundwater->IsActive() == 0 &&
        progressLineDue(h, d, groundwater->GetHourShift(), groundwater->GetConsoleInterval()))
      console() << progressLine(groundwater->objectName, h, d, m, y) << std::flush;
    groundwater->RunTimeStep(h, d, m, y);
  }
  laps.lap(StepPart::Groundwater);

  if (routing) routing->RunTimeStep(h, d, m, y);
  laps.lap(StepPart::Routing);
  if (defaults) defaults->WriteVariableGrids(h, d, m, y);
  for (int i = 1; i <= meteoCount; ++i) meteo[i]->ReadNextRecord();

  checkInputsFinished();

  if (defaults && defaults->IsCoupled()) exchangeAtStepEnd();
  laps.lap(StepPart::EndOfStep);
  if (stepObserver) stepObserver();
  return true;
}

// A few inputs, each asked one flag: a team would cost more than the asking.
void ModellApplication::checkInputsFinished() {
  int atEnd = 1;
  for (int i = 1; i <= meteoCount; ++i)
    if (!meteo[static_cast<std::size_t>(i)]->IsEndOfData()) atEnd = 0;
  allInputsAtEnd = atEnd;
}

// The step of an input's last record is the last step of the run: moving
// every end date to it, before the step's outputs, writes the run's sums,
// means and end-of-run grids as a run whose end date is that date would.
void ModellApplication::endRunWhereDataEnd() {
  for (int i = 1; i <= meteoCount; ++i) {
    if (!meteo[static_cast<std::size_t>(i)]->DataEndAtCurrentRecord()) continue;
    console() << "the data of " << meteo[static_cast<std::size_t>(i)]->objectName << " end on "
              << dateText(currentDate) << " h, before the end of the model period: the run ends at this date\n";
    for (int k = 1; k <= meteoCount; ++k) meteo[static_cast<std::size_t>(k)]->SetEndToCurrentDate();
    forEachModuleEndDate(currentDate);
    return;
  }
}

int ModellApplication::readMenuAnswer() {
  char c = 0;
  if (!(*menuInput >> c)) return kNoMenuAnswer;
  return std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : 0;
}

void ModellApplication::showCtrlCMenu() {
  ctrlCState.store(kCtrlCNone);
  std::ostream& os = console();
  os << "\n\nCtrl-C: cancel the model? \n0 = no (continue)\n1 = cancel with next interval (writing all "
        "grids and buffers)\n2 = cancel now without saving buffers!\n3 = flush buffers and go on\n\n"
        "choose one of the above options: ";
  os.flush();
  int answer = readMenuAnswer();
  if (answer == kNoMenuAnswer) {
    // A batch job (input from /dev/null or a closed pipe) can never answer; a
    // Ctrl-C or a kill -INT there means: stop, keeping what the run has done.
    os << "\nend of input: no answer can come; the run ends as with 1, after this step, "
          "with all grids, buffers and the state written\n";
    os.flush();
    answer = 1;
  }
  if (answer > 3) answer = 0;
  switch (answer) {
    case 1: {
      for (int i = 1; i <= meteoCount; ++i) meteo[i]->SetEndToCurrentDate();
      if (meteoCount > 0) meteo[1]->GetCurrentDate(currentDate);
      forEachModuleEndDate(currentDate);
      ctrlCState.store(kCtrlCEndRun);
      break;
    }
    case 2:
      exitProcess(kExitCancelNow);
      break;
    case 3:
      flushAfterMenu();
      ctrlCState.store(kCtrlCNone);
      break;
    default:
      ctrlCState.store(kCtrlCNone);
      break;
  }
  InstallInterruptHandler();
}

void ModellApplication::forEachModuleEndDate(const ModelDate& dt) {
  modelobject* order[] = {radiationCorrection.get(), evapotranspiration.get(), snow.get(),
                          interception.get(),        siltingUp.get(),          irrigation.get(),
                          unsatZone.get(),           surfaceRouting.get(),     groundwater.get(),
                          routing.get(),             defaults.get()};
  for (modelobject* o : order)
    if (o) o->SetEndDate(dt.year, dt.month, dt.day, dt.hour);
}

void ModellApplication::flushAfterMenu() {
  for (int i = 1; i <= meteoCount; ++i) meteo[i]->FlushBuffers();
  teilmodellklasse* order[] = {evapotranspiration.get(), snow.get(),     interception.get(),
                               siltingUp.get(),          irrigation.get(), unsatZone.get(),
                               surfaceRouting.get(),     groundwater.get(), routing.get()};
  for (teilmodellklasse* o : order)
    if (o) o->FlushBuffers();
}

bool ModellApplication::synchroniseAtStepStart() {
  exchangeMode = defaults->GetExchangeMode();
  const bool sync = exchangeMode == 'I' || inAnotherUnit(exchangeMode, currentDate, lastSyncDate);
  if (!sync) return false;
  WaitForFile(defaults->GetWaitSemaphoreName(), defaults->GetWaitInterval());
  lastSyncDate = currentDate;
  defaults->ReadExternalGrids(currentDate.year, currentDate.month, currentDate.day, currentDate.hour);
  if (defaults->HasExternalGWTable() && unsatZone)
    unsatZone->ApplyExternalGroundwaterTable(defaults->GetExternalTimeStep());
  return true;
}

void ModellApplication::exchangeAtStepEnd() {
  if (meteoCount > 0) meteo[1]->GetCurrentDate(currentDate);
  exchangeMode = defaults->GetExchangeMode();
  const bool atEnd = allInputsAtEnd != 0;
  const bool ended = exchangeMode == 'I' || atEnd || inAnotherUnit(exchangeMode, currentDate, lastSyncDate);
  if (ended) {
    defaults->WriteExternalData(lastSyncDate.day, lastSyncDate.month, lastSyncDate.year,
                                atEnd || inAnotherUnit('D', currentDate, lastSyncDate),
                                atEnd || inAnotherUnit('M', currentDate, lastSyncDate),
                                atEnd || inAnotherUnit('Y', currentDate, lastSyncDate));
    WriteSemaphoreFile(defaults->GetInformSemaphoreName(), defaults->GetSemaphoreContent());
  } else {
    defaults->AccumulateExternalData();
  }
}

}  // namespace tarnu
