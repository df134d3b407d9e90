// ModellApplication: one complete simulation, built from one control file.
//
// The constructor (named "init" in its messages) creates the shared grid
// pool and statistics registry, lets the settings object read the control
// file, takes the settings over, creates the meteorological inputs, the
// tracer settings, the precipitation correction and the ten process modules
// in a fixed order and wires them together. run() is the time loop,
// ClearMemory() the end of the run. Components are owned here and deleted
// in ClearMemory() in a fixed order; a null component is skipped everywhere.
#pragma once

#include <atomic>
#include <ctime>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "app/run_lock.h"
#include "app/step_times.h"
#include "app/team_size.h"
#include "control/defltuzr.h"
#include "control/settings.h"
#include "control/tracer_ini.h"
#include "framework/dates.h"
#include "framework/gridpool.h"
#include "framework/memory_handling.h"
#include "framework/signals.h"
#include "framework/state_file.h"
#include "framework/statistics_registry.h"
#include "meteo/expokorr.h"
#include "meteo/meteoint.h"
#include "meteo/precicorr.h"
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

// Exit status of Ctrl-C answer 2: the process ends at once.
inline constexpr int kExitCancelNow = 98;
// The semaphore file for the coupled program could not be written or published.
inline constexpr int kErrSemaphoreFile = 1003;

class ModellApplication : public memory_handling {
public:
  // Builds the simulation of argv[index]; throws the error code on failure.
  // With a trace, every construction, wiring call, flush, release and
  // deletion of a component is noted there as it is made, in its order.
  ModellApplication(std::ostream& out, int argc, char** argv, int index,
                    std::vector<std::string>* trace = nullptr);

  // An empty application (no components, initialised) for driving the time
  // loop with components set up by the caller.
  explicit ModellApplication(std::ostream& out);

  ~ModellApplication() override;

  virtual int run();
  virtual void ClearMemory();
  virtual void Delay(std::clock_t units);
  virtual int WaitForFile(const std::string& path, std::clock_t pause);
  void WriteSemaphoreFile(const std::string& target, const std::string& content);

  // The Ctrl-C menu reads its answer here (standard input by default).
  void SetMenuInput(std::istream& in) { menuInput = &in; }
  // Ends the process for menu answer 2 (std::_Exit by default).
  std::function<void(int)> exitProcess;

  // Targets of the signal handlers: the Ctrl-C state and the modules' flags.
  const SignalTargets& GetSignalTargets();

  // Time spent in each part of the step so far.
  StepTimes stepTimes;
  // Called at the end of every time step, after every module has run (unset: nothing);
  // a test reads the stores and fluxes of the step here.
  std::function<void()> stepObserver;
  // Sizes the team of each step to the cores other processes leave (unset: the team stays).
  TeamSizer* teamSizer = nullptr;

  std::atomic<int> ctrlCState{kCtrlCNone};
  int allInputsAtEnd = 0;
  ModelDate currentDate;
  ModelDate lastSyncDate{-1, -1, -1, -1};
  char exchangeMode = 'I';

  std::string controlFilePath;
  ModelSettings settings;
  int meteoCount = 0;

  std::unique_ptr<GridPool> gridPool;
  // The option values the modules took at set-up (a test asks which a run runs).
  OptionsTaken optionsTaken;
  std::unique_ptr<StatisticsRegistry> statisticsRegistry;
  int tracerCount = 0;
  const TracerInfo* tracers = nullptr;

  std::unique_ptr<defaultini> defaults;
  std::vector<std::unique_ptr<meteointerpol>> meteo;  // 1-based; entry 0 stays empty
  std::unique_ptr<tracer_ini_class> tracerSettings;
  std::unique_ptr<precicorrclass> precipitationCorrection;
  std::unique_ptr<expokorrklasse> radiationCorrection;
  std::unique_ptr<verdunstungsmodellklasse> evapotranspiration;
  std::unique_ptr<schneemodellklasse> snow;
  std::unique_ptr<interzeptionsmodellklasse> interception;
  std::unique_ptr<siltingupclass> siltingUp;
  std::unique_ptr<unsatzonmodellklasse> unsatZone;
  std::unique_ptr<surfaceroutingclass> surfaceRouting;
  std::unique_ptr<irrigationclass> irrigation;
  std::unique_ptr<gwflowclass> groundwater;
  std::unique_ptr<abflussmodellklasse> routing;

private:
  void construct(int argc, char** argv, int index);
  ModuleContext moduleContext(int& err, const char* sectionName, bool unsatZones);
  void checkError(int err) const;
  // Glacier cells hand their precipitation to the snow model alone: with it
  // off and a glacier cell in the grid "ice_firn", the run stops (17).
  void refuseGlaciersWithoutSnow() const;

  // One pass of the time loop; false when the loop is to end.
  bool timeStep();
  void showCtrlCMenu();
  // True where the step's external grids were read.
  bool synchroniseAtStepStart();
  void exchangeAtStepEnd();
  void checkInputsFinished();
  // When an input's data end before the end date: every object ends with this step.
  void endRunWhereDataEnd();
  // The digit answered (0 for any other character), or kNoMenuAnswer at the end of the input.
  int readMenuAnswer();
  static constexpr int kNoMenuAnswer = -1;
  void forEachModuleEndDate(const ModelDate& d);
  void flushAfterMenu();

  // Notes one step in the trace, when there is one.
  void note(const std::string& step);
  // The state file is written anew by every run in which a module writes a
  // block: started under a temporary name, then closed and renamed.
  // finishStateFile puts the state file and the grids of the run's end in
  // place together, the state file last; a state that cannot be written
  // whole stops the run (61) with the previous state left as it was.
  void startStateFile();
  // The state file this run writes at its end, or "" when it writes none.
  std::string stateFileToWrite() const;
  // Every active process module, which may keep per-cell state.
  template <class F>
  void forEachStateModule(F&& f);
  void finishStateFile();
  // The blocks of evapotranspiration, snow and surface routing, taken at the
  // end of the time loop (before the modules release their tables) and
  // written after the unsaturated zone's; read back by a run with readgrid 1
  // (a state file without them leaves those modules as their set-up made them).
  void takeModuleStateBlocks();
  void writeModuleStateBlocks();
  void readModuleStateBlocks();
  void dropUnfinishedState();
  // Notes the grids of the time loop that the state file lists (before anything is released).
  void listStateGrids();
  // Whether this run goes on from the state file of an earlier run.
  bool continuesFromState() const;
  // The state file this run reads and writes its state set with: the unsaturated
  // zone's, else routing's of its default name, else none.
  std::string stateFileOfRun() const;
  // A state file read by this run and the state grids it read belong to one state.
  void checkStateGrids();
  // Warns, in the console and modell.log, when the run does not start one step after the state it goes on from.
  void warnOfStateDate(const std::string& name, const ModelDate& stateDate);
  // Claims the folders of the grids and the state file that the run will write.
  void claimResultFolders();
  // Empties every registry entry: they point into arrays of statistics that their owners free.
  void clearStatisticsRegistry();
  // The application holds no pointer into the tables of the settings object once it is released.
  void forgetSettingsTables();

  std::istream* menuInput = nullptr;
  std::unique_ptr<OutputFolderLocks> folderLocks;  // the folders it writes into, from the start
  std::unique_ptr<RunLock> runLock;                 // held from the start of the construction
  std::string statePath;                  // the state file being written, while it is
  std::string stateSetInOrder;            // the state set put in order before the first grid was read
  std::string moduleStateBlocks;          // their text, from takeModuleStateBlocks
  bool moduleStateBlocksLost = false;     // writeModuleStateBlocks failed
  std::vector<StateGridRecord> stateGrids;  // the grids it lists
  SignalTargets signalTargets_;
  std::vector<std::string>* trace_ = nullptr;
};

}  // namespace tarnu
