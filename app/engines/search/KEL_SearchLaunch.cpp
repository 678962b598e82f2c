// The file search's launch steps and its entry.
#include "app/engines/search/KEL_SearchLaunch.h"

#include <QDialog>

#include <string>

#include "app/commands/KEL_CommandEditors.h"
#include "app/engines/search/KEL_QuorixSearchDlg.h"
#include "app/launchers/KEL_LaunchSteps.h"
#include "core/commands/KEL_Command.h"
#include "core/reportdb/KEL_SqlReportInfo.h"
#include "core/search/KEL_SearchEngine.h"
#include "core/search/KEL_SearchOperation.h"
#include "core/search/KEL_SearchReport.h"
#include "core/tasks/KEL_QuorProcessManager.h"
#include "gui/engines/KEL_EngineEntry.h"
#include "gui/foundation/KEL_AppContext.h"
#include "gui/search/KEL_QuorixSearchProcDlg.h"
#include "gui/search/KEL_SearchOptionsDlg.h"

using kel_launch::EngineOf;
using kel_launch::SubmitOperation;
using kel_launch::VisibleScope;

// The operation starts with its constructor's settings and lives on this stack frame, so nothing
// typed in one search carries over to the next through it.
void KEL_SearchLaunch::Start() {
  KEL_SearchOperation operation(m_launch.GetContext().GetConfigUser());
  if (!m_launch.TakeInputs(1, 1)) return;
  const KEL_PathList dirs = *m_launch.InputDirs(), files = *m_launch.InputFiles();
  Launch(&operation, &dirs, &files, 1, nullptr);
}

int KEL_SearchLaunch::StartAt(const KEL_PathList* dirs, const KEL_PathList* files) {
  KEL_SearchOperation operation(m_launch.GetContext().GetConfigUser());
  return Launch(&operation, dirs, files, 1, nullptr);
}

// Takes the operation through the optional dialogs, submits it and shows the task. Cancelling
// either dialog returns 0 before anything is submitted.
int KEL_SearchLaunch::Launch(KEL_SearchOperation* operation, const KEL_PathList* dirs, const KEL_PathList* files,
                             int showDialogs, const char* name) {
  KEL_AppContext& context = m_launch.GetContext();
  // Saved commands come with 0 here and run with the operation exactly as it was stored.
  if (showDialogs) {
    int mode = 0;
    {
      KEL_QuorixSearchDlg quick(m_launch.DialogParent(), context.GetConfigUser(), operation);
      quick.UpdateDialog();
      m_launch.RunWindowHook(&quick);
      // The order matters: UpdateOperation runs only after an accepted dialog, so a cancelled one
      // leaves the operation untouched.
      if (quick.exec() != QDialog::Accepted || !quick.UpdateOperation()) return 0;
      // Read while the dialog still exists; the block then destroys it, so the quick window is
      // gone before the options open.
      mode = quick.GetResultMode();
    }
    if (mode == KEL_QuorixSearchDlg::kAdvanced) {
      // Every page.
      KEL_SearchOptionsDlg options(m_launch.DialogParent(), context, operation, 31, 0);
      // The operation already holds the name typed in the quick dialog, so the options open with
      // it rather than with a blank pattern.
      options.FillDialog(operation);
      m_launch.RunWindowHook(&options);
      // Cancelling the options ends the whole launch; the user is not taken back to the quick
      // dialog.
      if (options.exec() != QDialog::Accepted) return 0;
      options.UpdateOperation(operation);
    }
  }
  // The callback captures by reference, so it must run before Launch returns. It adds the task
  // manager and the name, which may be null, to the prepared settings and lists.
  const KEL_TaskRef task = SubmitOperation<KEL_SearchCommandOperation>(
      m_launch, context.GetConfigUser(), operation, dirs, files,
      [&](auto* settings, auto* dirList, auto* fileList, uint32_t startMode, KEL_TaskRef* out) {
        return KEL_DoSearch(context.GetTaskManager(), settings, dirList, fileList, name, out, startMode,
                            nullptr);
      });
  if (!task) return 0;
  // The result of View is not passed on: Launch returns 1 because the task was submitted, even if
  // its window could not be shown.
  View(task);
  return 1;
}

// The task must not be null, as it is used without a check. Launch makes sure of that before it
// calls.
int KEL_SearchLaunch::View(const KEL_TaskRef& task) {
  // Declared first so that it spans the whole method, the early returns included.
  VisibleScope visible(task.get());
  // A live window follows a task still under way; an ended one shows its
  // loaded results.
  if (!task->IsActive() && !m_launch.LoadTaskResults(m_launch.DialogParent(), task.get())) return 0;
  auto* engine = EngineOf<KEL_SearchEngine>(task.get());
  if (!engine) return 0;
  // A copy of the name, so the pointer given to the window stays valid for as long as the window
  // is open.
  const std::string description = task->GetCommandName();
  ShowWindow(engine->GetSearchReport(), task.get(), description.c_str());
  // Asked again because a task that was running when the window opened may have ended meanwhile.
  // One still running is not saved here.
  if (!task->IsActive()) task->SaveState(m_launch.GetContext().GetConfigUser()->GetTasksDirectory());
  return 1;
}

// The report lives on this stack frame and the window only borrows it, so the window must be
// closed before this returns.
int KEL_SearchLaunch::OpenReport(const char* path) {
  KEL_AppContext& context = m_launch.GetContext();
  KEL_SearchReport report(context.GetConfig(), context.GetConfigUser());
  if (!report.Load(path)) return 0;
  // No task: the window shows the stored results under the stored name.
  const std::string name = report.GetCommandName();
  return ShowWindow(&report, nullptr, name.c_str());
}

int KEL_SearchLaunch::ShowWindow(KEL_SearchReport* report, KEL_Task* task, const char* name) {
  KEL_AppContext& context = m_launch.GetContext();
  // Task and manager go together: without a task to follow, the window gets no manager either.
  KEL_TaskManager* tasks = task ? context.GetTaskManager() : nullptr;
  KEL_QuorixSearchProcDlg window(m_launch.TaskWindowParent(), &m_launch.ResultsManager(), context, tasks, task,
                                 report, name, context.IsCommandMode());
  window.UpdateDialog();
  return m_launch.RunResultsWindow(&window);
}

// --- the entry ------------------------------------------------------------------------

namespace {

// The key command (KEL_KeyCommand's table) of the search.
constexpr uint32_t kKeySearch = 8;

// Designated initialisers must follow the order in which the struct declares its members, so a new
// field cannot simply be put at the end.
const KEL_EngineCommand kSearchCommands[] = {{
    .menuText = "&Search Files ...",
    .menuIcon = ":/images/quor_search.png",
    .menuPlace = 100,
    .toolText = "Search",
    .toolIcon = ":/images/quor_search.png",
    .toolTip = "Search Files",
    .toolMinWidth = 50,
    .toolPlace = 1,
    .contextText = "Search Files ...",
    .contextIcon = ":/images/quor_search.png",
    .contextPlace = 100,
    .keyCommand = kKeySearch,
    .start = [](KEL_EngineLaunch& launch) { KEL_SearchLaunch(launch).Start(); },
}};

const KEL_CommandPage kSearchPages[] = {{
    .type = 0,
    .namePrompt = "Enter Search Command Name",
    .edit = KEL_EditSearchCommand,
    .addText = "File &Search Command ...",
    .addIcon = ":/images/quor_search.png",
    .addPlace = 100,
    .viewText = "View Search Commands",
    .viewIcon = ":/images/quor_search.png",
    .viewPlace = 1,
}};

}  // namespace

extern const KEL_EngineEntry KEL_SearchEntry = {
    .name = "search",
    .engine = &KEL_SearchEngineDescriptor,
    .runSaved = [](KEL_EngineLaunch& launch, const KEL_SavedRun& run) {
      KEL_SearchOperation* operation = KEL_SettingsOf<KEL_SearchCommandOperation>(run)->GetOperation();
      const char* name = run.command->GetName();
      // The name goes into the operation as well as to Launch, which hands its own argument to the
      // task.
      operation->SetCommandName(name);
      return KEL_SearchLaunch(launch).Launch(operation, run.dirs, run.files, 0, name);
    },
    // Its window, live or over the results.
    .showTask = [](KEL_EngineLaunch& launch, QWidget*, const KEL_TaskRef& task) { return KEL_SearchLaunch(launch).View(task); },
    .startAt = [](KEL_EngineLaunch& launch, const KEL_PathList* dirs, const KEL_PathList* files) {
      return KEL_SearchLaunch(launch).StartAt(dirs, files);
    },
    .reportType = KEL_SQL_REPORT_SEARCH,
    .openReport = [](KEL_EngineLaunch& launch, const char* path) { return KEL_SearchLaunch(launch).OpenReport(path); },
    .commands = kSearchCommands,
    .pages = kSearchPages,
};
