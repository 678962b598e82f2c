// The classification's launch steps and its entry.
#include "app/engines/classify/KEL_ClsLaunch.h"

#include <QDialog>

#include "app/commands/KEL_CommandEditors.h"
#include "app/launchers/KEL_LaunchSteps.h"
#include "core/classify/KEL_ClsManager.h"
#include "core/classify/KEL_ClsOperation.h"
#include "core/classify/KEL_ClsReport.h"
#include "core/commands/KEL_Command.h"
#include "core/reportdb/KEL_SqlReportInfo.h"
#include "core/tasks/KEL_QuorProcessManager.h"
#include "gui/classify/KEL_QuorixClsDlg.h"
#include "gui/classify/KEL_QuorixPluginsDlg.h"
#include "gui/engines/KEL_EngineEntry.h"
#include "gui/foundation/KEL_AppContext.h"

using kel_launch::EngineOf;
using kel_launch::SubmitOperation;
using kel_launch::VisibleScope;

// Runs a file classification from the choice of plug-in to the results window. Start and StartAt
// prepare an operation with default options and go straight to Launch, which asks for a plug-in
// only when the operation names none; saved commands and hand-backs enter at the same point with
// their own operation. Launch submits the task, shows its progress and may call View, which
// ShowTask also uses for a task opened later. View and OpenReport share ShowWindow for the
// engine's report and for one loaded from a path.
void KEL_ClsLaunch::Start() {
  KEL_ClsOperation operation(m_launch.GetContext().GetConfigUser());
  if (!m_launch.TakeInputs(1, 1)) return;
  operation.InitDefaultOptions();
  // The lists are copied so that Launch does not depend on the launch object's own input lists
  // staying unchanged while it runs.
  const KEL_PathList dirs = *m_launch.InputDirs(), files = *m_launch.InputFiles();
  Launch(&dirs, &files, &operation, nullptr);
}

// No TakeInputs here, since the caller brings the inputs. The defaults must be set before Launch,
// which reads the plug-in name from the operation.
int KEL_ClsLaunch::StartAt(const KEL_PathList* dirs, const KEL_PathList* files) {
  KEL_ClsOperation operation(m_launch.GetContext().GetConfigUser());
  operation.InitDefaultOptions();
  return Launch(dirs, files, &operation, nullptr);
}

// Both ways out of the plug-in choice return 0 before anything is submitted. Once a task exists
// the result is 1, even if View cannot show its results.
int KEL_ClsLaunch::Launch(const KEL_PathList* dirs, const KEL_PathList* files, KEL_ClsOperation* operation,
                          const char* name) {
  KEL_AppContext& context = m_launch.GetContext();
  // Only the first character is tested, so the name must not be null; an empty one opens the
  // chooser. A saved command that already names its plug-in runs without this dialog.
  if (!*operation->GetPluginName()) {
    KEL_QuorixPluginsDlg chooser(m_launch.DialogParent(), context, operation, "Classify",
                                 ":/images/quor_plugin_16px.png");
    m_launch.RunWindowHook(&chooser);
    if (chooser.exec() != QDialog::Accepted) return 0;
    // Holds 255 characters and the terminator; the size goes along so GetData knows the limit. If
    // GetData fails, the operation keeps its empty plug-in name and nothing is launched.
    char plugin[256] = {};
    if (!chooser.GetData(plugin, sizeof plugin)) return 0;
    operation->SetPluginName(plugin);
  }
  const KEL_TaskRef task = SubmitOperation<KEL_ClsCommandOperation>(
      m_launch, context.GetConfigUser(), operation, dirs, files,
      [&](auto* settings, auto* dirList, auto* fileList, uint32_t startMode, KEL_TaskRef* out) {
        // `name` and `context` are captured by reference, so the callback must run before Launch
        // returns.
        return KEL_DoClassify(context.GetTaskManager(), settings, dirList, fileList, name, out, startMode,
                              nullptr);
      });
  if (!task) return 0;
  m_launch.ShowTaskProgress(task);
  // The operation is read after the progress display and must still be alive here. With process
  // mode 0, show-results set and no saved report the window opens; any other process mode skips
  // it.
  if (operation->GetProcessMode() == 0 && task->GetShowResults() && !operation->GetSaveReport()) View(task);
  return 1;
}

int KEL_ClsLaunch::View(const KEL_TaskRef& task) {
  // Declared first so that it covers loading, the window and the saving of the state, and ends on
  // each return path.
  VisibleScope visible(task.get());
  if (!m_launch.LoadTaskResults(m_launch.DialogParent(), task.get())) return 0;
  auto* engine = EngineOf<KEL_ClsManager>(task.get());
  // Without a classification engine there is no report to show, so this returns 0 and leaves the
  // state unsaved, unlike the analysis's View, which falls back to the progress display.
  if (!engine) return 0;
  ShowWindow(engine->GetClsReport());
  task->SaveState(m_launch.GetContext().GetConfigUser()->GetTasksDirectory());
  return 1;
}

// The report is local and the window only borrows it, so ShowWindow has to be done with it before
// this returns.
int KEL_ClsLaunch::OpenReport(const char* path) {
  KEL_AppContext& context = m_launch.GetContext();
  KEL_ClsReport report(context.GetConfig(), context.GetConfigUser());
  if (!report.Load(path)) return 0;
  return ShowWindow(&report);
}

int KEL_ClsLaunch::ShowWindow(KEL_ClsReport* report) {
  KEL_AppContext& context = m_launch.GetContext();
  KEL_QuorixClsDlg window(m_launch.TaskWindowParent(), &m_launch.ResultsManager(), context, report,
                          context.IsCommandMode());
  window.UpdateDialog();
  return m_launch.RunResultsWindow(&window);
}

// The two tests are independent: a task that ends while its progress is shown passes the second
// one and opens its results in the same call. The result is 1 even when View fails.
int KEL_ClsLaunch::ShowTask(const KEL_TaskRef& task) {
  if (KEL_TaskActive(*task)) m_launch.ShowTaskProgress(task);
  if (KEL_TaskReadyEnded(*task)) View(task);
  return 1;
}

// --- the entry ------------------------------------------------------------------------

namespace {

// The key command (KEL_KeyCommand's table) of the classification.
constexpr uint32_t kKeyClassify = 10;

const KEL_EngineCommand kClassifyCommands[] = {{
    .menuText = "&Classify and Categorize ...",
    .menuIcon = ":/images/quorcls.png",
    .menuPlace = 201,
    .toolText = "Classify",
    .toolIcon = ":/images/quorcls.png",
    .toolTip = "Classify Files",
    .toolPlace = 4,
    .contextText = "Classify and Categorize ...",
    .contextIcon = ":/images/quorcls.png",
    .contextPlace = 201,
    .keyCommand = kKeyClassify,
    .start = [](KEL_EngineLaunch& launch) { KEL_ClsLaunch(launch).Start(); },
}};

const KEL_CommandPage kClassifyPages[] = {{
    .type = 2,
    .namePrompt = "Enter Classify Command Name",
    .edit = KEL_EditClassifyCommand,
    .addText = "File C&lassification Command ...",
    .addIcon = ":/images/quorcls.png",
    .addPlace = 103,
    .viewText = "View Classify Commands",
    .viewIcon = ":/images/quorcls_16px.png",
    .viewPlace = 4,
}};

}  // namespace

// Needs extern because a namespace-scope const is otherwise local to its file, and
// KEL_RegisterEngineEntries could not link to it.
extern const KEL_EngineEntry KEL_ClassifyEntry = {
    .name = "classify",
    .engine = &KEL_ClsEngineDescriptor,
    .runSaved = [](KEL_EngineLaunch& launch, const KEL_SavedRun& run) {
      KEL_ClsOperation* operation = KEL_SettingsOf<KEL_ClsCommandOperation>(run)->GetOperation();
      const char* name = run.command->GetName();
      // Changes the operation inside the saved settings, not a copy; a plug-in chosen in Launch is
      // written to that same object.
      operation->SetCommandName(name);
      return KEL_ClsLaunch(launch).Launch(run.dirs, run.files, operation, name);
    },
    .showTask = [](KEL_EngineLaunch& launch, QWidget*, const KEL_TaskRef& task) { return KEL_ClsLaunch(launch).ShowTask(task); },
    .startAt = [](KEL_EngineLaunch& launch, const KEL_PathList* dirs, const KEL_PathList* files) {
      return KEL_ClsLaunch(launch).StartAt(dirs, files);
    },
    // A results window's selection, classified as from the menus.
    .handBack = [](KEL_EngineLaunch& launch, const KEL_HandBack& back) {
      // The cast is unchecked, so `back.operation` must point to a KEL_ClsCommandOperation.
      KEL_ClsOperation* operation = static_cast<KEL_ClsCommandOperation*>(back.operation)->GetOperation();
      return KEL_ClsLaunch(launch).Launch(back.dirs, back.files, operation, nullptr);
    },
    .reportType = KEL_SQL_REPORT_CLASSIFICATION,
    .openReport = [](KEL_EngineLaunch& launch, const char* path) { return KEL_ClsLaunch(launch).OpenReport(path); },
    .commands = kClassifyCommands,
    .pages = kClassifyPages,
};
