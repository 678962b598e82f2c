// The main window as its selection model sees it: the shown view, the
// status bar, the message boxes and the window's openers and dialogs.
#include "app/mainwindow/KEL_WindowSelectionHost.h"

#include <QStandardItemModel>

#include "app/engines/copy/KEL_CopyLaunch.h"
#include "app/launchers/KEL_Launcher.h"
#include "app/mainwindow/KEL_QuorixGui.h"
#include "app/mainwindow/KEL_WindowCommands.h"
#include "app/mainwindow/KEL_WindowStatusBar.h"
#include "app/navigator/KEL_ExpModel.h"
#include "app/navigator/KEL_LocationController.h"
#include "app/navigator/KEL_NewItems.h"
#include "app/navigator/KEL_QuorixListWidget.h"
#include "app/navigator/KEL_QuorixTreeWidget.h"
#include "app/navigator/KEL_QuorixView.h"
#include "gui/foundation/KEL_GuiPromptLevel.h"

namespace {

class KEL_WindowSelectionHost : public KEL_SelectionHost {
 public:
  explicit KEL_WindowSelectionHost(KEL_QuorixGui& window) : m_window(window) {}

  QWidget* DialogParent() override { return &m_window; }
  int ViewMode() override { return m_window.GetCommands()->GetViewMode(); }
  QAbstractItemView* TreeView() override { return m_window.GetTreeWidget(); }
  QAbstractItemView* ListView() override { return m_window.GetListWidget(); }
  KEL_ExpModel* FileModel() override { return m_window.GetView()->GetFileModel(); }
  QAbstractItemModel* DiskModel() override { return m_window.GetView()->GetDiskModel(); }

  void ShowStatus(int kind, const std::string& text) override {
    m_window.GetStatusBar()->ShowStatusMessage(kind, "%s", text.c_str());
  }
  void ShowMessage(int level, const std::string& text) override {
    KEL_LevelMessage(&m_window, level, "%s", text.c_str());
  }
  int ShowRecentTaskEnd() override { return m_window.GetStatusBar()->ShowRecentTaskEnd(); }

  KEL_QuorixGuiHooks& Hooks() override { return *m_window.GetHooks(); }
  void ClearSidePanelSelection() override { m_window.GetLocationController()->ClearSidePanelSelection(); }
  int OpenLocation(const char* path) override { return m_window.GetLocationController()->OpenLocation(path, 1, 1); }
  void RefreshLocation() override { m_window.GetLocationController()->RefreshLocation(); }
  int OpenReportFile(const char* path) override { return m_window.GetLauncher()->OpenReportFile(path); }
  int ViewImage(const char* path) override { return m_window.GetNewItems()->ViewImage(path); }
  int ShowExif(const char* path) override { return m_window.GetNewItems()->ShowExif(path); }
  int CopyTo(const char* destination) override { return KEL_CopyLaunch(*m_window.GetLauncher()).CopyTo(destination); }
  int MoveTo(const char* destination) override { return KEL_CopyLaunch(*m_window.GetLauncher()).MoveTo(destination); }

 private:
  KEL_QuorixGui& m_window;
};

}  // namespace

std::unique_ptr<KEL_SelectionHost> KEL_MakeWindowSelectionHost(KEL_QuorixGui& window) {
  return std::make_unique<KEL_WindowSelectionHost>(window);
}
