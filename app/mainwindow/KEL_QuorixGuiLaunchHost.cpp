// The window as the launcher's host: the parent of its dialogs, the
// selection step and its input lists, the shown location, and what the
// window does after a launch.
#include <sys/stat.h>

#include "app/commands/KEL_CommandEditors.h"
#include "app/launchers/KEL_Launcher.h"
#include "app/mainwindow/KEL_QuorixGui.h"
#include "app/mainwindow/KEL_WindowStatusBar.h"
#include "app/mainwindow/KEL_Startup.h"
#include "app/navigator/KEL_DirViewController.h"
#include "app/navigator/KEL_ExpLocation.h"
#include "app/navigator/KEL_ExpManager.h"
#include "app/navigator/KEL_SelectionModel.h"

// Passes the launcher's requests on to the window's parts: selection questions to the selection
// model, run results to the status bar, the rest to the navigation and the command editors. The
// window owns its launcher; a new one replaces and destroys the old, while a null leaves the
// present one in place.
void KEL_QuorixGui::SetLauncher(std::unique_ptr<KEL_Launcher> launcher) {
  if (launcher) m_launcher = std::move(launcher);
}

QWidget* KEL_QuorixGui::DialogParent() { return this; }

int KEL_QuorixGui::TakeSelection(int showMessage, int useLocationIfNone) {
  return m_selection->InitSelection(showMessage, useLocationIfNone);
}

// Points at the selection model's own list, not a copy, so it must not outlive the model and later
// changes to the list show through.
KEL_PathList* KEL_QuorixGui::SelectedDirs() { return &m_selection->InputDirs(); }

KEL_PathList* KEL_QuorixGui::SelectedFiles() { return &m_selection->InputFiles(); }

int KEL_QuorixGui::SelectedFoldersText(char* buffer, size_t size) {
  return m_selection->GetSelectionText(buffer, size);
}

void KEL_QuorixGui::SelectionLaunched() { m_selection->ClearSelection(1, 1); }

void KEL_QuorixGui::EndPendingClipboard() {
  if (m_selection->GetClipboardMode()) m_selection->SetClipboardMode(0);
}

KEL_ExpLocation* KEL_QuorixGui::ShownLocation() { return m_expManager->GetLocation(); }

void KEL_QuorixGui::KeepRowAfterSelection(int keep) { m_dirView->KeepRowAfterSelection(keep); }

void KEL_QuorixGui::ReReadLocation() {
  // Until the interface is built there is no view to read again.
  if (!m_interfaceBuilt) return;
  KEL_ExpLocation* location = m_expManager->GetLocation();
  struct stat st;
  // The root is tested first because it is no folder on disk. stat follows links, so a link to a
  // folder counts as one; a folder that has vanished or become a file sends the window up instead.
  if (location->IsComputerRoot() || (stat(location->GetPath(), &st) == 0 && S_ISDIR(st.st_mode))) {
    RefreshLocation();
  } else {
    GoUp();
  }
}

void KEL_QuorixGui::DecorateCommandDialog(QWidget* dialog) { KEL_DecorateCommandDialog(dialog); }

void KEL_QuorixGui::RunCanceled(const KEL_TaskRef& task) { m_statusBar->ShowCanceledRun(task); }

void KEL_QuorixGui::SummariseRun(const KEL_TaskRef& task) { m_statusBar->ShowRunSummary(task); }

void KEL_QuorixGui::CommandsChanged() { m_commandEditors->RefreshCommandViews(); }
