// The main window as its selection model sees it: the shown view, the
// status bar, the message boxes and the window's openers and dialogs.
#include "app/mainwindow/KEL_WindowSelectionHost.h"

#include <QStandardItemModel>

#include "app/engines/copy/KEL_CopyLaunch.h"
#include "app/launchers/KEL_Launcher.h"
#include "app/mainwindow/KEL_WindowCommands.h"
#include "app/mainwindow/KEL_WindowStatusBar.h"
#include "app/mainwindow/KEL_WindowWidgets.h"
#include "app/navigator/KEL_ExpModel.h"
#include "app/navigator/KEL_LocationController.h"
#include "app/navigator/KEL_NewItems.h"
#include "app/navigator/KEL_QuorixListWidget.h"
#include "app/navigator/KEL_QuorixTreeWidget.h"
#include "app/navigator/KEL_QuorixView.h"
#include "gui/foundation/KEL_GuiPromptLevel.h"

// The pointers in m_parts stay null until Wire. Before that only the calls answered from the
// window, the hooks or the widgets may be used, as the forwarding ones don't test their part.
KEL_WindowSelectionHost::KEL_WindowSelectionHost(QWidget& window, KEL_QuorixGuiHooks& hooks,
                                                 const KEL_WindowWidgets& widgets)
    : m_window(window), m_hooks(hooks), m_widgets(widgets) {}

QWidget* KEL_WindowSelectionHost::DialogParent() { return &m_window; }
int KEL_WindowSelectionHost::ViewMode() { return m_parts.commands->GetViewMode(); }
// The widgets are held by reference and read at each call, so a view exchanged in them later is
// seen here at once.
QAbstractItemView* KEL_WindowSelectionHost::TreeView() { return m_widgets.tree; }
QAbstractItemView* KEL_WindowSelectionHost::ListView() { return m_widgets.list; }
KEL_ExpModel* KEL_WindowSelectionHost::FileModel() { return m_widgets.view->GetFileModel(); }
QAbstractItemModel* KEL_WindowSelectionHost::DiskModel() { return m_widgets.view->GetDiskModel(); }

// The text goes in as an argument, never as the format, so a percent sign in a file name stays as
// it is. The status bar cuts it at 511 bytes. Kinds 1, 4 and 5 set an icon, 3 clears it, and
// others leave the last one.
void KEL_WindowSelectionHost::ShowStatus(int kind, const std::string& text) {
  m_parts.statusBar->ShowStatusMessage(kind, "%s", text.c_str());
}
void KEL_WindowSelectionHost::ShowMessage(int level, const std::string& text) {
  KEL_LevelMessage(&m_window, level, "%s", text.c_str());
}
// 1 when a run's end line less than about ten seconds old was put back on the bar, which happens
// once per line. On 0 the bar is left as it was.
int KEL_WindowSelectionHost::ShowRecentTaskEnd() { return m_parts.statusBar->ShowRecentTaskEnd(); }

KEL_QuorixGuiHooks& KEL_WindowSelectionHost::Hooks() { return m_hooks; }
void KEL_WindowSelectionHost::ClearSidePanelSelection() { m_parts.location->ClearSidePanelSelection(); }
int KEL_WindowSelectionHost::OpenLocation(const char* path) { return m_parts.location->OpenLocation(path, 1, 1); }
void KEL_WindowSelectionHost::RefreshLocation() { m_parts.location->RefreshLocation(); }
int KEL_WindowSelectionHost::OpenReportFile(const char* path) { return m_parts.launcher->OpenReportFile(path); }
int KEL_WindowSelectionHost::ViewImage(const char* path) { return m_parts.newItems->ViewImage(path); }
int KEL_WindowSelectionHost::ShowExif(const char* path) { return m_parts.newItems->ShowExif(path); }
// The launch object lives for this one call, so nothing carries over in it from one copy or move
// to the next.
int KEL_WindowSelectionHost::CopyTo(const char* destination) { return KEL_CopyLaunch(*m_parts.launcher).CopyTo(destination); }
int KEL_WindowSelectionHost::MoveTo(const char* destination) { return KEL_CopyLaunch(*m_parts.launcher).MoveTo(destination); }
