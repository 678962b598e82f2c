// The window as the host of the central view, its item views, the
// navigation bar and the disk tiles: the selection model, the command
// table's keys and menus, the launcher, the directory reader, the end of an
// in-place rename, and the openings the navigation bar asks for.
#include "app/launchers/KEL_Launcher.h"
#include "app/mainwindow/KEL_QuorixGui.h"
#include "app/mainwindow/KEL_SelectionModel.h"

KEL_SelectionModel* KEL_QuorixGui::Selection() { return m_selection.get(); }

KEL_Launcher* KEL_QuorixGui::Launcher() { return m_launcher.get(); }

KEL_ExpManager* KEL_QuorixGui::DirectoryReader() { return &m_expManager; }

int KEL_QuorixGui::HandleViewKey(QKeyEvent* event) { return m_actions->HandleKeyPress(event); }

void KEL_QuorixGui::ShowItemMenu(QContextMenuEvent* event) { m_actions->ShowContextMenu(event); }

void KEL_QuorixGui::FillHistoryMenu(QMenu* menu) { m_actions->FillHistoryMenu(menu); }

void KEL_QuorixGui::EditorClosed(int accept) { FinishEditing(accept); }

void KEL_QuorixGui::OpenSegment(const char* path) { GoToLocation(path); }

void KEL_QuorixGui::OpenHome() { GoHome(); }

void KEL_QuorixGui::OpenTypedText(const QString& text) { OpenTypedAddress(text); }

void KEL_QuorixGui::StepBack() { HistoryBack(); }

void KEL_QuorixGui::StepForward() { HistoryForward(); }

void KEL_QuorixGui::OpenHistoryAction(QAction* action) { HistorySelected(action); }
