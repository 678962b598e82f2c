// The window as the side panels' host: the parent of their dialogs, the
// view's extension filter and refill, the openings a row asks for, the
// launcher and command editors, and the window's signal of a changed
// command list.
#include <utility>

#include "app/mainwindow/KEL_QuorixGui.h"
#include "app/mainwindow/KEL_WindowStatusBar.h"
#include "app/navigator/KEL_DirViewController.h"

QWidget* KEL_QuorixGui::PanelDialogParent() { return this; }

void KEL_QuorixGui::ClearViewFilter() { ClearExtensionFilter(); }

void KEL_QuorixGui::SetViewFilter(const std::string& extension) { SetExtensionFilter(extension); }

void KEL_QuorixGui::StopViewFill() { m_dirView->StopReadingDirectory(); }

void KEL_QuorixGui::RefillView() { m_dirView->StartLocationView(); }

void KEL_QuorixGui::ShowViewStatus(int kind, const char* text) { m_statusBar->ShowStatusMessage(kind, "%s", text); }

int KEL_QuorixGui::OpenFolder(const char* path) { return OpenLocation(path, 1, 1); }

int KEL_QuorixGui::OpenBookmarkAddress(const char* address) {
  return OpenBookmarkLocation(address);
}

int KEL_QuorixGui::OpenHistoryEntry(const char* path) { return GoToHistoryEntry(path, 1); }

KEL_Launcher* KEL_QuorixGui::PanelLauncher() { return GetLauncher(); }

KEL_CommandEditors* KEL_QuorixGui::PanelCommandEditors() { return GetCommandEditors(); }

// A listener on the window's own signal, with `receiver` as its context:
// on the GUI thread it is called within the emission, in the order the
// listeners came, and the connection ends with the receiver.
void KEL_QuorixGui::ListenToCommandList(QObject* receiver, std::function<void()> listener) {
  connect(this, &KEL_QuorixGui::CommandListUpdated, receiver, std::move(listener));
}
