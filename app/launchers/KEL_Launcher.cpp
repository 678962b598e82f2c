// The engine launch path: the menu and disk-tile launchers, the launch
// functions that submit one task and follow it, the results steps that show
// a finished (or live) task, and the openers of saved report files.
#include <QDialog>

#include <cstdio>
#include <memory>
#include <string>

#include "gui/engines/KEL_EngineEntry.h"
#include "app/launchers/KEL_LaunchSteps.h"
#include "app/commands/KEL_CommandEditors.h"
#include "app/launchers/KEL_Launcher.h"
#include "app/launchers/KEL_QuorixSearchDlg.h"
#include "app/navigator/KEL_ExpLocation.h"
#include "core/classify/KEL_ClsManager.h"
#include "core/classify/KEL_ClsOperation.h"
#include "core/classify/KEL_ClsReport.h"
#include "core/commands/KEL_Command.h"
#include "core/config/libquor.h"
#include "core/diskspace/KEL_SizeManager.h"
#include "core/diskspace/KEL_SizeOperation.h"
#include "core/diskspace/KEL_SizeReport.h"
#include "core/duplicates/KEL_DupManager.h"
#include "core/duplicates/KEL_DupOperation.h"
#include "core/duplicates/KEL_DupReport.h"
#include "core/delete/KEL_DelManager.h"
#include "core/delete/KEL_DelOperation.h"
#include "core/fileops/KEL_CopyManager.h"
#include "core/fileops/KEL_CopyOperation.h"
#include "core/monitor/KEL_MonManager.h"
#include "core/monitor/KEL_MonOperation.h"
#include "core/monitor/KEL_MonReport.h"
#include "core/reportdb/KEL_SqlReportInfo.h"
#include "core/search/KEL_SearchEngine.h"
#include "core/search/KEL_SearchOperation.h"
#include "core/search/KEL_SearchReport.h"
#include "core/tasks/KEL_Operation.h"
#include "core/tasks/KEL_QuorProcessManager.h"
#include "core/tasks/KEL_Task.h"
#include "gui/classify/KEL_QuorixClsDlg.h"
#include "gui/classify/KEL_QuorixPluginsDlg.h"
#include "gui/diskspace/KEL_QuorixSizeDlg.h"
#include "gui/diskspace/KEL_SizeOptionsDlg.h"
#include "gui/duplicates/KEL_DupOptionsDlg.h"
#include "gui/duplicates/KEL_QuorixDupDlg.h"
#include "gui/foundation/KEL_GuiPrompt.h"
#include "gui/foundation/KEL_ValueText.h"
#include "gui/monitor/KEL_MonOperationDlg.h"
#include "gui/monitor/KEL_QuorixMonProcDlg.h"
#include "gui/search/KEL_QuorixSearchProcDlg.h"
#include "gui/search/KEL_SearchOptionsDlg.h"
#include "platform/path/KEL_Path.h"
#include "platform/report/KEL_Report.h"
#include "platform/sys/KEL_System.h"

using kel_launch::EngineOf;
using kel_launch::FillInputs;
using kel_launch::VisibleScope;

namespace {

// A task still pending, running or paused.
bool StillActive(const KEL_Task* task) { return task->IsActive() != 0; }

// The submit step of the launches here: the engine's command operation over
// a copy of `operation`, then the launch's submission with the engine's
// starter (`start`). The task, or none when the launch was refused (the
// input lists are then kept).
template <class Settings, class Operation, class Starter>
KEL_TaskRef SubmitOperation(KEL_EngineLaunch& launch, KEL_QuorConfigUser* user, const Operation* operation,
                            const KEL_PathList* dirs, const KEL_PathList* files, Starter&& start) {
  Settings settings(user);
  *settings.GetOperation() = *operation;
  return launch.SubmitTask(
      dirs, files,
      [&](KEL_List<uint32_t>* dirList, KEL_List<uint32_t>* fileList, uint32_t startMode, KEL_TaskRef* task) {
        return start(&settings, dirList, fileList, startMode, task);
      },
      KEL_START_QUEUE);
}

// The results window of each engine over its report: the task it follows
// (none for a saved file) and, for a search, the name it shows; built,
// filled, then run as every results window is (RunResultsWindow). 1.
int ShowSizeWindow(KEL_Launcher& launcher, KEL_SizeReport* report) {
  KEL_AppContext& context = launcher.GetContext();
  KEL_QuorixSizeDlg window(launcher.TaskWindowParent(), &launcher, context, report, context.IsCommandMode());
  window.UpdateDialog();
  return launcher.RunResultsWindow(&window);
}

int ShowClsWindow(KEL_Launcher& launcher, KEL_ClsReport* report) {
  KEL_AppContext& context = launcher.GetContext();
  KEL_QuorixClsDlg window(launcher.TaskWindowParent(), &launcher, context, report, context.IsCommandMode());
  window.UpdateDialog();
  return launcher.RunResultsWindow(&window);
}

int ShowDupWindow(KEL_Launcher& launcher, KEL_DupReport* report) {
  KEL_AppContext& context = launcher.GetContext();
  KEL_QuorixDupDlg window(launcher.TaskWindowParent(), context, report, context.IsCommandMode());
  window.UpdateDialog();
  return launcher.RunResultsWindow(&window);
}

int ShowSearchWindow(KEL_Launcher& launcher, KEL_SearchReport* report, KEL_Task* task, const char* name) {
  KEL_AppContext& context = launcher.GetContext();
  KEL_TaskManager* tasks = task ? context.GetTaskManager() : nullptr;
  KEL_QuorixSearchProcDlg window(launcher.TaskWindowParent(), &launcher, context, tasks, task, report, name,
                                 context.IsCommandMode());
  window.UpdateDialog();
  return launcher.RunResultsWindow(&window);
}

int ShowMonWindow(KEL_Launcher& launcher, KEL_MonReport* report, KEL_Task* task) {
  KEL_AppContext& context = launcher.GetContext();
  KEL_TaskManager* tasks = task ? context.GetTaskManager() : nullptr;
  KEL_QuorixMonProcDlg window(launcher.TaskWindowParent(), context, tasks, task, report, context.IsCommandMode());
  window.UpdateDialog();
  return launcher.RunResultsWindow(&window);
}

}  // namespace

KEL_Launcher::KEL_Launcher(KEL_AppContext& context, KEL_LaunchHost& host)
    : m_context(context), m_host(host) {
  KEL_RegisterEngineEntries();
}

KEL_Launcher::~KEL_Launcher() = default;

KEL_TaskRef KEL_Launcher::SubmitTask(const KEL_PathList* dirs, const KEL_PathList* files, const Starter& start,
                                     uint32_t firstMode) {
  unsigned long startMode = firstMode;
  if (!CheckTaskLimit(&startMode)) return {};
  KEL_List<uint32_t> dirList, fileList;
  FillInputs(dirs, KEL_INPUT_DIRECTORY, &dirList);
  FillInputs(files, KEL_INPUT_FILE, &fileList);
  KEL_TaskRef task;
  if (!start(&dirList, &fileList, static_cast<uint32_t>(startMode), &task)) return {};
  m_host.SelectionLaunched();
  return task;
}

int KEL_Launcher::ShownFolder(std::string* path) {
  KEL_ExpLocation* location = m_host.ShownLocation();
  if (location->IsComputerRoot()) return 0;
  *path = location->GetPath();
  return 1;
}

std::string KEL_Launcher::TakePresetDestination() {
  std::string preset;
  preset.swap(m_presetDestination);
  return preset;
}

void KEL_Launcher::ShowStartedTasks(const KEL_TaskRef& task) {
  if (task && task->GetStartedCommands()) ViewTasks();
}

// --- the results windows' copy, move and delete -----------------------------------
// Each goes to the entry serving its command type, as a hand-back, with its
// engine's settings made from the caller's operation.

int KEL_Launcher::DoCopy(const KEL_PathList* dirs, const KEL_PathList* files, KEL_CopyOperation* operation) {
  if (!operation) return 0;
  const std::string destination = operation->GetDestDirectory();
  return SubmitCopy(operation, dirs, files, destination.c_str(), nullptr, 0);
}

int KEL_Launcher::DoDelete(const KEL_PathList* dirs, const KEL_PathList* files, KEL_DelOperation* operation) {
  return SubmitDelete(operation, dirs, files, nullptr, 1, 0);
}

int KEL_Launcher::SubmitCopy(KEL_CopyOperation* operation, const KEL_PathList* dirs, const KEL_PathList* files,
                             const char* destination, const char* title, int startMode) {
  if (!operation) return 0;
  const uint32_t type = operation->GetProcessOptions()->GetDoMove() ? 7 : 6;
  KEL_CopyCommandOperation settings(m_context.GetConfigUser(), type);
  if (!settings.GetOperation()->SetContent(operation)) return 0;
  return HandBack({.commandType = type, .operation = &settings, .dirs = dirs, .files = files, .title = title,
                   .destination = destination, .startMode = startMode});
}

int KEL_Launcher::SubmitDelete(KEL_DelOperation* operation, const KEL_PathList* dirs, const KEL_PathList* files,
                               const char* title, int confirm, int startMode) {
  if (!operation) return 0;
  KEL_DelCommandOperation settings(m_context.GetConfigUser());
  if (!settings.GetOperation()->SetContent(operation)) return 0;
  return HandBack({.commandType = 8, .operation = &settings, .dirs = dirs, .files = files, .title = title,
                   .confirm = confirm, .startMode = startMode});
}

// --- the steps around a task ----------------------------------------------------

QWidget* KEL_Launcher::TaskWindowParent() {
  return m_context.IsCommandMode() ? nullptr : m_host.DialogParent();
}

void KEL_Launcher::RunWindowHook(QDialog* dialog) {
  if (m_windowHook) m_windowHook(dialog);
}

int KEL_Launcher::RunResultsWindow(QDialog* window) {
  if (m_context.IsCommandMode()) m_host.DecorateCommandDialog(window);
  if (m_windowHook) m_windowHook(window);
  window->exec();
  return 1;
}

// --- options steps -----------------------------------------------------------------

int KEL_Launcher::AskSizeOptions(KEL_SizeOperation* operation) {
  operation->InitDefaultOptions();
  KEL_SizeOperationDlg dialog(m_host.DialogParent(), m_context, operation);
  dialog.FillDialog();
  if (m_windowHook) m_windowHook(&dialog);
  if (dialog.exec() != QDialog::Accepted) return 0;
  dialog.UpdateOperation();
  return 1;
}

int KEL_Launcher::AskDupOptions(KEL_DupOperation* operation) {
  operation->InitDefaultOptions();
  KEL_DupOperationDlg dialog(m_host.DialogParent(), m_context, operation);
  dialog.FillDialog();
  if (m_windowHook) m_windowHook(&dialog);
  if (dialog.exec() != QDialog::Accepted) return 0;
  dialog.UpdateOperation();
  return 1;
}

int KEL_Launcher::AskMonOptions(KEL_MonOperation* operation) {
  // General, rules and actions.
  KEL_MonOperationDlg dialog(m_host.DialogParent(), m_context, operation, "&Start", ":/images/quor_preview_16px.png", 7);
  dialog.UpdateDialog(operation);
  if (m_windowHook) m_windowHook(&dialog);
  if (dialog.exec() != QDialog::Accepted) return 0;
  dialog.UpdateOperation(operation);
  return 1;
}

// --- menu launchers ----------------------------------------------------------------

void KEL_Launcher::StartQuorSize() {
  KEL_SizeOperation operation(m_context.GetConfigUser());
  if (!m_host.TakeSelection(1, 1)) return;
  if (!AskSizeOptions(&operation)) return;
  const KEL_PathList dirs = *m_host.SelectedDirs(), files = *m_host.SelectedFiles();
  DoAnalyze(&dirs, &files, &operation, nullptr);
}

void KEL_Launcher::StartQuorCls() {
  KEL_ClsOperation operation(m_context.GetConfigUser());
  if (!m_host.TakeSelection(1, 1)) return;
  operation.InitDefaultOptions();
  const KEL_PathList dirs = *m_host.SelectedDirs(), files = *m_host.SelectedFiles();
  DoClassify(&dirs, &files, &operation);
}

void KEL_Launcher::StartQuorDup() {
  KEL_DupOperation operation(m_context.GetConfigUser());
  if (!m_host.TakeSelection(1, 1)) return;
  if (!AskDupOptions(&operation)) return;
  const KEL_PathList dirs = *m_host.SelectedDirs(), files = *m_host.SelectedFiles();
  DoDuplicates(&dirs, &files, &operation, nullptr);
}

void KEL_Launcher::QuorSearch() {
  KEL_SearchOperation operation(m_context.GetConfigUser());
  if (!m_host.TakeSelection(1, 1)) return;
  const KEL_PathList dirs = *m_host.SelectedDirs(), files = *m_host.SelectedFiles();
  DoSearch(&operation, &dirs, &files, 1, nullptr);
}

void KEL_Launcher::QuorMonitor() {
  KEL_MonOperation operation(m_context.GetConfigUser());
  // At the computer root, or with a folder selected, the selection; else
  // the location alone (selected files are not watched).
  if (!m_host.TakeSelection(1, 1)) return;
  if (!m_host.ShownLocation()->IsComputerRoot() && m_host.SelectedDirs()->empty()) {
    m_host.SelectedFiles()->clear();
    m_host.SelectedDirs()->assign(1, m_host.ShownLocation()->GetPath());
  }
  if (!AskMonOptions(&operation)) return;
  const KEL_PathList dirs = *m_host.SelectedDirs();
  DoMonitor(&operation, &dirs, nullptr);
}

// --- disk-tile launchers -------------------------------------------------------------

int KEL_Launcher::AnalyzeDiskSpaceAt(const KEL_PathList* dirs) {
  KEL_SizeOperation operation(m_context.GetConfigUser());
  if (!AskSizeOptions(&operation)) return 0;
  const KEL_PathList files;
  return DoAnalyze(dirs, &files, &operation, nullptr);
}

int KEL_Launcher::ClassifyFilesAt(const KEL_PathList* dirs) {
  KEL_ClsOperation operation(m_context.GetConfigUser());
  operation.InitDefaultOptions();
  const KEL_PathList files;
  return DoClassify(dirs, &files, &operation);
}

int KEL_Launcher::FindDuplicatesAt(const KEL_PathList* dirs) {
  KEL_DupOperation operation(m_context.GetConfigUser());
  if (!AskDupOptions(&operation)) return 0;
  const KEL_PathList files;
  return DoDuplicates(dirs, &files, &operation, nullptr);
}

int KEL_Launcher::SearchFilesAt(const KEL_PathList* dirs) {
  KEL_SearchOperation operation(m_context.GetConfigUser());
  const KEL_PathList files;
  return DoSearch(&operation, dirs, &files, 1, nullptr);
}

int KEL_Launcher::MonitorDiskAt(const KEL_PathList* dirs) {
  KEL_MonOperation operation(m_context.GetConfigUser());
  if (!AskMonOptions(&operation)) return 1;
  return DoMonitor(&operation, dirs, nullptr);
}

// --- launch functions ----------------------------------------------------------------

int KEL_Launcher::DoAnalyze(const KEL_PathList* dirs, const KEL_PathList* files,
                             KEL_SizeOperation* operation, const char* title) {
  return LaunchAnalyze(dirs, files, operation, title);
}

int KEL_Launcher::DoClassify(const KEL_PathList* dirs, const KEL_PathList* files,
                              KEL_ClsOperation* operation) {
  return LaunchClassify(dirs, files, operation, nullptr);
}

int KEL_Launcher::LaunchAnalyze(const KEL_PathList* dirs, const KEL_PathList* files,
                                 KEL_SizeOperation* operation, const char* name) {
  const KEL_TaskRef task = SubmitOperation<KEL_SizeCommandOperation>(
      *this, m_context.GetConfigUser(), operation, dirs, files,
      [&](auto* settings, auto* dirList, auto* fileList, uint32_t startMode, KEL_TaskRef* out) {
        return KEL_DoAnalyze(m_context.GetTaskManager(), settings, dirList, fileList, name, out, startMode,
                             nullptr);
      });
  if (!task) return 0;
  ShowTaskProgress(task);
  if (task->GetShowResults() && task->GetStatus() != KEL_STATE_ABORTED &&
      operation->GetActionList()->GetActionsMode() != KEL_SIZE_ACTIONS_EXECUTE &&
      !operation->GetSaveReport())
    ViewAnalyzeResults(task);
  ShowStartedTasks(task);
  return 1;
}

int KEL_Launcher::LaunchClassify(const KEL_PathList* dirs, const KEL_PathList* files,
                                  KEL_ClsOperation* operation, const char* name) {
  if (!*operation->GetPluginName()) {
    KEL_QuorixPluginsDlg chooser(m_host.DialogParent(), m_context, operation, "Classify", ":/images/quor_plugin_16px.png");
    if (m_windowHook) m_windowHook(&chooser);
    if (chooser.exec() != QDialog::Accepted) return 0;
    char plugin[256] = {};
    if (!chooser.GetData(plugin, sizeof plugin)) return 0;
    operation->SetPluginName(plugin);
  }
  const KEL_TaskRef task = SubmitOperation<KEL_ClsCommandOperation>(
      *this, m_context.GetConfigUser(), operation, dirs, files,
      [&](auto* settings, auto* dirList, auto* fileList, uint32_t startMode, KEL_TaskRef* out) {
        return KEL_DoClassify(m_context.GetTaskManager(), settings, dirList, fileList, name, out, startMode,
                              nullptr);
      });
  if (!task) return 0;
  ShowTaskProgress(task);
  if (operation->GetProcessMode() == 0 && task->GetShowResults() && !operation->GetSaveReport())
    ViewClassifyResults(task);
  return 1;
}

int KEL_Launcher::DoDuplicates(const KEL_PathList* dirs, const KEL_PathList* files,
                                KEL_DupOperation* operation, const char* name) {
  const KEL_TaskRef task = SubmitOperation<KEL_DupCommandOperation>(
      *this, m_context.GetConfigUser(), operation, dirs, files,
      [&](auto* settings, auto* dirList, auto* fileList, uint32_t startMode, KEL_TaskRef* out) {
        return KEL_DoDuplicates(m_context.GetTaskManager(), settings, dirList, fileList, name, out, startMode,
                                nullptr);
      });
  if (!task) return 0;
  ShowTaskProgress(task);
  // Whether duplicates were found is asked after the results loaded: a run
  // without any shows its process dialog again instead of a window.
  if (task->GetShowResults() && operation->GetActionsMode() != KEL_DUP_ACTIONS_EXECUTE)
    ViewDuplicatesResults(task);
  ShowStartedTasks(task);
  return 1;
}

int KEL_Launcher::DoSearch(KEL_SearchOperation* operation, const KEL_PathList* dirs,
                            const KEL_PathList* files, int showDialogs, const char* name) {
  if (showDialogs) {
    int mode = 0;
    {
      KEL_QuorixSearchDlg quick(m_host.DialogParent(), m_context.GetConfigUser(), operation);
      quick.UpdateDialog();
      if (m_windowHook) m_windowHook(&quick);
      if (quick.exec() != QDialog::Accepted || !quick.UpdateOperation()) return 0;
      mode = quick.GetResultMode();
    }
    if (mode == KEL_QuorixSearchDlg::kAdvanced) {
      // Every page.
      KEL_SearchOptionsDlg options(m_host.DialogParent(), m_context, operation, 31, 0);
      options.FillDialog(operation);
      if (m_windowHook) m_windowHook(&options);
      if (options.exec() != QDialog::Accepted) return 0;
      options.UpdateOperation(operation);
    }
  }
  const KEL_TaskRef task = SubmitOperation<KEL_SearchCommandOperation>(
      *this, m_context.GetConfigUser(), operation, dirs, files,
      [&](auto* settings, auto* dirList, auto* fileList, uint32_t startMode, KEL_TaskRef* out) {
        return KEL_DoSearch(m_context.GetTaskManager(), settings, dirList, fileList, name, out, startMode,
                            nullptr);
      });
  if (!task) return 0;
  ViewSearch(task);
  return 1;
}

int KEL_Launcher::DoMonitor(KEL_MonOperation* operation, const KEL_PathList* dirs,
                             const char* name) {
  // A monitor watches folders only: no file list.
  const KEL_TaskRef task = SubmitOperation<KEL_MonCommandOperation>(
      *this, m_context.GetConfigUser(), operation, dirs, nullptr,
      [&](auto* settings, auto* dirList, auto*, uint32_t startMode, KEL_TaskRef* out) {
        return KEL_DoMonitor(m_context.GetTaskManager(), settings, dirList, name, out, startMode, nullptr);
      });
  if (!task) return 0;
  ViewMonitor(task);
  return 1;
}

// --- results steps ---------------------------------------------------------------------

int KEL_Launcher::ViewAnalyzeResults(const KEL_TaskRef& task) {
  if (!LoadTaskResults(m_host.DialogParent(), task.get())) return 0;
  auto* engine = EngineOf<KEL_SizeManager>(task.get());
  if (engine && engine->GetTotalFiles() != 0) {
    VisibleScope visible(task.get());
    ShowSizeWindow(*this, engine->GetSizeReport());
  } else {
    // Nothing analysed: the task's final status instead.
    ShowTaskProgress(task);
  }
  task->SaveState(m_context.GetConfigUser()->GetTasksDirectory());
  return 1;
}

int KEL_Launcher::ViewClassifyResults(const KEL_TaskRef& task) {
  VisibleScope visible(task.get());
  if (!LoadTaskResults(m_host.DialogParent(), task.get())) return 0;
  auto* engine = EngineOf<KEL_ClsManager>(task.get());
  if (!engine) return 0;
  ShowClsWindow(*this, engine->GetClsReport());
  task->SaveState(m_context.GetConfigUser()->GetTasksDirectory());
  return 1;
}

int KEL_Launcher::ViewDuplicatesResults(const KEL_TaskRef& task) {
  if (!LoadTaskResults(m_host.DialogParent(), task.get())) return 0;
  auto* engine = EngineOf<KEL_DupManager>(task.get());
  if (engine && engine->GetOutputFiles() != 0) {
    VisibleScope visible(task.get());
    ShowDupWindow(*this, engine->GetDupReport());
  } else if (engine && (task->GetStatus() == KEL_STATE_COMPLETED ||
                        task->GetStatus() == KEL_STATE_COMPLETED_ERRORS)) {
    // A run to its end without a duplicate names where it looked.
    QStringList places;
    for (const auto& input : engine->GetDupReport()->GetInputs()) {
      places << QString::fromStdString(input.first);
    }
    KEL_GuiPrompt::Message(TaskWindowParent(), KEL_GuiPrompt::Information, "Message",
                           KEL_NothingFoundText(places));
  } else {
    // A stop or a failure: the task's final status.
    ShowTaskProgress(task);
  }
  task->SaveState(m_context.GetConfigUser()->GetTasksDirectory());
  return 1;
}

int KEL_Launcher::ViewSearch(const KEL_TaskRef& task) {
  VisibleScope visible(task.get());
  // A live window follows a task still under way; an ended one shows its
  // loaded results.
  if (!StillActive(task.get()) && !LoadTaskResults(m_host.DialogParent(), task.get())) return 0;
  auto* engine = EngineOf<KEL_SearchEngine>(task.get());
  if (!engine) return 0;
  const std::string description = task->GetCommandName();
  ShowSearchWindow(*this, engine->GetSearchReport(), task.get(), description.c_str());
  if (!StillActive(task.get())) task->SaveState(m_context.GetConfigUser()->GetTasksDirectory());
  return 1;
}

int KEL_Launcher::ViewMonitor(const KEL_TaskRef& task) {
  VisibleScope visible(task.get());
  if (!StillActive(task.get()) && !LoadTaskResults(m_host.DialogParent(), task.get())) return 0;
  auto* engine = EngineOf<KEL_MonManager>(task.get());
  if (!engine) return 0;
  ShowMonWindow(*this, engine->GetMonReport(), task.get());
  if (!StillActive(task.get())) task->SaveState(m_context.GetConfigUser()->GetTasksDirectory());
  return 1;
}

// --- saved report files ------------------------------------------------------------------

void KEL_Launcher::LoadReportFile() {
  const QString chosen =
      KEL_GuiPrompt::GetOpenFileName(m_host.DialogParent(), "Load Report File",
                                     QString::fromStdString(KEL_GetUserDirString()),
                                     "Report Files (*.qzr)");
  if (chosen.isEmpty()) return;
  char path[4096] = {};
  if (!KEL_NormalizePath(chosen.toUtf8().constData(), path, sizeof path, 0)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Invalid report file path - %s", chosen.toUtf8().constData());
    return;
  }
  OpenReportFile(path);
}

int KEL_Launcher::OpenReportFile(const char* path) {
  uint32_t type = 0;
  if (!KEL_QuorGetReportType(path, &type)) return 0;
  // A report file carries the same type codes as the report database.
  for (const KEL_EngineEntry* entry : KEL_GetEngineEntries()) {
    if (!entry->openReport || entry->reportType != type) continue;
    entry->openReport(*this, path);
    return 1;
  }
  KEL_REPORT(KEL_LEVEL_ERROR, "Unsupported report type - %ld", static_cast<long>(type));
  return 0;
}

int KEL_Launcher::OpenSizeReport(const char* path) {
  KEL_SizeReport report(m_context.GetConfig(), m_context.GetConfigUser());
  if (!report.Load(path)) return 0;
  return ShowSizeWindow(*this, &report);
}

int KEL_Launcher::OpenClsReport(const char* path) {
  KEL_ClsReport report(m_context.GetConfig(), m_context.GetConfigUser());
  if (!report.Load(path)) return 0;
  return ShowClsWindow(*this, &report);
}

int KEL_Launcher::OpenDupReport(const char* path) {
  KEL_DupReport report(m_context.GetConfig(), m_context.GetConfigUser());
  if (!report.Load(path)) return 0;
  return ShowDupWindow(*this, &report);
}

int KEL_Launcher::OpenSearchReport(const char* path) {
  KEL_SearchReport report(m_context.GetConfig(), m_context.GetConfigUser());
  if (!report.Load(path)) return 0;
  // No task: the window shows the stored results under the stored name.
  const std::string name = report.GetCommandName();
  return ShowSearchWindow(*this, &report, nullptr, name.c_str());
}

int KEL_Launcher::OpenMonReport(const char* path) {
  KEL_MonReport report;
  if (!report.Load(path, nullptr)) return 0;
  return ShowMonWindow(*this, &report, nullptr);
}

// --- the engines' entries ------------------------------------------------------------------

namespace {

// The key commands (KEL_KeyCommand's table) of these engines.
constexpr uint32_t kKeySearch = 8;
constexpr uint32_t kKeyClassify = 10;
constexpr uint32_t kKeyAnalyze = 11;
constexpr uint32_t kKeyDuplicates = 12;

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
    .start = [](KEL_EngineLaunch& launch) { KEL_Launcher::Of(launch).QuorSearch(); },
}};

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
    .start = [](KEL_EngineLaunch& launch) { KEL_Launcher::Of(launch).StartQuorCls(); },
}};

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
    .start = [](KEL_EngineLaunch& launch) { KEL_Launcher::Of(launch).StartQuorSize(); },
}};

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
    .start = [](KEL_EngineLaunch& launch) { KEL_Launcher::Of(launch).StartQuorDup(); },
}};

const KEL_EngineCommand kMonitorCommands[] = {{
    .menuText = "Disk Change &Monitor ...",
    .menuIcon = ":/images/quor_monitor_16px.png",
    .menuPlace = 400,
    .contextText = "Disk Change Monitor ...",
    .contextIcon = ":/images/quor_monitor_16px.png",
    .contextPlace = 300,
    // Folders only, none of them on a read-only disk.
    .contextShown = [](const KEL_ItemFacts& s) { return s.files == 0 && s.dirs >= 1 && s.readOnlyDisks == 0; },
    .start = [](KEL_EngineLaunch& launch) { KEL_Launcher::Of(launch).QuorMonitor(); },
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

extern const KEL_EngineEntry KEL_SearchEntry = {
    .name = "search",
    .engine = &KEL_SearchEngineDescriptor,
    .runSaved = [](KEL_EngineLaunch& launch, const KEL_SavedRun& run) {
      KEL_SearchOperation* operation = KEL_SettingsOf<KEL_SearchCommandOperation>(run)->GetOperation();
      const char* name = run.command->GetName();
      operation->SetCommandName(name);
      return KEL_Launcher::Of(launch).DoSearch(operation, run.dirs, run.files, 0, name);
    },
    .taskView = KEL_VIEW_SEARCH,
    .viewTask = [](KEL_EngineLaunch& launch, QWidget*, const KEL_TaskRef& task) { return KEL_Launcher::Of(launch).ViewSearch(task); },
    .reportType = KEL_SQL_REPORT_SEARCH,
    .openReport = [](KEL_EngineLaunch& launch, const char* path) { return KEL_Launcher::Of(launch).OpenSearchReport(path); },
    .commands = kSearchCommands,
    .pages = kSearchPages,
};

extern const KEL_EngineEntry KEL_ClassifyEntry = {
    .name = "classify",
    .engine = &KEL_ClsEngineDescriptor,
    .runSaved = [](KEL_EngineLaunch& launch, const KEL_SavedRun& run) {
      KEL_ClsOperation* operation = KEL_SettingsOf<KEL_ClsCommandOperation>(run)->GetOperation();
      const char* name = run.command->GetName();
      operation->SetCommandName(name);
      return KEL_Launcher::Of(launch).LaunchClassify(run.dirs, run.files, operation, name);
    },
    .taskView = KEL_VIEW_CLASSIFY,
    .viewTask = [](KEL_EngineLaunch& launch, QWidget*, const KEL_TaskRef& task) {
      return KEL_Launcher::Of(launch).ViewClassifyResults(task);
    },
    .reportType = KEL_SQL_REPORT_CLASSIFICATION,
    .openReport = [](KEL_EngineLaunch& launch, const char* path) { return KEL_Launcher::Of(launch).OpenClsReport(path); },
    .commands = kClassifyCommands,
    .pages = kClassifyPages,
};

extern const KEL_EngineEntry KEL_AnalyzeEntry = {
    .name = "disk space",
    .engine = &KEL_SizeEngineDescriptor,
    .runSaved = [](KEL_EngineLaunch& launch, const KEL_SavedRun& run) {
      KEL_SizeOperation* operation = KEL_SettingsOf<KEL_SizeCommandOperation>(run)->GetOperation();
      const char* name = run.command->GetName();
      operation->SetCommandName(name);
      return KEL_Launcher::Of(launch).LaunchAnalyze(run.dirs, run.files, operation, name);
    },
    .taskView = KEL_VIEW_ANALYZE,
    .viewTask = [](KEL_EngineLaunch& launch, QWidget*, const KEL_TaskRef& task) {
      return KEL_Launcher::Of(launch).ViewAnalyzeResults(task);
    },
    .reportType = KEL_SQL_REPORT_DISK_SPACE,
    .openReport = [](KEL_EngineLaunch& launch, const char* path) { return KEL_Launcher::Of(launch).OpenSizeReport(path); },
    .commands = kAnalyzeCommands,
    .pages = kAnalyzePages,
};

extern const KEL_EngineEntry KEL_DuplicatesEntry = {
    .name = "duplicates",
    .engine = &KEL_DupEngineDescriptor,
    .runSaved = [](KEL_EngineLaunch& launch, const KEL_SavedRun& run) {
      KEL_DupOperation* operation = KEL_SettingsOf<KEL_DupCommandOperation>(run)->GetOperation();
      const char* name = run.command->GetName();
      operation->SetCommandName(name);
      return KEL_Launcher::Of(launch).DoDuplicates(run.dirs, run.files, operation, name);
    },
    .taskView = KEL_VIEW_DUPLICATES,
    .viewTask = [](KEL_EngineLaunch& launch, QWidget*, const KEL_TaskRef& task) {
      return KEL_Launcher::Of(launch).ViewDuplicatesResults(task);
    },
    .reportType = KEL_SQL_REPORT_DUPLICATES,
    .openReport = [](KEL_EngineLaunch& launch, const char* path) { return KEL_Launcher::Of(launch).OpenDupReport(path); },
    .commands = kDuplicatesCommands,
    .pages = kDuplicatesPages,
};

extern const KEL_EngineEntry KEL_MonitorEntry = {
    .name = "monitor",
    .engine = &KEL_MonEngineDescriptor,
    // Folders are watched; files are not.
    .runSaved = [](KEL_EngineLaunch& launch, const KEL_SavedRun& run) {
      KEL_MonOperation* operation = KEL_SettingsOf<KEL_MonCommandOperation>(run)->GetOperation();
      const char* name = run.command->GetName();
      operation->SetCommandName(name);
      return KEL_Launcher::Of(launch).DoMonitor(operation, run.dirs, name);
    },
    .taskView = KEL_VIEW_MONITOR,
    .viewTask = [](KEL_EngineLaunch& launch, QWidget*, const KEL_TaskRef& task) { return KEL_Launcher::Of(launch).ViewMonitor(task); },
    .reportType = KEL_SQL_REPORT_MONITOR,
    .openReport = [](KEL_EngineLaunch& launch, const char* path) { return KEL_Launcher::Of(launch).OpenMonReport(path); },
    .commands = kMonitorCommands,
    .pages = kMonitorPages,
};
