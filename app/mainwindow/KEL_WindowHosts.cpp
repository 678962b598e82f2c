// The window as the host of the launcher, the saved-command editors and the
// configuration tools.
//
// The restart after a restore saves nothing of the window: the instance
// listener is closed, a new instance started and this process ends at once
// with 0, skipping the window's shut-down so that no window setting is
// written over the restored configuration.
#include "app/mainwindow/KEL_WindowHosts.h"

#include <sys/stat.h>

#include <cstdlib>
#include <utility>

#include "app/commands/KEL_CommandEditors.h"
#include "app/launchers/KEL_Launcher.h"
#include "app/mainwindow/KEL_ConfigTools.h"
#include "app/mainwindow/KEL_Startup.h"
#include "app/mainwindow/KEL_WindowStatusBar.h"
#include "app/mainwindow/KEL_WindowWidgets.h"
#include "app/navigator/KEL_DirViewController.h"
#include "app/navigator/KEL_ExpLocation.h"
#include "app/navigator/KEL_ExpManager.h"
#include "app/navigator/KEL_LocationController.h"
#include "app/navigator/KEL_QuorixGuiHooks.h"
#include "app/navigator/KEL_SelectionModel.h"
#include "app/panels/KEL_MultiView.h"
#include "app/panels/KEL_MultiViewFactory.h"
#include "platform/process/KEL_VirtualProcess.h"
#include "platform/report/KEL_Report.h"

KEL_WindowHosts::KEL_WindowHosts(QWidget& window, KEL_AppContext& context)
    : m_window(window),
      m_configTools(std::make_unique<KEL_ConfigTools>(context, *this)),
      m_commandEditors(std::make_unique<KEL_CommandEditors>(context, *this)),
      m_launcher(std::make_unique<KEL_Launcher>(context, *this)) {}

KEL_WindowHosts::~KEL_WindowHosts() = default;

void KEL_WindowHosts::SetLauncher(std::unique_ptr<KEL_Launcher> launcher) {
  if (launcher) m_launcher = std::move(launcher);
}

// --- KEL_LaunchHost ------------------------------------------------------------

QWidget* KEL_WindowHosts::DialogParent() { return &m_window; }

int KEL_WindowHosts::TakeSelection(int showMessage, int useLocationIfNone) {
  return m_parts.selection->InitSelection(showMessage, useLocationIfNone);
}

KEL_PathList* KEL_WindowHosts::SelectedDirs() { return &m_parts.selection->InputDirs(); }

KEL_PathList* KEL_WindowHosts::SelectedFiles() { return &m_parts.selection->InputFiles(); }

int KEL_WindowHosts::SelectedFoldersText(char* buffer, size_t size) {
  return m_parts.selection->GetSelectionText(buffer, size);
}

void KEL_WindowHosts::SelectionLaunched() { m_parts.selection->ClearSelection(1, 1); }

void KEL_WindowHosts::EndPendingClipboard() {
  KEL_SelectionModel* selection = m_parts.selection;
  if (selection->GetClipboardMode()) selection->SetClipboardMode(0);
}

KEL_ExpLocation* KEL_WindowHosts::ShownLocation() { return m_parts.reader->GetLocation(); }

void KEL_WindowHosts::KeepRowAfterSelection(int keep) {
  m_parts.viewController->KeepRowAfterSelection(keep);
}

void KEL_WindowHosts::RunCanceled(const KEL_TaskRef& task) { m_parts.statusBar->ShowCanceledRun(task); }

void KEL_WindowHosts::ReReadLocation() {
  if (!*m_parts.interfaceBuilt) return;
  KEL_ExpLocation* location = m_parts.reader->GetLocation();
  struct stat st;
  if (location->IsComputerRoot() || (stat(location->GetPath(), &st) == 0 && S_ISDIR(st.st_mode))) {
    m_parts.location->RefreshLocation();
  } else {
    m_parts.location->GoUp();
  }
}

void KEL_WindowHosts::DecorateCommandDialog(QWidget* dialog) { KEL_DecorateCommandDialog(dialog); }

void KEL_WindowHosts::SummariseRun(const KEL_TaskRef& task) { m_parts.statusBar->ShowRunSummary(task); }

void KEL_WindowHosts::CommandsChanged() { m_commandEditors->RefreshCommandViews(); }

// --- KEL_CommandEditorHost -----------------------------------------------------

QWidget* KEL_WindowHosts::EditorParent() { return &m_window; }

void KEL_WindowHosts::RefreshCommandPanels() {
  for (KEL_MultiView* panel : {m_parts.widgets->leftPanel, m_parts.widgets->rightPanel, m_parts.widgets->thirdPanel}) {
    if (panel && panel->GetViewType() == KEL_MVIEW_COMMANDS) panel->RefreshContent();
  }
}

KEL_QuorixManager* KEL_WindowHosts::CommandRunner() { return m_launcher.get(); }

// --- KEL_ConfigToolsHost -------------------------------------------------------

QWidget* KEL_WindowHosts::ToolsParent() { return &m_window; }

void KEL_WindowHosts::RestartWithRestoredConfig(const std::string& program) {
  // From here on nothing of the window is saved again.
  m_parts.stopSavingSettings();
  KEL_QuorixGuiHooks* hooks = m_parts.hooks;
  if (hooks->restartProgram) {
    hooks->restartProgram();
    return;
  }
  // The new instance must find no listener, or it would hand itself over
  // to this one and stop.
  m_parts.announceRestart();
  KEL_VirtualProcess* process = KEL_CreateProcessArgv({program}, nullptr);
  if (!process) {
    // The restored configuration is saved; it applies at the next start.
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot start %s", program.c_str());
    return;
  }
  delete process;  // the child runs on
  std::_Exit(0);
}
