// The disk-space analysis's launch steps and its entry.
#include "app/engines/analyze/KEL_SizeLaunch.h"

#include <QDialog>

#include "app/commands/KEL_CommandEditors.h"
#include "app/launchers/KEL_LaunchSteps.h"
#include "core/commands/KEL_Command.h"
#include "core/diskspace/KEL_SizeManager.h"
#include "core/diskspace/KEL_SizeOperation.h"
#include "core/diskspace/KEL_SizeReport.h"
#include "core/reportdb/KEL_SqlReportInfo.h"
#include "core/tasks/KEL_QuorProcessManager.h"
#include "gui/diskspace/KEL_QuorixSizeDlg.h"
#include "gui/diskspace/KEL_SizeOptionsDlg.h"
#include "gui/engines/KEL_EngineEntry.h"
#include "gui/foundation/KEL_AppContext.h"

using kel_launch::EngineOf;
using kel_launch::SubmitOperation;
using kel_launch::VisibleScope;

// Starts a disk-space analysis, follows its task and shows the results in a window. Start and
// StartAt build an operation on the stack, let AskOptions fill it and pass it to Launch; saved
// commands and hand-backs from a results window enter Launch directly with settings they already
// hold. Launch submits the task and, when its conditions allow, calls View, which ShowTask also
// uses for a task opened later. View and OpenReport both end in ShowWindow, one with the engine's
// report, the other with a report loaded from a path.
void KEL_SizeLaunch::Start() {
  KEL_SizeOperation operation(m_launch.GetContext().GetConfigUser());
  if (!m_launch.TakeInputs(1, 1)) return;
  if (!AskOptions(&operation)) return;
  // Launch gets copies, so its lists stay fixed even if the launch object's own input lists change
  // while the task is submitted and followed.
  const KEL_PathList dirs = *m_launch.InputDirs(), files = *m_launch.InputFiles();
  Launch(&dirs, &files, &operation, nullptr);
}

// The caller supplies the inputs, so TakeInputs is not called here.
int KEL_SizeLaunch::StartAt(const KEL_PathList* dirs, const KEL_PathList* files) {
  KEL_SizeOperation operation(m_launch.GetContext().GetConfigUser());
  if (!AskOptions(&operation)) return 0;
  return Launch(dirs, files, &operation, nullptr);
}

// The dialog is built on the operation, so the defaults must be in it first. UpdateOperation runs
// only after acceptance; on 0 both callers return and drop their local operation, so a cancelled
// dialog never leads to a task.
int KEL_SizeLaunch::AskOptions(KEL_SizeOperation* operation) {
  operation->InitDefaultOptions();
  KEL_SizeOperationDlg dialog(m_launch.DialogParent(), m_launch.GetContext(), operation);
  dialog.FillDialog();
  m_launch.RunWindowHook(&dialog);
  if (dialog.exec() != QDialog::Accepted) return 0;
  dialog.UpdateOperation();
  return 1;
}

// The operation is read again after the progress display, so it must outlive that and not just the
// submission. The result is 1 once a task exists, even when View then fails to load its results.
int KEL_SizeLaunch::Launch(const KEL_PathList* dirs, const KEL_PathList* files, KEL_SizeOperation* operation,
                           const char* name) {
  KEL_AppContext& context = m_launch.GetContext();
  const KEL_TaskRef task = SubmitOperation<KEL_SizeCommandOperation>(
      m_launch, context.GetConfigUser(), operation, dirs, files,
      [&](auto* settings, auto* dirList, auto* fileList, uint32_t startMode, KEL_TaskRef* out) {
        // Everything is captured by reference, `name` included, so this callback must run before
        // Launch returns.
        return KEL_DoAnalyze(context.GetTaskManager(), settings, dirList, fileList, name, out, startMode,
                             nullptr);
      });
  if (!task) return 0;
  m_launch.ShowTaskProgress(task);
  // All four conditions must hold. For example, a completed run with show-results set and actions
  // not in execute mode opens its window, but the same run with save-report set skips it.
  if (task->GetShowResults() && task->GetStatus() != KEL_STATE_ABORTED &&
      operation->GetActionList()->GetActionsMode() != KEL_SIZE_ACTIONS_EXECUTE &&
      !operation->GetSaveReport())
    View(task);
  m_launch.ShowStartedTasks(task);
  return 1;
}

// Failed loading returns 0 before the state is saved; after that point both branches save it.
int KEL_SizeLaunch::View(const KEL_TaskRef& task) {
  if (!m_launch.LoadTaskResults(m_launch.DialogParent(), task.get())) return 0;
  auto* engine = EngineOf<KEL_SizeManager>(task.get());
  // A null engine is treated like zero analysed files. The visible scope covers only the window
  // and has ended before SaveState runs.
  if (engine && engine->GetTotalFiles() != 0) {
    VisibleScope visible(task.get());
    ShowWindow(engine->GetSizeReport());
  } else {
    // Nothing analysed: the task's final status instead.
    m_launch.ShowTaskProgress(task);
  }
  task->SaveState(m_launch.GetContext().GetConfigUser()->GetTasksDirectory());
  return 1;
}

// The report lives on this stack frame and ShowWindow only borrows it, so the window has to be
// finished before this returns.
int KEL_SizeLaunch::OpenReport(const char* path) {
  KEL_AppContext& context = m_launch.GetContext();
  KEL_SizeReport report(context.GetConfig(), context.GetConfigUser());
  if (!report.Load(path)) return 0;
  return ShowWindow(&report);
}

int KEL_SizeLaunch::ShowWindow(KEL_SizeReport* report) {
  KEL_AppContext& context = m_launch.GetContext();
  KEL_QuorixSizeDlg window(m_launch.TaskWindowParent(), &m_launch.ResultsManager(), context, report,
                           context.IsCommandMode());
  window.UpdateDialog();
  return m_launch.RunResultsWindow(&window);
}

// The action mode is checked only for a task that was active on entry; one that had already ended
// goes to View whatever its mode.
int KEL_SizeLaunch::ShowTask(const KEL_TaskRef& task) {
  if (KEL_TaskActive(*task)) {
    m_launch.ShowTaskProgress(task);
    auto* engine = EngineOf<KEL_SizeManager>(task.get());
    // The run carries out its actions itself: nothing to show.
    if (engine && engine->GetSizeOperation()->GetActionList()->GetActionsMode() == 1) return 1;
  }
  // Tested afresh instead of as an else, so a task that ended while its progress was on screen
  // goes straight on to its results.
  if (KEL_TaskReadyEnded(*task)) View(task);
  return 1;
}

// --- the entry ------------------------------------------------------------------------

namespace {

// The key command (KEL_KeyCommand's table) of the analysis.
constexpr uint32_t kKeyAnalyze = 11;

const KEL_EngineCommand kAnalyzeCommands[] = {{
    .menuText = "&Analyze Disk Space Usage ...",
    .menuIcon = ":/images/quorsize.png",
    .menuPlace = 200,
    .toolText = "Analyze",
    .toolIcon = ":/images/quorsize.png",
    .toolTip = "Analyze Disk Space Utilization",
    .toolPlace = 5,
    .contextText = "Analyze Disk Space Usage ...",
    .contextIcon = ":/images/quorsize.png",
    .contextPlace = 200,
    .keyCommand = kKeyAnalyze,
    .start = [](KEL_EngineLaunch& launch) { KEL_SizeLaunch(launch).Start(); },
}};

const KEL_CommandPage kAnalyzePages[] = {{
    .type = 3,
    .namePrompt = "Enter Analyze Command Name",
    .edit = KEL_EditAnalyzeCommand,
    .addText = "Disk Space &Analysis Command ...",
    .addIcon = ":/images/quorsize.png",
    .addPlace = 104,
    .viewText = "View Analyze Commands",
    .viewIcon = ":/images/quorsize_16px.png",
    .viewPlace = 5,
}};

}  // namespace

// A const at namespace scope is local to its file by default; extern gives the entry the external
// linkage that KEL_RegisterEngineEntries needs to link to it.
extern const KEL_EngineEntry KEL_AnalyzeEntry = {
    .name = "disk space",
    .engine = &KEL_SizeEngineDescriptor,
    .runSaved = [](KEL_EngineLaunch& launch, const KEL_SavedRun& run) {
      KEL_SizeOperation* operation = KEL_SettingsOf<KEL_SizeCommandOperation>(run)->GetOperation();
      const char* name = run.command->GetName();
      // The name is written into the saved settings' own operation and also passed to Launch,
      // which skips the options dialog.
      operation->SetCommandName(name);
      return KEL_SizeLaunch(launch).Launch(run.dirs, run.files, operation, name);
    },
    .showTask = [](KEL_EngineLaunch& launch, QWidget*, const KEL_TaskRef& task) { return KEL_SizeLaunch(launch).ShowTask(task); },
    .startAt = [](KEL_EngineLaunch& launch, const KEL_PathList* dirs, const KEL_PathList* files) {
      return KEL_SizeLaunch(launch).StartAt(dirs, files);
    },
    // A results window's selection, analysed under its title.
    .handBack = [](KEL_EngineLaunch& launch, const KEL_HandBack& back) {
      // The cast is unchecked: `back.operation` must really be a KEL_SizeCommandOperation.
      KEL_SizeOperation* operation = static_cast<KEL_SizeCommandOperation*>(back.operation)->GetOperation();
      return KEL_SizeLaunch(launch).Launch(back.dirs, back.files, operation, back.title);
    },
    .reportType = KEL_SQL_REPORT_DISK_SPACE,
    .openReport = [](KEL_EngineLaunch& launch, const char* path) { return KEL_SizeLaunch(launch).OpenReport(path); },
    .commands = kAnalyzeCommands,
    .pages = kAnalyzePages,
};
