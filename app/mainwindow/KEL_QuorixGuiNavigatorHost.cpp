// The window as the host of the central view, its item views, the
// navigation bar and the disk tiles: the selection model, the command
// table's keys and menus, a disk tile's engines, the directory reader, the end of an
// in-place rename, and the openings the navigation bar asks for.
#include "app/launchers/KEL_Launcher.h"
#include "app/mainwindow/KEL_QuorixGui.h"
#include "app/navigator/KEL_DirViewController.h"
#include "app/navigator/KEL_DiskControlItem.h"
#include "app/navigator/KEL_SelectionModel.h"

QWidget* KEL_QuorixGui::DialogParent() { return this; }

KEL_SelectionModel* KEL_QuorixGui::Selection() { return m_selection.get(); }

int KEL_QuorixGui::LaunchEngine(KEL_DiskEngine engine, const std::vector<std::string>& dirs,
                                const std::vector<std::string>& files) {
  switch (engine) {
    case KEL_DiskEngine::Search: return GetLauncher()->SearchFilesAt(&dirs);
    case KEL_DiskEngine::DiskSpace: return GetLauncher()->AnalyzeDiskSpaceAt(&dirs);
    case KEL_DiskEngine::Classify: return GetLauncher()->ClassifyFilesAt(&dirs);
    case KEL_DiskEngine::Duplicates: return GetLauncher()->FindDuplicatesAt(&dirs);
    case KEL_DiskEngine::Monitor: return GetLauncher()->MonitorDiskAt(&dirs);
    case KEL_DiskEngine::Organize: return GetLauncher()->OrganizeFilesAt(&dirs, &files);
  }
  return 0;
}

KEL_ExpManager* KEL_QuorixGui::DirectoryReader() { return m_expManager.get(); }

int KEL_QuorixGui::HandleViewKey(QKeyEvent* event) { return m_actions->HandleKeyPress(event); }

void KEL_QuorixGui::ShowItemMenu(QContextMenuEvent* event) { m_actions->ShowContextMenu(event); }

void KEL_QuorixGui::FillHistoryMenu(QMenu* menu) { m_actions->FillHistoryMenu(menu); }

void KEL_QuorixGui::EditorClosed(int accept) { m_dirView->FinishEditing(accept); }

void KEL_QuorixGui::OpenSegment(const char* path) { GoToLocation(path); }

void KEL_QuorixGui::OpenHome() { GoHome(); }

void KEL_QuorixGui::OpenTypedText(const QString& text) { OpenTypedAddress(text); }

void KEL_QuorixGui::StepBack() { HistoryBack(); }

void KEL_QuorixGui::StepForward() { HistoryForward(); }

void KEL_QuorixGui::OpenHistoryAction(QAction* action) { HistorySelected(action); }
