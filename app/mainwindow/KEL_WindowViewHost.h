#pragma once
// The main window as the host of its view: the central view, its item views
// and the navigation bar (KEL_NavigatorHost), the view's controller
// (KEL_DirViewHost), the side panels (KEL_PanelHost) and the location
// controller (KEL_LocationHost), and the owner of the window's side of its
// selection model. It answers from the window's parts: its selection model,
// command table, launcher, reader, status bar, side panels and the
// openings the navigation bar and the panels ask for (the location
// controller's).
//
// Made in the window's constructor before the view's and the location
// controllers and gone after them; the window wires in the parts made
// after it (Wire) right after they are made. The window and its parts
// outlive it. GUI thread only.

#include <QFont>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/navigator/KEL_DirViewHost.h"
#include "app/navigator/KEL_LocationHost.h"
#include "app/navigator/KEL_NavigatorHost.h"
#include "app/panels/KEL_PanelHost.h"

class KEL_CommandEditors;
class KEL_DirViewController;
class KEL_LocationController;
class KEL_MainActions;
class KEL_NewItems;
class KEL_SelectionHost;
class KEL_SelectionModel;
class KEL_WindowCommands;
class KEL_WindowSelectionHost;
class KEL_WindowStatusBar;
struct KEL_QuorixGuiHooks;
struct KEL_WindowWidgets;

class KEL_WindowViewHost final : public KEL_NavigatorHost,
                                 public KEL_DirViewHost,
                                 public KEL_PanelHost,
                                 public KEL_LocationHost {
 public:
  // What it forwards to, made after it.
  struct Parts {
    KEL_SelectionModel* selection = nullptr;
    KEL_DirViewController* viewController = nullptr;
    KEL_LocationController* location = nullptr;
    KEL_NewItems* newItems = nullptr;
    KEL_WindowCommands* commands = nullptr;
    KEL_WindowStatusBar* statusBar = nullptr;
    KEL_Launcher* launcher = nullptr;
    KEL_CommandEditors* editors = nullptr;
    // Connects a listener to the window's word of a changed command list,
    // ending with `receiver`.
    std::function<void(QObject* receiver, std::function<void()> listener)> listenToCommandList;
  };

  // `window` is the parent of dialogs and gives the names' font; `widgets`
  // holds the view and the side panels the window builds.
  KEL_WindowViewHost(QWidget& window, KEL_ExpManager& reader, KEL_MainActions& actions,
                     KEL_QuorixGuiHooks& hooks, const KEL_WindowWidgets& widgets);
  ~KEL_WindowViewHost() override;
  KEL_WindowViewHost(const KEL_WindowViewHost&) = delete;
  KEL_WindowViewHost& operator=(const KEL_WindowViewHost&) = delete;

  // The parts made after it; its selection host gets its own share.
  void Wire(const Parts& parts);

  // The window's side of its selection model.
  KEL_SelectionHost& SelectionHost();

  // The parent of dialogs for the view and both controllers: the window.
  QWidget* DialogParent() override;

  // KEL_NavigatorHost: the selection, the command table's keys and menus,
  // the launcher and the reader for the view, the navigation bar and the
  // disk tiles, and the openings the navigation bar asks for.
  KEL_SelectionModel* Selection() override;
  int LaunchEngine(KEL_DiskEngine engine, const std::vector<std::string>& dirs,
                   const std::vector<std::string>& files) override;
  KEL_ExpManager* DirectoryReader() override;
  int HandleViewKey(QKeyEvent* event) override;
  void ShowItemMenu(QContextMenuEvent* event) override;
  void FillHistoryMenu(QMenu* menu) override;
  void EditorClosed(int accept) override;
  void OpenSegment(const char* path) override;
  void OpenHome() override;
  void OpenTypedText(const QString& text) override;
  void StepBack() override;
  void StepForward() override;
  void OpenHistoryAction(QAction* action) override;

  // KEL_DirViewHost: the mode, font and name options, the status bar,
  // Refresh/Stop, the filter panels and the disk tiles' host (this one).
  int ShownViewMode() const override;
  void StopViewFill() override;
  void RefillView() override;
  QFont NameFont() const override;
  int HideExtensions() const override;
  int RenameWithExtensions() const override;
  void ShowViewStatus(int kind, const char* text) override;
  void ShowStopButton(bool stop) override;
  void RefreshFilterPanels() override;
  const std::string& ExtensionFilter() const override;
  KEL_NavigatorHost* TileHost() override { return this; }

  // KEL_PanelHost: the window as the parent of the panels' dialogs, its
  // view's filter and refill, the openings a panel row asks for, the
  // launcher and editors, and the window's word of a changed command list.
  QWidget* PanelDialogParent() override;
  void ClearViewFilter() override;
  void SetViewFilter(const std::string& extension) override;
  int OpenFolder(const char* path) override;
  int OpenBookmarkAddress(const char* address) override;
  int OpenHistoryEntry(const char* path) override;
  KEL_Launcher* PanelLauncher() override;
  KEL_CommandEditors* PanelCommandEditors() override;
  void ListenToCommandList(QObject* receiver, std::function<void()> listener) override;

  // KEL_LocationHost (the parent of dialogs, the mode and the status bar as
  // above): the view, the segments option, the toolbar's Up and Refresh,
  // the History and Bookmarks menus and the side panels.
  KEL_QuorixView* View() override;
  int DirectoryButtons() const override;
  QAction* UpAction() override;
  QAction* RefreshAction() override;
  void RebuildHistoryMenu() override;
  void RebuildBookmarksMenu() override;
  void RebuildBookmarksMenuLater() override;
  void ResetPanelSelection() override;
  void ResetPanelLocations() override;
  void RefreshPanels(uint32_t viewType) override;

 private:
  QWidget& m_window;
  KEL_ExpManager& m_reader;
  KEL_MainActions& m_actions;
  const KEL_WindowWidgets& m_widgets;
  Parts m_parts;
  std::unique_ptr<KEL_WindowSelectionHost> m_selectionHost;
};
