// The duplicate search's launch steps and its entry.
#include "app/engines/duplicates/KEL_DupLaunch.h"

#include <QDialog>
#include <QStringList>

#include "app/commands/KEL_CommandEditors.h"
#include "app/launchers/KEL_LaunchSteps.h"
#include "core/commands/KEL_Command.h"
#include "core/duplicates/KEL_DupManager.h"
#include "core/duplicates/KEL_DupOperation.h"
#include "core/duplicates/KEL_DupReport.h"
#include "core/reportdb/KEL_SqlReportInfo.h"
#include "core/tasks/KEL_QuorProcessManager.h"
#include "gui/duplicates/KEL_DupOptionsDlg.h"
#include "gui/duplicates/KEL_QuorixDupDlg.h"
#include "gui/engines/KEL_EngineEntry.h"
#include "gui/foundation/KEL_AppContext.h"
#include "gui/foundation/KEL_GuiPrompt.h"
#include "gui/foundation/KEL_ValueText.h"

using kel_launch::EngineOf;
using kel_launch::SubmitOperation;
using kel_launch::VisibleScope;

// Takes a duplicate search from its options to its results. Start and StartAt fill an operation
// through AskOptions and, like the saved-command callback, end in Launch, which submits the task,
// follows its progress and may hand it to View. View loads the results and picks the window, a
// message or the task's status; ShowTask leads there too for a task that already exists.
// OpenReport reaches the same window from a report file, with no task behind it. The object keeps
// nothing but the launch reference, so inputs, operation and task travel as arguments.
void KEL_DupLaunch::Start() {
  KEL_DupOperation operation(m_launch.GetContext().GetConfigUser());
  if (!m_launch.TakeInputs(1, 1)) return;
  if (!AskOptions(&operation)) return;
  // Copies, so the lists Launch works on stay the same even if the launch's own input lists change
  // while the task is submitted and followed.
  const KEL_PathList dirs = *m_launch.InputDirs(), files = *m_launch.InputFiles();
  Launch(&dirs, &files, &operation, nullptr);
}

int KEL_DupLaunch::StartAt(const KEL_PathList* dirs, const KEL_PathList* files) {
  KEL_DupOperation operation(m_launch.GetContext().GetConfigUser());
  if (!AskOptions(&operation)) return 0;
  // The caller's lists go on as they are: TakeInputs is not called, so the selection plays no part
  // here.
  return Launch(dirs, files, &operation, nullptr);
}

int KEL_DupLaunch::AskOptions(KEL_DupOperation* operation) {
  // The defaults must be in the operation before FillDialog, which comes before the dialog is
  // shown.
  operation->InitDefaultOptions();
  KEL_DupOperationDlg dialog(m_launch.DialogParent(), m_launch.GetContext(), operation);
  dialog.FillDialog();
  // The hook gets the dialog already filled but not yet running; exec() returns only once the user
  // has answered.
  m_launch.RunWindowHook(&dialog);
  if (dialog.exec() != QDialog::Accepted) return 0;
  // Reached only after the user accepted. On a cancel both callers drop the operation.
  dialog.UpdateOperation();
  return 1;
}

int KEL_DupLaunch::Launch(const KEL_PathList* dirs, const KEL_PathList* files, KEL_DupOperation* operation,
                          const char* name) {
  KEL_AppContext& context = m_launch.GetContext();
  // The name is null for a start from the menu or a disk tile; a saved command brings its own.
  const KEL_TaskRef task = SubmitOperation<KEL_DupCommandOperation>(
      m_launch, context.GetConfigUser(), operation, dirs, files,
      [&](auto* settings, auto* dirList, auto* fileList, uint32_t startMode, KEL_TaskRef* out) {
        return KEL_DoDuplicates(context.GetTaskManager(), settings, dirList, fileList, name, out, startMode,
                                nullptr);
      });
  if (!task) return 0;
  m_launch.ShowTaskProgress(task);
  // Whether duplicates were found is asked after the results loaded: a run
  // without any shows its process dialog again instead of a window.
  if (task->GetShowResults() && operation->GetActionsMode() != KEL_DUP_ACTIONS_EXECUTE) View(task);
  // Runs whether or not View was called, and View's result is not looked at: once the task is
  // submitted, Launch returns 1.
  m_launch.ShowStartedTasks(task);
  return 1;
}

int KEL_DupLaunch::View(const KEL_TaskRef& task) {
  // Loading comes first, because the output count and the report read below belong to the results.
  if (!m_launch.LoadTaskResults(m_launch.DialogParent(), task.get())) return 0;
  auto* engine = EngineOf<KEL_DupManager>(task.get());
  if (engine && engine->GetOutputFiles() != 0) {
    // The scope lasts until ShowWindow has returned; the message and the status below run without
    // it.
    VisibleScope visible(task.get());
    ShowWindow(engine->GetDupReport());
  } else if (engine && (task->GetStatus() == KEL_STATE_COMPLETED ||
                        task->GetStatus() == KEL_STATE_COMPLETED_ERRORS)) {
    // A run to its end without a duplicate names where it looked.
    QStringList places;
    for (const auto& input : engine->GetDupReport()->GetInputs()) {
      places << QString::fromStdString(input.first);
    }
    KEL_GuiPrompt::Message(m_launch.TaskWindowParent(), KEL_GuiPrompt::Information, "Message",
                           KEL_NothingFoundText(places));
  } else {
    // A stop or a failure: the task's final status.
    m_launch.ShowTaskProgress(task);
  }
  // Comes after each of the three branches, once the window or message is done with. Only a failed
  // load skips it.
  task->SaveState(m_launch.GetContext().GetConfigUser()->GetTasksDirectory());
  return 1;
}

int KEL_DupLaunch::OpenReport(const char* path) {
  KEL_AppContext& context = m_launch.GetContext();
  // The report lives on this stack and ends with this call, so the window over it must be finished
  // before ShowWindow returns.
  KEL_DupReport report(context.GetConfig(), context.GetConfigUser());
  if (!report.Load(path)) return 0;
  return ShowWindow(&report);
}

int KEL_DupLaunch::ShowWindow(KEL_DupReport* report) {
  KEL_AppContext& context = m_launch.GetContext();
  // The report stays with the caller: in View it is the engine's, in OpenReport a local. The
  // window itself ends with this method.
  KEL_QuorixDupDlg window(m_launch.TaskWindowParent(), context, report, context.IsCommandMode());
  window.UpdateDialog();
  return m_launch.RunResultsWindow(&window);
}

int KEL_DupLaunch::ShowTask(const KEL_TaskRef& task) {
  if (KEL_TaskActive(*task)) {
    m_launch.ShowTaskProgress(task);
    auto* engine = EngineOf<KEL_DupManager>(task.get());
    // The run carries out its actions itself: nothing to show.
    if (engine && engine->GetDupOperation()->GetActionsMode() == 1) return 1;
  }
  // Not an else: a task that was active above may have ended while its progress was shown, and its
  // results then follow in the same call. One that is not ready yet is left alone, and the answer
  // is 1 either way.
  if (KEL_TaskReadyEnded(*task)) View(task);
  return 1;
}

// --- the entry ------------------------------------------------------------------------

namespace {

// The key command (KEL_KeyCommand's table) of the duplicate search.
constexpr uint32_t kKeyDuplicates = 12;

// The menu, toolbar and context texts and the key belong to one command with one start, which
// makes a launcher just for that call. Members not named here, such as contextShown, keep their
// defaults.
const KEL_EngineCommand kDuplicatesCommands[] = {{
    .menuText = "Find &Duplicate Files ...",
    .menuIcon = ":/images/quordup_16px.png",
    .menuPlace = 202,
    .toolText = "Duplicates",
    .toolIcon = ":/images/quordup.png",
    .toolTip = "Search Duplicate Files",
    .toolPlace = 6,
    .contextText = "Find Duplicate Files ...",
    .contextIcon = ":/images/quordup.png",
    .contextPlace = 202,
    .keyCommand = kKeyDuplicates,
    .start = [](KEL_EngineLaunch& launch) { KEL_DupLaunch(launch).Start(); },
}};

const KEL_CommandPage kDuplicatesPages[] = {{
    .type = 4,
    .namePrompt = "Enter Duplicates Command Name",
    .edit = KEL_EditDuplicatesCommand,
    .addText = "D&uplicate Files Search Command ...",
    .addIcon = ":/images/quordup_16px.png",
    .addPlace = 105,
    .viewText = "View Duplicates Commands",
    .viewIcon = ":/images/quordup_16px.png",
    .viewPlace = 6,
}};

}  // namespace

// A const at namespace scope is local to its file by default; extern lets other files refer to the
// entry.
extern const KEL_EngineEntry KEL_DuplicatesEntry = {
    .name = "duplicates",
    .engine = &KEL_DupEngineDescriptor,
    .runSaved = [](KEL_EngineLaunch& launch, const KEL_SavedRun& run) {
      KEL_DupOperation* operation = KEL_SettingsOf<KEL_DupCommandOperation>(run)->GetOperation();
      const char* name = run.command->GetName();
      // The name goes two ways: into the operation here, and through Launch to KEL_DoDuplicates.
      // No options are asked, as the saved ones apply.
      operation->SetCommandName(name);
      return KEL_DupLaunch(launch).Launch(run.dirs, run.files, operation, name);
    },
    .showTask = [](KEL_EngineLaunch& launch, QWidget*, const KEL_TaskRef& task) { return KEL_DupLaunch(launch).ShowTask(task); },
    .startAt = [](KEL_EngineLaunch& launch, const KEL_PathList* dirs, const KEL_PathList* files) {
      return KEL_DupLaunch(launch).StartAt(dirs, files);
    },
    .reportType = KEL_SQL_REPORT_DUPLICATES,
    .openReport = [](KEL_EngineLaunch& launch, const char* path) { return KEL_DupLaunch(launch).OpenReport(path); },
    .commands = kDuplicatesCommands,
    .pages = kDuplicatesPages,
};
