#pragma once
// The engine launcher of the program: the KEL_EngineLaunch every engine's
// entry launches through (the submission of a task over the inputs, its
// progress and results, the run of the results windows), the results
// windows' hand-over (it is the GUI library's KEL_QuorixManager), the task
// list, saved report files and saved commands, and the launch steps of the
// engines whose steps are still here.
//
// Every launch goes the same way: operation, inputs, options, the task
// limit, the task manager's starter, the selection cleared, the task
// followed, then its results. A launch holds its task by reference from the
// submission to its last step, so a task the task manager deletes meanwhile
// stays readable here.
//
// The menus, the disk tiles, saved commands, the task list's views and
// saved report files reach an engine through its entry
// (gui/engines/KEL_EngineEntry.h), which the launcher registers when it is
// made; the entries' steps launch through the launcher as their
// KEL_EngineLaunch.
//
// It works with the program's context and, for what belongs to the window
// (the selection, the shown location, the parent of dialogs), with its host.
// Both outlive it. GUI thread only.

#include <QObject>

#include <cstdint>
#include <functional>
#include <string>

#include "app/launchers/KEL_LaunchHost.h"
#include "core/tasks/KEL_Task.h"
#include "gui/engines/KEL_EngineLaunch.h"
#include "gui/foundation/KEL_AppContext.h"
#include "gui/foundation/KEL_QuorixManager.h"

class QDialog;
class QWidget;
class KEL_Command;
class KEL_CommandOperation;
struct KEL_EngineEntry;
class KEL_TaskListDlg;

class KEL_Launcher : public QObject, public KEL_QuorixManager, public KEL_EngineLaunch {
  Q_OBJECT

 public:
  KEL_Launcher(KEL_AppContext& context, KEL_LaunchHost& host);
  ~KEL_Launcher() override;
  KEL_Launcher(const KEL_Launcher&) = delete;
  KEL_Launcher& operator=(const KEL_Launcher&) = delete;

  // Task steps of every launcher (KEL_LauncherTasks.cpp). CheckTaskLimit:
  // 1 to submit with `startMode` (0 queue, 1 start now) as possibly
  // changed, 0 not to submit. ShowTaskProgress: the modal process dialog
  // over the task; 1 when it closed itself after a clean end. LoadTaskResults:
  // the task's state loaded once its results are ready (KEL_Task::LoadState's
  // result).
  int CheckTaskLimit(unsigned long* startMode) override;
  int ShowTaskProgress(const KEL_TaskRef& task) override;
  int LoadTaskResults(QWidget* parent, KEL_Task* task) override;

  // KEL_EngineLaunch: the host's parent, selection step and answers.
  QWidget* DialogParent() override { return m_host.DialogParent(); }
  int TakeInputs(int showMessage, int useLocationIfNone) override {
    return m_host.TakeSelection(showMessage, useLocationIfNone);
  }
  KEL_PathList* InputDirs() override { return m_host.SelectedDirs(); }
  KEL_PathList* InputFiles() override { return m_host.SelectedFiles(); }
  int SelectedFoldersText(char* buffer, size_t size) override { return m_host.SelectedFoldersText(buffer, size); }
  int ShownFolder(std::string* path) override;
  std::string TakePresetDestination() override;
  KEL_TaskRef SubmitTask(const KEL_PathList* dirs, const KEL_PathList* files, const Starter& start,
                         uint32_t startMode) override;
  void SelectionLaunched() override { m_host.SelectionLaunched(); }
  KEL_QuorixManager& ResultsManager() override { return *this; }
  void SummariseRun(const KEL_TaskRef& task) override { m_host.SummariseRun(task); }
  void ReReadLocation() override { m_host.ReReadLocation(); }
  void KeepRowAfterSelection(int keep) override { m_host.KeepRowAfterSelection(keep); }
  void RunCanceled(const KEL_TaskRef& task) override { m_host.RunCanceled(task); }
  void CommandsChanged() override { m_host.CommandsChanged(); }
  void DecorateCommandDialog(QWidget* dialog) override { m_host.DecorateCommandDialog(dialog); }
  // KEL_QuorixManager.
  int ExecuteUserCommand(const char* name, uint32_t execMode, const KEL_PathList* dirs,
                         const KEL_PathList* files) override;
  // The hand-back goes to the engine entry serving its command type, with
  // the check RunLoadedCommand makes.
  int HandBack(const KEL_HandBack& back) override;

  // --- what every engine's launch shares (KEL_Launcher.cpp) ----------------
  // A saved report file opens in the results window of its type: 1 when
  // an engine's entry opens files of its type and its opener ran, else 0
  // (reported).
  int OpenReportFile(const char* path);
  // The parent of windows over a task (none in command mode), and the run
  // of every results window: its command-mode decoration, the window hook,
  // then modally. 1.
  QWidget* TaskWindowParent() override;
  int RunResultsWindow(QDialog* window) override;
  // The program's context, for the engines' entries.
  KEL_AppContext& GetContext() override { return m_context; }
  // Runs with every results or live window after its UpdateDialog, before
  // it runs modally (tests look at it and close it).
  void SetWindowHook(std::function<void(QDialog*)> hook) { m_windowHook = std::move(hook); }
  // Hands a dialog about to run modally to the window hook, when there is
  // one.
  void RunWindowHook(QDialog* dialog) override;

  // Where the next Copy To or Move To goes (a drop target); used once.
  void SetPresetDestination(const char* path) { m_presetDestination = path ? path : ""; }
  const std::string& GetPresetDestination() const { return m_presetDestination; }
  // The task list's viewer (KEL_LauncherTasks.cpp): a task shows what its
  // engine's entry shows (showTask), else its process dialog.
  void SetupTaskViews(KEL_TaskListDlg* dialog);
  int ShowTask(QWidget* parent, const KEL_TaskRef& task);

  // The task list after a run whose follow-up actions started tasks.
  void ShowStartedTasks(const KEL_TaskRef& task) override;

  // --- running saved commands (KEL_LauncherCommands.cpp) --------------------
  // The command a selection was dropped on in the Commands panel (empty:
  // none); ExecuteDroppedCommand runs it over the navigator's selection and
  // forgets it once started. 1 when the command was started.
  void SetDropCommand(const char* name) { m_dropCommand = name ? name : ""; }
  const std::string& GetDropCommand() const { return m_dropCommand; }
  int ExecuteDroppedCommand();
  // Runs the command the program was started with (nothing when none): 1
  // when its launch started it.
  int ExecuteCommand();
  // The outcome of the last ExecuteCommand, the program's exit code in
  // command mode, read once its task stopped (a task still active reads as
  // cut short): 0 its task completed, 1 nothing started, 2 the task failed,
  // was aborted, canceled or cut short, or ended with errors.
  int GetCommandExitCode() const;
  // The task the last run of a saved command started (none when nothing).
  const KEL_TaskRef& GetCommandTask() const { return m_commandTask; }

 public slots:
  // The menu, toolbar, context-menu and key launchers over the selection.
  // The task list.
  void ViewTasks() override;
  // A saved report file chosen by the user.
  void LoadReportFile();

 private:
  // Running saved commands: a loaded command launched by the engine entry
  // serving its type (the launch's result).
  int RunLoadedCommand(KEL_Command* command, KEL_CommandOperation* operation,
                       const KEL_PathList* dirs, const KEL_PathList* files);
  // The entry serving a command type whose settings, when there are any,
  // are of the class its engine's factory makes; none otherwise.
  static const KEL_EngineEntry* EntryServing(uint32_t type, const KEL_CommandOperation* operation);

  KEL_AppContext& m_context;
  KEL_LaunchHost& m_host;
  std::function<void(QDialog*)> m_windowHook;
  std::string m_presetDestination;
  std::string m_dropCommand;
  int m_commandStarted = 0;
  KEL_TaskRef m_commandTask;
};
