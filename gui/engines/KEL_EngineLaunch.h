#pragma once
// What an engine's entry launches through: the program's context (the
// configurations and the task manager), the parent of its dialogs, the
// current inputs and the shown folder, the task-limit question, the
// submission of a task over the inputs (the selection is then marked
// launched), its progress, the loading of its results, the run of its
// windows, the task list, the results windows' hand-over and the window's
// answers to a run. The program's launcher implements it; a test may put in
// its own. GUI thread only.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "gui/foundation/KEL_QuorixManager.h"
#include "platform/containers/KEL_List.h"

class QDialog;
class QWidget;
class KEL_AppContext;
class KEL_Task;
using KEL_TaskRef = std::shared_ptr<KEL_Task>;

class KEL_EngineLaunch {
 public:
  virtual ~KEL_EngineLaunch() = default;

  // The program's context: the configurations, the task manager, whether
  // the program runs one saved command without its window.
  virtual KEL_AppContext& GetContext() = 0;
  // The parent of the options dialogs and prompts, and the parent of the
  // windows over a task (none in command mode).
  virtual QWidget* DialogParent() = 0;
  virtual QWidget* TaskWindowParent() = 0;

  // The selection step: 1 when a path was taken (with `useLocationIfNone`
  // the shown folder when nothing is selected). Then the input lists it
  // filled; a launch may change them.
  virtual int TakeInputs(int showMessage, int useLocationIfNone) = 0;
  virtual KEL_PathList* InputDirs() = 0;
  virtual KEL_PathList* InputFiles() = 0;
  // The input folders joined by "; " into `buffer`. 1.
  virtual int SelectedFoldersText(char* buffer, size_t size) = 0;
  // The folder the view shows into `path`: 1, or 0 at the computer root
  // (`path` then untouched).
  virtual int ShownFolder(std::string* path) = 0;
  // Where the next copy or move goes when a drop chose it (empty: none);
  // taking it forgets it.
  virtual std::string TakePresetDestination() = 0;

  // The task-limit question: 1 to submit with `startMode` (0 queue, 1
  // start now) as possibly changed, 0 not to submit.
  virtual int CheckTaskLimit(unsigned long* startMode) = 0;
  // The engine's starter over the task manager's input lists in the start
  // mode the question left; 1 when it submitted `task`.
  using Starter =
      std::function<int(KEL_List<uint32_t>* dirs, KEL_List<uint32_t>* files, uint32_t startMode, KEL_TaskRef* task)>;
  // Submits one task over the inputs: the task-limit question (starting
  // from `startMode`, 0 queue, 1 start now), the input lists, the starter,
  // then the selection marked launched. The task, or none when the launch
  // was refused (the inputs are then kept).
  virtual KEL_TaskRef SubmitTask(const KEL_PathList* dirs, const KEL_PathList* files, const Starter& start,
                                 uint32_t startMode) = 0;
  // A task was submitted over the selection by other means: it is cleared.
  virtual void SelectionLaunched() = 0;
  // The modal process dialog over the task: 1 when it closed itself after
  // a clean end.
  virtual int ShowTaskProgress(const KEL_TaskRef& task) = 0;
  // The task's state loaded once its results are ready (KEL_Task::LoadState's
  // result).
  virtual int LoadTaskResults(QWidget* parent, KEL_Task* task) = 0;
  // Runs a results window modally, decorated for command mode. 1.
  virtual int RunResultsWindow(QDialog* window) = 0;
  // Any other dialog about to run modally (tests look at it and close it).
  virtual void RunWindowHook(QDialog* dialog) = 0;
  // The task list; ShowStartedTasks opens it after a run whose follow-up
  // actions started tasks (nothing otherwise).
  virtual void ViewTasks() = 0;
  virtual void ShowStartedTasks(const KEL_TaskRef& task) = 0;
  // Where the results windows hand their selections back.
  virtual KEL_QuorixManager& ResultsManager() = 0;
  // The window's answers to a run: its summary box, the location read
  // again after files changed.
  virtual void SummariseRun(const KEL_TaskRef& task) = 0;
  virtual void ReReadLocation() = 0;
  // Once the folder is read again, with `keep` 1 the row after the selected
  // ones becomes current (they are going), with 2 the selected rows stay
  // selected and current (they stay); 0 forgets the rows.
  virtual void KeepRowAfterSelection(int keep) = 0;
  // The user cancelled the run of `task` before it changed anything: that is
  // what the window says it came to.
  virtual void RunCanceled(const KEL_TaskRef& task) = 0;
  // The saved commands changed: the views listing them follow.
  virtual void CommandsChanged() = 0;
  // Command mode: the decoration of a dialog shown without the window.
  virtual void DecorateCommandDialog(QWidget* dialog) = 0;
};
