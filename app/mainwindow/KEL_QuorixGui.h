#pragma once
// The main window of the program. It borrows the program's context (the
// command-line options "Params", the product and user configuration, the
// task manager and the message log), which the application object owns and
// the start-up (KEL_Startup) has loaded, and owns the directory reader and
// every widget of the window.
//
// Parts: the window owns its parts (command table, hosts, commands, status
// bar, tray, layout, controllers) and makes them in the order below. Each
// is given the few parts and widgets it uses, not the window; those made
// before what they use are wired (WireParts) once the last part is made,
// and again when a launcher is put in.
//
// Lifecycle: construct over a loaded context -> AdoptContext (the options it
// shows, the view mode and the directory reader) -> InitInterface -> shown
// by the start-up -> destroy (stops the reader, the timer and all tasks,
// then saves the window settings when the interface was built). GUI thread
// only, except the report callback, which any thread may enter.
//
// Reports: the callback is installed last in the constructor. Before the
// window is initialised a report made on the GUI thread becomes a message
// box of its level; one made on another thread goes to the message log.
// Afterwards every report goes to the log, and the main timer opens the
// message console for new errors. The destructor turns the callback to
// standard error before the first member goes away.

#include <QMainWindow>
#include <QPixmap>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/mainwindow/KEL_MainActions.h"
#include "app/mainwindow/KEL_WindowWidgets.h"
#include "app/navigator/KEL_QuorixGuiHooks.h"
#include "gui/foundation/KEL_QuorixManager.h"
#include "platform/disk/KEL_DiskVolume.h"
#include "platform/report/KEL_Report.h"

class KEL_AppContext;
class KEL_DirViewController;
class KEL_ExpManager;
class KEL_ConfigObj;
class KEL_QuorConfig;
class KEL_QuorConfigUser;
class KEL_QuorLog;
class KEL_TaskManager;
class KEL_Task;
class QKeyEvent;
class QMenu;
class QToolBar;
class KEL_QuorixListWidget;
class KEL_QuorixNavigator;
class KEL_QuorixTreeWidget;
class KEL_MultiView;
class KEL_QuorixView;
class KEL_SelectionModel;
class KEL_Launcher;
class KEL_CommandEditors;
class KEL_WindowCommands;
class KEL_WindowLayout;
class KEL_WindowStatusBar;
class KEL_WindowTray;
class KEL_ConfigTools;
class KEL_WindowHosts;
class KEL_WindowViewHost;
class KEL_LocationController;
class KEL_NewItems;
using KEL_TaskRef = std::shared_ptr<KEL_Task>;

class KEL_QuorixGui : public QMainWindow {
  Q_OBJECT

 public:
  // `context` is borrowed and outlives the window.
  KEL_QuorixGui(KEL_AppContext& context, QWidget* parent);
  ~KEL_QuorixGui() override;
  KEL_QuorixGui(const KEL_QuorixGui&) = delete;
  KEL_QuorixGui& operator=(const KEL_QuorixGui&) = delete;

  // Takes the loaded context: the title, the option flags, the view mode
  // and the directory reader. 0 when the reader cannot start.
  int AdoptContext();
  // Menus, toolbars, status bar, the view and the side panels, the layout
  // and the main timer. 0 when the timer cannot start.
  int InitInterface();

  // The answer to a later start: shows the window and brings it forward. 1.
  int RestoreWindow();

  // The status bar: its messages and labels, the "Update" link and the
  // end of every run.
  KEL_WindowStatusBar* GetStatusBar() const { return m_statusBar.get(); }

  // Layouts and geometry: the splitters, the saved place and size, the fit
  // into the work area.
  KEL_WindowLayout* GetLayout() const { return m_layout.get(); }

  // One pass of the 500 ms timer's duties (the timer calls it; tests too).
  void TimerTick();
  // SIGTERM/SIGINT: ends open modal dialogs and closes the window as Exit
  // does, without the close prompt (queued on the GUI thread).
  void RequestExitBySignal();

  // The engine launcher: every engine's Start, Do, Ask and View steps, and
  // the GUI library's manager.
  KEL_Launcher* GetLauncher();
  const KEL_Launcher* GetLauncher() const;
  // Puts in another launcher (tests put in one that records) and hands it
  // to the parts that launch; before InitInterface, which connects the
  // menus to the one it finds.
  void SetLauncher(std::unique_ptr<KEL_Launcher> launcher);
  // The window as the host of the launcher, the command editors and the
  // configuration tools, and their owner.
  KEL_WindowHosts* GetHosts() const { return m_hosts.get(); }
  // The window as the host of its view, the view's controller, the
  // navigation bar, the disk tiles, the side panels, the selection model
  // and the location controller.
  KEL_WindowViewHost* GetViewHost() const { return m_viewHost.get(); }
  // 1 once InitInterface built the window: its settings are saved when it
  // goes.
  int IsInterfaceBuilt() const { return m_interfaceBuilt; }
  // From here on the window acts as if its interface were not built: it
  // saves nothing when it goes (a restart over a restored configuration).
  void StopSavingSettings() { m_interfaceBuilt = 0; }

  // Accessors (tests and the start-up; the window's parts are handed what
  // they use when they are made and wired, and call none of these).
  KEL_AppContext& GetContext() { return m_context; }
  KEL_QuorConfig* GetConfig();
  KEL_QuorConfigUser* GetConfigUser();
  KEL_QuorLog* GetLog();
  KEL_ConfigObj* GetParams();
  KEL_TaskManager* GetTaskManager();
  KEL_ExpManager* GetExpManager() { return m_expManager.get(); }
  KEL_QuorixView* GetView() const { return m_widgets.view; }
  KEL_MultiView* GetLeftPanel() const { return m_widgets.leftPanel; }
  KEL_MultiView* GetRightPanel() const { return m_widgets.rightPanel; }
  KEL_MultiView* GetThirdPanel() const { return m_widgets.thirdPanel; }
  QToolBar* GetToolBar() const { return m_widgets.toolBar; }
  QToolBar* GetNavigationBar() const { return m_widgets.navigationBar; }
  QWidget* GetUpButton() const { return m_actions->GetUpButton(); }
  QWidget* GetRefreshButton() const { return m_actions->GetRefreshButton(); }

  // The command table and what is built from it: the menus, the toolbar's
  // entries, the item context menu and the keys.
  KEL_MainActions* GetActions() const { return m_actions; }

  // --- the directory view (its fill, rows, columns, sort, rename and keys
  // are the view controller's) -----------------------------------------------
  // Opening, refreshing and leaving locations, the navigation bar, the
  // history, the bookmarks and the active extension filter of the view.
  KEL_LocationController* GetLocationController() const { return m_location.get(); }

  // --- selection -----------------------------------------------------------
  // The selection, the input lists, the clipboard and the item actions.
  KEL_SelectionModel* GetSelection() const { return m_selection.get(); }

  // 1 while the view's fill runs (the controller's).
  int IsReading() const;
  // The view's controller: its fill, columns, rows' names, sort, in-place
  // rename, type-ahead and key moves.
  KEL_DirViewController* GetViewController() const { return m_dirView.get(); }
  KEL_QuorixTreeWidget* GetTreeWidget() const { return m_widgets.tree; }
  KEL_QuorixListWidget* GetListWidget() const { return m_widgets.list; }
  QMenu* GetViewMenu() const { return m_actions->GetViewMenu(); }

  // --- new items, notes and shortcuts (the in-place rename is the view
  // controller's), network shares and the image and EXIF viewers ------------
  KEL_NewItems* GetNewItems() const { return m_newItems.get(); }

  // --- navigation bar and history ---------------------------------------------
  KEL_QuorixNavigator* GetNavigator() const;
  QMenu* GetHistoryMenu() const { return m_actions->GetHistoryMenu(); }

  // The saved-command editors (add, edit, rename, delete, shortcuts and
  // the command manager).
  KEL_CommandEditors* GetCommandEditors();

  // --- item actions --------------------------------------------------------------
  // Calls out to other parts of the program (tests put in their own).
  KEL_QuorixGuiHooks* GetHooks() { return &m_hooks; }
  // --- bookmarks -----------------------------------------------------------
  QMenu* GetBookmarksMenu() const { return m_actions->GetBookmarksMenu(); }

  // --- keys (KEL_QuorixGuiKeys.cpp) ------------------------------------------
 protected:
  void keyPressEvent(QKeyEvent* event) override;

 public:
  // The window's own commands and options: the view mode, the option
  // flags, the message console, the dialogs of the View, Tools and Help
  // menus and the product update's check.
  KEL_WindowCommands* GetCommands() const { return m_commands.get(); }

  // The Tools menu's plug-ins manager and configuration backup and restore.
  KEL_ConfigTools* GetConfigTools();

  // --- the tray --------------------------------------------------------------
  // The tray icon a minimised window goes into ("Minimize To System Tray").
  KEL_WindowTray* GetTray() const { return m_tray.get(); }

 protected:
  // Tells the tray of a new window state.
  void changeEvent(QEvent* event) override;

 signals:
  // The saved commands changed: the editors' signal, passed on to the side
  // panels and whoever else listens to the window.
  void CommandListUpdated();
  // The program restarts over a restored configuration: the new instance
  // must find no listener, or it would hand itself over to this one.
  void RestartingProgram();

 public slots:
  void Exit();

 protected:
  void timerEvent(QTimerEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  static void ReportCallback(void* context, int level, const char* unit, int line,
                             const char* text);
  static void ShutdownCallback(void* context, int level, const char* unit, int line,
                               const char* text);
  int HandleReport(int level, const char* text);
  int CreateToolBar();
  int CreateNavigationBar();
  void FinishSignalExit();
  // Hands every part the parts it works with (again when the launcher is
  // put in anew).
  void WireParts();

  // Members in construction order; destroyed in reverse.
  KEL_MainActions* m_actions = nullptr;  // a Qt child of the window
  // The program's context (options, configuration, tasks, log, command
  // mode): the application object's, borrowed.
  KEL_AppContext& m_context;
  std::unique_ptr<KEL_ExpManager> m_expManager;
  // The view, the side panels and the toolbars InitInterface builds (the
  // layout makes the third panel), as the parts see them.
  KEL_WindowWidgets m_widgets;

  std::atomic<int> m_initialised{0};
  int m_interfaceBuilt = 0;
  int m_timerId = -1;
  int m_exitBySignal = 0;
  // The window's commands and options with the product update's check, and
  // the parts that show: the status bar (with the check's link), the tray
  // icon and the layout.
  std::unique_ptr<KEL_WindowCommands> m_commands;
  std::unique_ptr<KEL_WindowStatusBar> m_statusBar;
  std::unique_ptr<KEL_WindowTray> m_tray;
  std::unique_ptr<KEL_WindowLayout> m_layout;

  // The window's side of its view, the view's controller, the side panels
  // and the selection model (before the model and the controller that work
  // with it).
  std::unique_ptr<KEL_WindowViewHost> m_viewHost;
  // The selection model.
  std::unique_ptr<KEL_SelectionModel> m_selection;
  // The view's controller: its fill, rows, columns, sort, rename,
  // type-ahead and key moves (after the reader and the selection it works
  // with).
  std::unique_ptr<KEL_DirViewController> m_dirView;
  // The locations shown in the view, their history and the bookmarks
  // (after the view's controller they open locations through).
  std::unique_ptr<KEL_LocationController> m_location;
  // New items, notes, shortcuts, network shares and the viewers.
  std::unique_ptr<KEL_NewItems> m_newItems;
  KEL_QuorixGuiHooks m_hooks;

  // The configuration tools, the command editors and the launcher, with
  // the window's side of them. Last: goes first, before the context and the
  // window they work with.
  std::unique_ptr<KEL_WindowHosts> m_hosts;
};
