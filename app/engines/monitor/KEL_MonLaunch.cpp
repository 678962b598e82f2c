// The change monitor's launch steps and its entry.
#include "app/engines/monitor/KEL_MonLaunch.h"

#include <QDialog>

#include <string>

#include "app/commands/KEL_CommandEditors.h"
#include "app/launchers/KEL_LaunchSteps.h"
#include "core/commands/KEL_Command.h"
#include "core/monitor/KEL_MonManager.h"
#include "core/monitor/KEL_MonOperation.h"
#include "core/monitor/KEL_MonReport.h"
#include "core/reportdb/KEL_SqlReportInfo.h"
#include "core/tasks/KEL_QuorProcessManager.h"
#include "gui/engines/KEL_EngineEntry.h"
#include "gui/foundation/KEL_AppContext.h"
#include "gui/monitor/KEL_MonOperationDlg.h"
#include "gui/monitor/KEL_QuorixMonProcDlg.h"

using kel_launch::EngineOf;
using kel_launch::SubmitOperation;
using kel_launch::VisibleScope;

// Runs the change monitor over folders and shows what it reports. Start and StartAt settle the
// folders and ask for options, a saved command brings both, and all of them go through Launch,
// which submits the task and goes straight to View. View serves running and ended tasks alike, but
// loads results only for one that is not active when it begins. OpenReport puts a saved report in
// the same window without a task. Files are dropped on the way, since Launch takes folders only.
void KEL_MonLaunch::Start() {
  KEL_MonOperation operation(m_launch.GetContext().GetConfigUser());
  if (!m_launch.TakeInputs(1, 1)) return;
  std::string shown;
  // With only files selected there is no folder to watch, so the shown one stands in: a.txt
  // selected in /data gives the single folder /data and no files. If no folder is shown, the lists
  // stay as they were taken.
  if (m_launch.ShownFolder(&shown) && m_launch.InputDirs()->empty()) {
    m_launch.InputFiles()->clear();
    m_launch.InputDirs()->assign(1, shown);
  }
  if (!AskOptions(&operation)) return;
  // Copied after the replacement above, so the shown folder is in it if it was needed.
  const KEL_PathList dirs = *m_launch.InputDirs();
  Launch(&operation, &dirs, nullptr);
}

// The second list is ignored, and the folders are used as given, without Start's fallback to the
// shown folder.
int KEL_MonLaunch::StartAt(const KEL_PathList* dirs, const KEL_PathList*) {
  KEL_MonOperation operation(m_launch.GetContext().GetConfigUser());
  if (!AskOptions(&operation)) return 1;
  return Launch(&operation, dirs, nullptr);
}

int KEL_MonLaunch::AskOptions(KEL_MonOperation* operation) {
  // General, rules and actions.
  KEL_MonOperationDlg dialog(m_launch.DialogParent(), m_launch.GetContext(), operation, "&Start",
                             ":/images/quor_preview_16px.png", 7);
  // UpdateDialog takes the operation's values into the dialog, and UpdateOperation brings them
  // back, but only after the user accepted.
  dialog.UpdateDialog(operation);
  m_launch.RunWindowHook(&dialog);
  if (dialog.exec() != QDialog::Accepted) return 0;
  dialog.UpdateOperation(operation);
  return 1;
}

int KEL_MonLaunch::Launch(KEL_MonOperation* operation, const KEL_PathList* dirs, const char* name) {
  KEL_AppContext& context = m_launch.GetContext();
  // A monitor watches folders only: no file list.
  const KEL_TaskRef task = SubmitOperation<KEL_MonCommandOperation>(
      m_launch, context.GetConfigUser(), operation, dirs, nullptr,
      [&](auto* settings, auto* dirList, auto*, uint32_t startMode, KEL_TaskRef* out) {
        // The lambda's file list has no name because KEL_DoMonitor takes folders alone.
        return KEL_DoMonitor(context.GetTaskManager(), settings, dirList, name, out, startMode, nullptr);
      });
  if (!task) return 0;
  // View's result is dropped: 1 from Launch means the task was submitted, even if its window could
  // not be shown.
  View(task);
  return 1;
}

int KEL_MonLaunch::View(const KEL_TaskRef& task) {
  // Declared first, so it covers the load, the window and the save, and ends on every return.
  VisibleScope visible(task.get());
  // A running task skips the load and is shown live; an ended one must load its results, or no
  // window opens.
  if (!task->IsActive() && !m_launch.LoadTaskResults(m_launch.DialogParent(), task.get())) return 0;
  auto* engine = EngineOf<KEL_MonManager>(task.get());
  if (!engine) return 0;
  ShowWindow(engine->GetMonReport(), task.get());
  // Asked again on purpose: the task may have ended while the window was open, and its state is
  // then saved. One that still runs is not saved here.
  if (!task->IsActive()) task->SaveState(m_launch.GetContext().GetConfigUser()->GetTasksDirectory());
  return 1;
}

int KEL_MonLaunch::OpenReport(const char* path) {
  KEL_MonReport report;
  if (!report.Load(path, nullptr)) return 0;
  // No task stands behind a saved report, so null is passed for it.
  return ShowWindow(&report, nullptr);
}

int KEL_MonLaunch::ShowWindow(KEL_MonReport* report, KEL_Task* task) {
  KEL_AppContext& context = m_launch.GetContext();
  // The task manager goes along only with a task; over a saved report the window gets null for
  // both.
  KEL_TaskManager* tasks = task ? context.GetTaskManager() : nullptr;
  KEL_QuorixMonProcDlg window(m_launch.TaskWindowParent(), context, tasks, task, report, context.IsCommandMode());
  window.UpdateDialog();
  return m_launch.RunResultsWindow(&window);
}

// --- the entry ------------------------------------------------------------------------

namespace {

// contextShown rules only the context entry: two folders on writable disks pass, a folder and a
// file do not. The menu entry sets no such condition, so Start has to cope with selected files
// itself.
const KEL_EngineCommand kMonitorCommands[] = {{
    .menuText = "Disk Change &Monitor ...",
    .menuIcon = ":/images/quor_monitor_16px.png",
    .menuPlace = 400,
    .contextText = "Disk Change Monitor ...",
    .contextIcon = ":/images/quor_monitor_16px.png",
    .contextPlace = 300,
    // Folders only, none of them on a read-only disk.
    .contextShown = [](const KEL_ItemFacts& s) { return s.files == 0 && s.dirs >= 1 && s.readOnlyDisks == 0; },
    .start = [](KEL_EngineLaunch& launch) { KEL_MonLaunch(launch).Start(); },
}};

const KEL_CommandPage kMonitorPages[] = {{
    .type = 10,
    .namePrompt = "Enter Monitor Command Name",
    .edit = KEL_EditMonitorCommand,
    .addText = "Disk Change &Monitoring Command ...",
    .addIcon = ":/images/quor_monitor_16px.png",
    .addPlace = 200,
    .viewText = "View Monitor Commands",
    .viewIcon = ":/images/quor_monitor_16px.png",
    .viewPlace = 7,
}};

}  // namespace

extern const KEL_EngineEntry KEL_MonitorEntry = {
    .name = "monitor",
    .engine = &KEL_MonEngineDescriptor,
    // Folders are watched; files are not.
    .runSaved = [](KEL_EngineLaunch& launch, const KEL_SavedRun& run) {
      KEL_MonOperation* operation = KEL_SettingsOf<KEL_MonCommandOperation>(run)->GetOperation();
      const char* name = run.command->GetName();
      // Set before Launch, so the operation already carries the name when the task is made from
      // it; the same name also goes to KEL_DoMonitor.
      operation->SetCommandName(name);
      return KEL_MonLaunch(launch).Launch(operation, run.dirs, name);
    },
    // Its window, live or over the results.
    .showTask = [](KEL_EngineLaunch& launch, QWidget*, const KEL_TaskRef& task) { return KEL_MonLaunch(launch).View(task); },
    .startAt = [](KEL_EngineLaunch& launch, const KEL_PathList* dirs, const KEL_PathList* files) {
      // The files are passed on only to fit the common callback; StartAt does not use them.
      return KEL_MonLaunch(launch).StartAt(dirs, files);
    },
    .reportType = KEL_SQL_REPORT_MONITOR,
    .openReport = [](KEL_EngineLaunch& launch, const char* path) { return KEL_MonLaunch(launch).OpenReport(path); },
    .commands = kMonitorCommands,
    .pages = kMonitorPages,
};
