// What every engine's launch shares: the submission of a task over the
// inputs, the shown folder and the preset destination, the run of the
// results windows, the results windows' hand-over and the openers of saved
// report files (through the engines' entries).
#include "app/launchers/KEL_Launcher.h"

#include <QDialog>

#include <cstdio>
#include <string>

#include "app/launchers/KEL_LaunchSteps.h"
#include "app/navigator/KEL_ExpLocation.h"
#include "core/classify/KEL_ClsManager.h"
#include "core/config/libquor.h"
#include "core/diskspace/KEL_SizeManager.h"
#include "core/tasks/KEL_Task.h"
#include "gui/engines/KEL_EngineEntry.h"
#include "gui/foundation/KEL_GuiPrompt.h"
#include "platform/path/KEL_Path.h"
#include "platform/report/KEL_Report.h"
#include "platform/sys/KEL_System.h"

using kel_launch::FillInputs;

// Takes an engine's launch from input lists to a submitted task, and routes results and saved
// report files back to the engine that handles them. SubmitTask asks about the task limit, fills
// the lists, calls the engine's starter and then clears the selection. HandBack and OpenReportFile
// look engines up among the registered entries, so registration happens here, before either can
// run. The window hook and the preset destination are the state kept between calls.
KEL_Launcher::KEL_Launcher(KEL_AppContext& context, KEL_LaunchHost& host)
    : m_context(context), m_host(host) {
  KEL_RegisterEngineEntries();
}

KEL_Launcher::~KEL_Launcher() = default;

KEL_TaskRef KEL_Launcher::SubmitTask(const KEL_PathList* dirs, const KEL_PathList* files, const Starter& start,
                                     uint32_t firstMode) {
  unsigned long startMode = firstMode;
  // Asked before the lists are built; it may change the start mode, for example from 0 (queue) to
  // 1 (start now), and the starter gets the changed value.
  if (!CheckTaskLimit(&startMode)) return {};
  KEL_List<uint32_t> dirList, fileList;
  if (!FillInputs(dirs, KEL_INPUT_DIRECTORY, &dirList) || !FillInputs(files, KEL_INPUT_FILE, &fileList)) return {};
  KEL_TaskRef task;
  // The lists are locals, so the starter can rely on them just for this call. The refusals up to
  // here return before the selection is cleared, so the user can try again.
  if (!start(&dirList, &fileList, static_cast<uint32_t>(startMode), &task)) return {};
  m_host.SelectionLaunched();
  return task;
}

int KEL_Launcher::ShownFolder(std::string* path) {
  KEL_ExpLocation* location = m_host.ShownLocation();
  // At the root the caller's string is left as it was, so the result must be checked before the
  // path is used.
  if (location->IsComputerRoot()) return 0;
  *path = location->GetPath();
  return 1;
}

std::string KEL_Launcher::TakePresetDestination() {
  std::string preset;
  // The swap empties the member, so a preset of "/data/out" is returned once and the next call
  // gets an empty string.
  preset.swap(m_presetDestination);
  return preset;
}

void KEL_Launcher::ShowStartedTasks(const KEL_TaskRef& task) {
  if (task && task->GetStartedCommands()) ViewTasks();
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
  // How the dialog was closed is not reported; a caller that needs it must ask the window.
  return 1;
}

// --- a results window's selection handed back -------------------------------------

int KEL_Launcher::HandBack(const KEL_HandBack& back) {
  // No entry is found when the type is unknown, the operation is null or its factory differs from
  // the engine's. These cases, and an entry without a handBack step, end in the error report.
  if (const KEL_EngineEntry* entry = EntryServing(back.commandType, back.operation)) {
    if (entry->handBack) return entry->handBack(*this, back);
  }
  KEL_REPORT(KEL_LEVEL_ERROR, "KEL_Launcher::HandBack: unsupported command type - %ld",
             static_cast<long>(back.commandType));
  return 0;
}

// --- saved report files ------------------------------------------------------------------

void KEL_Launcher::LoadReportFile() {
  const QString chosen =
      KEL_GuiPrompt::GetOpenFileName(m_host.DialogParent(), "Load Report File",
                                     QString::fromStdString(KEL_GetUserDirString()),
                                     "Report Files (*.qzr)");
  // An empty name means the user cancelled the file dialog, so nothing is reported.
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
    // The first entry with both an opener and the matching type wins; an entry without an opener
    // is passed over even if its type fits.
    if (!entry->openReport || entry->reportType != type) continue;
    entry->openReport(*this, path);
    return 1;
  }
  KEL_REPORT(KEL_LEVEL_ERROR, "Unsupported report type - %ld", static_cast<long>(type));
  return 0;
}
