#pragma once
// What the launcher needs of the window it launches from: the parent of its
// dialogs, the selection step and its input lists, the shown location, and
// the window's answers to a launch (the selection cleared, the location read
// again, a run's summary, the command views refreshed). The main window
// implements it; a test may put in its own.

#include <cstddef>
#include <memory>
#include <string>

#include "gui/foundation/KEL_QuorixManager.h"

class QWidget;
class KEL_ExpLocation;
class KEL_Task;
using KEL_TaskRef = std::shared_ptr<KEL_Task>;

class KEL_LaunchHost {
 public:
  virtual ~KEL_LaunchHost() = default;

  // The parent of the options dialogs and, in window mode, of the windows
  // over a task.
  virtual QWidget* DialogParent() = 0;
  // Fills the input lists from the view (the window's selection step): 1
  // when a path was taken.
  virtual int TakeSelection(int showMessage, int useLocationIfNone) = 0;
  // The input lists the selection step filled; a launch may change them.
  virtual KEL_PathList* SelectedDirs() = 0;
  virtual KEL_PathList* SelectedFiles() = 0;
  // The input folders joined by "; " into `buffer`. 1.
  virtual int SelectedFoldersText(char* buffer, size_t size) = 0;
  // A task was submitted over the selection: it is cleared.
  virtual void SelectionLaunched() = 0;
  // A pending copy or cut ends (the user did something else with the
  // selection).
  virtual void EndPendingClipboard() = 0;
  // The location the view shows.
  virtual KEL_ExpLocation* ShownLocation() = 0;
  // Once the folder is read again, with `keep` 1 the row after the selected
  // ones becomes current (they are going), with 2 the selected rows stay
  // selected and current (they stay); 0 forgets the rows. Either way the
  // view keeps the focus.
  virtual void KeepRowAfterSelection(int keep) = 0;
  // The user cancelled the run of `task` before it changed anything (its
  // preview closed): that is what the window says it came to, not the
  // task's own end.
  virtual void RunCanceled(const KEL_TaskRef& task) = 0;
  // After a task that changed files: the location read again.
  virtual void ReReadLocation() = 0;
  // Command mode: the decoration of a dialog shown without the window.
  virtual void DecorateCommandDialog(QWidget* dialog) = 0;
  // The summary box of a run whose result no window shows.
  virtual void SummariseRun(const KEL_TaskRef& task) = 0;
  // The saved commands changed: the views listing them follow.
  virtual void CommandsChanged() = 0;
};
