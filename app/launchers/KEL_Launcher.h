#pragma once
// The engine launcher of the program: the Start, Do, Ask and View steps of
// every engine, from the menus, the disk tiles, the results windows'
// hand-over, the task list and saved commands. It is the GUI library's
// KEL_QuorixManager: the results windows hand their selection back to it.
//
// Every launch goes the same way: operation, inputs, options, the task
// limit, the task manager's starter, the selection cleared, the task
// followed, then its results. A launch holds its task by reference from the
// submission to its last step, so a task the task manager deletes meanwhile
// stays readable here.
//
// Saved commands, the task list's views and saved report files reach an
// engine through its entry (gui/engines/KEL_EngineEntry.h), which the
// launcher registers when it is made; the entries' steps launch through the
// launcher as their KEL_EngineLaunch.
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
class KEL_DupOperation;
class KEL_MonOperation;
class KEL_SearchOperation;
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
  // The launcher behind the launch an entry of app/launchers was handed:
  // the program runs the entries through its launcher only, and those
  // entries' steps are the launcher's own.
  static KEL_Launcher& Of(KEL_EngineLaunch& launch) { return static_cast<KEL_Launcher&>(launch); }

  // KEL_QuorixManager. DoAnalyze and DoClassify launch as the menu entries
  // do.
  int DoAnalyze(const KEL_PathList* dirs, const KEL_PathList* files, KEL_SizeOperation* operation,
                const char* title) override;
  int DoClassify(const KEL_PathList* dirs, const KEL_PathList* files,
                 KEL_ClsOperation* operation) override;
  int DoCopy(const KEL_PathList* dirs, const KEL_PathList* files,
             KEL_CopyOperation* operation) override;
  int DoDelete(const KEL_PathList* dirs, const KEL_PathList* files,
               KEL_DelOperation* operation) override;
  int ExecuteUserCommand(const char* name, uint32_t execMode, const KEL_PathList* dirs,
                         const KEL_PathList* files) override;
  // The hand-back goes to the engine entry serving its command type, with
  // the check RunLoadedCommand makes (KEL_LauncherCommands.cpp).
  int HandBack(const KEL_HandBack& back) override;

  // --- engine launches (KEL_Launcher.cpp) ---------------------------------
  // Each launch function submits one task over the inputs and follows it:
  // 1 submitted, 0 refused (limit, cancelled question, the task manager's
  // refusal; the input lists are then kept).
  int DoDuplicates(const KEL_PathList* dirs, const KEL_PathList* files, KEL_DupOperation* operation,
                   const char* name);
  int DoSearch(KEL_SearchOperation* operation, const KEL_PathList* dirs, const KEL_PathList* files,
               int showDialogs, const char* name);
  int DoMonitor(KEL_MonOperation* operation, const KEL_PathList* dirs, const char* name);
  // The disk-tile launchers: the tile's folders, no files, no selection
  // step. The launch's result, 0 when the options were cancelled;
  // MonitorDiskAt gives 1 for a cancel.
  int AnalyzeDiskSpaceAt(const KEL_PathList* dirs);
  int ClassifyFilesAt(const KEL_PathList* dirs);
  int FindDuplicatesAt(const KEL_PathList* dirs);
  int SearchFilesAt(const KEL_PathList* dirs);
  int MonitorDiskAt(const KEL_PathList* dirs);
  // Results steps over an ended task (the live ones also over a running
  // task): 1 when the results loaded, 0 otherwise (nothing shown).
  int ViewAnalyzeResults(const KEL_TaskRef& task);
  int ViewClassifyResults(const KEL_TaskRef& task);
  int ViewDuplicatesResults(const KEL_TaskRef& task);
  int ViewSearch(const KEL_TaskRef& task);
  int ViewMonitor(const KEL_TaskRef& task);
  // A saved report file opens in the results window of its type: 1 when
  // an engine's entry opens files of its type and its opener ran, else 0
  // (reported).
  int OpenReportFile(const char* path);
  // The openers: 1 when the file loaded and its window was shown.
  int OpenSizeReport(const char* path);
  int OpenClsReport(const char* path);
  int OpenDupReport(const char* path);
  int OpenSearchReport(const char* path);
  int OpenMonReport(const char* path);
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

  // --- copy, move and delete -----------------------------------------------
  // The result windows' hand-over, handed back to the copy and delete
  // entries: checks, the disk question, the task, its progress and the view
  // read again. 1 submitted, 0 refused (the input lists are then left as
  // they were).
  int SubmitCopy(KEL_CopyOperation* operation, const KEL_PathList* dirs, const KEL_PathList* files,
                 const char* destination, const char* title, int startMode) override;
  int SubmitDelete(KEL_DelOperation* operation, const KEL_PathList* dirs, const KEL_PathList* files,
                   const char* title, int confirm, int startMode) override;
  // Where the next Copy To or Move To goes (a drop target); used once.
  void SetPresetDestination(const char* path) { m_presetDestination = path ? path : ""; }
  const std::string& GetPresetDestination() const { return m_presetDestination; }
  // The views the task list opens, by task type: the process dialog and
  // each engine entry's own (KEL_LauncherTasks.cpp).
  void SetupTaskViews(KEL_TaskListDlg* dialog);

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
  void StartQuorSize();
  void StartQuorCls();
  void StartQuorDup();
  void QuorSearch();
  void QuorMonitor();
  // The task list.
  void ViewTasks() override;
  // A saved report file chosen by the user.
  void LoadReportFile();

 public:
  // The launches of a disk-space analysis and a classification under a
  // saved command's name (none from the menus).
  int LaunchAnalyze(const KEL_PathList* dirs, const KEL_PathList* files,
                    KEL_SizeOperation* operation, const char* name);
  int LaunchClassify(const KEL_PathList* dirs, const KEL_PathList* files,
                     KEL_ClsOperation* operation, const char* name);

 private:
  // The options steps of the launchers: 1 when the user went on.
  int AskSizeOptions(KEL_SizeOperation* operation);
  int AskDupOptions(KEL_DupOperation* operation);
  int AskMonOptions(KEL_MonOperation* operation);
  // Running saved commands: a loaded command launched by the engine entry
  // serving its type (the launch's result).
  int RunLoadedCommand(KEL_Command* command, KEL_CommandOperation* operation,
                       const KEL_PathList* dirs, const KEL_PathList* files);

  KEL_AppContext& m_context;
  KEL_LaunchHost& m_host;
  std::function<void(QDialog*)> m_windowHook;
  std::string m_presetDestination;
  std::string m_dropCommand;
  int m_commandStarted = 0;
  KEL_TaskRef m_commandTask;
};
