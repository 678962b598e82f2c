#pragma once
// The main window of the program and the owner of the program's state for
// the whole run: the command-line options ("Params"), the product and user
// configuration, the task manager, the message log and the directory
// reader, plus every widget of the window.
//
// Lifecycle: construct -> Init (command line, configuration, then either the
// interface and the event loop in window mode, or one saved command without
// a window in command mode) -> destroy (stops the reader, the timer and all
// tasks, then saves the window settings when the interface was built in
// window mode). GUI thread only, except the report callback, which any
// thread may enter.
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
#include <memory>
#include <string>
#include <vector>

#include "app/navigator/KEL_ExpManager.h"
#include "core/config/KEL_QuorConfig.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/log/KEL_QuorLog.h"
#include "core/tasks/KEL_TaskManager.h"
#include "gui/foundation/KEL_QuorixManager.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/report/KEL_Report.h"
#include "platform/sync/KEL_Event.h"

class QActionGroup;
class QApplication;
class QLabel;
class QMenu;
class QSplitter;
class QToolBar;
class QToolButton;
class QFontMetrics;
class QModelIndex;
class QMouseEvent;
class QTimer;
class KEL_QuorixListWidget;
class KEL_QuorixTreeWidget;
class KEL_MultiView;
class KEL_QuorixView;
class KEL_SingleInstance;

class KEL_QuorixGui : public QMainWindow, public KEL_QuorixManager {
  Q_OBJECT

 public:
  // Layout ids (stored as "LayoutId").
  static constexpr uint32_t kLayoutCount = 5;
  // The longest value one option collects from the command line.
  static constexpr size_t kMaxOptionText = 1023;

  explicit KEL_QuorixGui(QWidget* parent);
  ~KEL_QuorixGui() override;
  KEL_QuorixGui(const KEL_QuorixGui&) = delete;
  KEL_QuorixGui& operator=(const KEL_QuorixGui&) = delete;

  // The whole program: 1 after the event loop ran in window mode; 0 for a
  // failed start, another instance found (and asked to come to the front),
  // an unknown command id or name, or a command that did not run.
  int Init(QApplication* application, int argc, char** argv);
  // Reads "-option value..." into "Params". 0 when parsing stopped early (a
  // value before the first option); what was read stays.
  int ParseCommandLine(int argc, char** argv);
  // Product and user configuration, single-instance check (window mode),
  // "update", task manager and directory reader. 0 after telling the user
  // (or silently when another instance took over).
  int InitConfiguration();
  // Menus, toolbars, status bar, the view and the side panels, the layout
  // and the main timer. 0 when the timer cannot start.
  int InitInterface();
  // Option flags and the log's size from the user configuration. 1.
  int ReadAdvancedFlags();

  // Single instance: 1 when a running instance answered and was asked to
  // come to the front (this one must stop); 0 when this one now serves.
  int ActivatePreviousInstance();
  // The answer to a later start: shows the window and brings it forward. 1.
  int RestoreWindow();

  // Message box by level (3 information "Message", 4 warning "Warning",
  // others critical "Error"), text printf-style, cut at 511 bytes. 1.
  int ShowMessage(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
  // Status-bar message: kind 1 ready icon, 3 no icon, 4 warning, 5 error,
  // others keep the icon. 1.
  int ShowStatusMessage(int kind, const char* format, ...) __attribute__((format(printf, 3, 4)));
  // A task's state on the status bar (window mode only); `text` is shown as
  // it is.
  virtual int ShowTaskStatus(uint32_t state, const char* text);
  // Command mode: the application icon, centred on the primary screen. 1.
  int DecorateDialog(QWidget* dialog);

  // Layouts and geometry.
  void ApplyLayout(uint32_t layout);
  int SaveGeometry();
  int RestoreGeometry(int* maximised);
  int DefaultGeometry();

  // One pass of the 500 ms timer's duties (the timer calls it; tests too).
  void TimerTick();
  // SIGTERM/SIGINT: ends open modal dialogs and closes the window as Exit
  // does, without the close prompt (queued on the GUI thread).
  void RequestExitBySignal();
  // The active extension filter of the view (the side panels clear it).
  void ClearExtensionFilter() { m_activeFilter.clear(); }
  const std::string& GetExtensionFilter() const { return m_activeFilter; }
  void SetExtensionFilter(const std::string& key) { m_activeFilter = key; }

  // KEL_QuorixManager: the launch path is not part of the program yet; each
  // reports that it is not available and refuses.
  int DoAnalyze(const KEL_PathList* dirs, const KEL_PathList* files, KEL_SizeOperation* operation,
                const char* title) override;
  int DoClassify(const KEL_PathList* dirs, const KEL_PathList* files,
                 KEL_ClsOperation* operation) override;
  int DoCopy(const KEL_PathList* dirs, const KEL_PathList* files,
             KEL_CopyOperation* operation) override;
  int DoDelete(const KEL_PathList* dirs, const KEL_PathList* files,
               KEL_DelOperation* operation) override;
  int ExecuteUserCommand(const char* name, uint32_t inputsMode, const KEL_PathList* dirs,
                         const KEL_PathList* files) override;

  // Accessors (tests and later parts of the program).
  KEL_QuorConfig* GetConfig() { return &m_config; }
  KEL_QuorConfigUser* GetConfigUser() { return &m_configUser; }
  KEL_QuorLog* GetLog() { return &m_log; }
  KEL_ConfigObj* GetParams() { return &m_params; }
  KEL_TaskManager* GetTaskManager() { return &m_taskManager; }
  KEL_ExpManager* GetExpManager() { return &m_expManager; }
  int IsCommandMode() const { return m_commandMode; }
  const std::string& GetCommandName() const { return m_commandName; }
  int IsInitialised() const { return m_initialised.load(); }
  uint32_t GetLayoutId() const { return m_layoutId; }
  int GetViewMode() const { return m_viewMode; }
  QSplitter* GetMainSplitter() const { return m_mainSplitter; }
  QSplitter* GetPanelSplitter() const { return m_panelSplitter; }
  KEL_QuorixView* GetView() const { return m_view; }
  KEL_MultiView* GetLeftPanel() const { return m_leftPanel; }
  KEL_MultiView* GetRightPanel() const { return m_rightPanel; }
  KEL_MultiView* GetThirdPanel() const { return m_thirdPanel; }
  QToolBar* GetToolBar() const { return m_toolBar; }
  QToolBar* GetNavigationBar() const { return m_navigationBar; }
  QLabel* GetStatusIconLabel() const { return m_statusIcon; }
  QLabel* GetStatusMessageLabel() const { return m_statusMessage; }
  QLabel* GetJobsLabel() const { return m_jobsLabel; }
  QLabel* GetTasksLabel() const { return m_tasksLabel; }
  QToolButton* GetJobsButton() const { return m_jobsButton; }
  QToolButton* GetTasksButton() const { return m_tasksButton; }
  QWidget* GetUpButton() const { return m_upButton; }
  QWidget* GetRefreshButton() const { return m_refreshButton; }
  int IsConsoleOpen() const { return m_consoleOpen; }
  int GetDirectoryButtonsFlag() const { return m_directoryButtons; }
  int GetHideExtensionsFlag() const { return m_hideExtensions; }
  int GetRenameWithExtensionsFlag() const { return m_renameWithExtensions; }
  int GetMinimiseToTrayFlag() const { return m_minimiseToTray; }
  const QPixmap& GetFolderFrame() const { return m_folderFrame; }
  const QPixmap& GetFolderLinkFrame() const { return m_folderLinkFrame; }
  const QPixmap& GetBlankFrame() const { return m_blankFrame; }

  // The menu bar's menus (left to right).
  QMenu* CreateViewModeMenu(QWidget* parent);

  // --- the directory view ---------------------------------------------------
  // Opens a location (a path, or the computer root "\") in the view: 1
  // when it opened and its fill started; 0 when another change holds the
  // view (silently) or it cannot be opened (told; the view keeps the
  // previous location). `unused` has no effect.
  int OpenLocation(const char* path, int unused, int rebuildLinks);
  // Opens the current location again. 1.
  int RefreshLocation();
  // Ends a running fill, keeping the rows so far. 1.
  int StopReadingDirectory();
  // Waits for the reader's answer, with a wait box after 200 ms. 1 when the
  // location opened.
  int WaitForLocation(tagKEL_EXP_COMMAND* command);
  // Starts the fill of a freshly read location (the disk list at once). 1.
  int StartDirectoryView();
  // Starts a refill from the listed location (after a sort or a filter). 1.
  int StartLocationView();
  // A new location is shown: the active filter is cleared, the side panels
  // are told and the sort state is reset. 1.
  int LocationChanged(int rebuildLinks);
  // Columns of the disk list and of the Details mode. 1.
  int SetupDiskListColumns();
  int SetupDetailsColumns();
  // Rows of the disk list from the reader's volumes (or `volumes`, which
  // must outlive the rows). 1.
  int FillDiskList(const std::vector<tagKEL_DISK_VOLUME>* volumes = nullptr);
  // Row builders of the file views: 1, or 0 for an invalid view mode. The
  // rows show on the next Flush of the model (the fill does it).
  int AddDirectoryRow(int index, tagKEL_EXP_ITEM* item);
  int AddFileRow(tagKEL_EXP_ITEM* item);
  // Fits a UTF-8 text to `width` - 16 pixels, ending a cut one in " ...";
  // `out` holds 256 bytes. 1.
  static int ElideText(const char* text, int width, const QFontMetrics& metrics, char* out);

  // --- selection -----------------------------------------------------------
  // Fills the input lists from the view. 1 when a path was taken.
  int InitSelection(int showMessage, int useLocationIfNone);
  int UpdateDiskSelection();
  int UpdateSelectStatus();
  int UpdateStatusText();
  int ClearSelection(int emptyInputs, int updateStatus);
  int MousePressEvent(QMouseEvent* event);
  // The current row's record when it is selected: 1, else 0 (and none).
  int GetSelectedItem(void** record, int* row = nullptr);
  int GetSelectedDiskRecord(void** record);
  // The input folders joined by "; " into `buffer`. 1.
  int GetSelectionText(char* buffer, size_t size);

  int IsReading() const { return m_reading; }
  int GetSortColumn() const { return m_sortColumn; }
  int GetSortDescending() const { return m_sortDescending; }
  unsigned long GetSelectedFiles() const { return m_selectedFiles; }
  unsigned long GetSelectedDirs() const { return m_selectedDirs; }
  unsigned long GetSelectedDisks() const { return m_selectedDisks; }
  unsigned long GetSelectedReadOnlyDisks() const { return m_selectedReadOnlyDisks; }
  unsigned long GetClipboardMode() const { return m_clipboardMode; }
  // Copy (2) or cut (3) of the current input lists; 0 ends it.
  void SetClipboardMode(unsigned long mode);
  const char* GetSelectedExtension() const { return m_selectedExtension; }
  uint64_t GetSelectedFilesSize() const { return m_selectedFilesSize; }
  const KEL_PathList& GetInputDirs() const { return m_inputDirs; }
  const KEL_PathList& GetInputFiles() const { return m_inputFiles; }
  const KEL_PathList& GetClipboardDirs() const { return m_clipDirs; }
  const KEL_PathList& GetClipboardFiles() const { return m_clipFiles; }
  KEL_QuorixTreeWidget* GetTreeWidget() const { return m_treeWidget; }
  KEL_QuorixListWidget* GetListWidget() const { return m_listWidget; }
  QMenu* GetViewMenu() const { return m_viewMenu; }

  // --- viewers -------------------------------------------------------------
  // Opens the image at `path` in the full-screen viewer (its folder's images
  // listed) when "Use Internal Image Viewer" is on and the name is a
  // previewable image: 1 after the viewer closed; 0 when it does not apply
  // (the caller hands the file to the system instead).
  int ViewImage(const char* path);
  // The EXIF tags of the file at `path` in the EXIF viewer; 0 (reported,
  // no dialog) when the file has no tag to show.
  int ShowExif(const char* path);

 signals:
  void CommandListUpdated();

 public slots:
  void ShowFirstStartDialog();
  void ExecuteCommand();
  void SwitchLayout();
  void StatusClicked(QString link);
  void Exit();
  void SetDetailedView();
  void SetListView();
  void SetIconView();
  void SetThumbnailView();
  void EditDetailedColumns();
  void EditFileTypes();
  void ManagePeriodicJobs();
  void OpenReportDatabase();
  void AdvancedOptions();
  void ViewMessageConsole();
  void About();
  void OnlineHelp();
  void ReleaseNotes();
  void ProductWebPage();
  // The toolbar's Refresh/Stop.
  void Rvsu();
  void UpdateDirectoryView();
  void UpdateLocationView();
  void ViewSectionClicked(int column);
  // Recounts after a click in the tree or the list.
  void TreeItemSelected();
  void ListItemSelected();
  // The toolbar's Up: the parent location.
  void GoUp();
  // Opens the folder or disk of an activated row.
  void OpenActivatedRow(const QModelIndex& index);

 protected:
  void timerEvent(QTimerEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  static void ReportCallback(void* context, int level, const char* unit, int line,
                             const char* text);
  static void ShutdownCallback(void* context, int level, const char* unit, int line,
                               const char* text);
  int HandleReport(int level, const char* text);
  int RunCommandMode(QApplication* application, int byId, const std::string& value);
  int CreateMenus();
  int CreateViewMenu();
  int CreateToolBar();
  int CreateNavigationBar();
  int CreateStatusBar();
  // Toolbar, navigation bar and tasks label follow their advanced options.
  void ApplyVisibilityOptions();
  void SetViewModeTo(int mode);
  // Step shared by a fill and a refill: counters, reading flag, empty view.
  void PrepareFill();
  // The end of a fill: first row shown, "Refresh" back, status text.
  void EndFill(int refreshPanels);
  // The status text of a selection of files and folders, or of disks.
  void SelectionStatusText(const tagKEL_EXP_ITEM* last, unsigned long walked,
                           unsigned long files, unsigned long dirs, uint64_t size);
  void PaintFrames();
  // The one place the job editor and the periodic job list open from; they
  // are not part of the program yet, so it says so.
  void OpenJobDialogs();
  void FinishSignalExit();
  static bool OpenAddress(const char* address);

  // Members in construction order; destroyed in reverse.
  KEL_Event m_readStopEvent{1, 1};  // set: no read running
  KEL_Event m_viewLockEvent{0, 0};  // given first at the end of InitInterface
  QPixmap m_folderFrame;
  QPixmap m_folderLinkFrame;
  QPixmap m_blankFrame;
  QActionGroup* m_viewModeGroup = nullptr;  // a Qt child of the window
  KEL_PathList m_inputDirs;
  KEL_PathList m_inputFiles;
  KEL_ConfigObj m_params{"Params"};
  KEL_QuorConfig m_config;
  KEL_QuorConfigUser m_configUser;
  KEL_TaskManager m_taskManager;
  KEL_QuorLog m_log;
  KEL_ExpManager m_expManager;
  std::unique_ptr<KEL_SingleInstance> m_instance;

  int m_commandMode = 0;
  std::string m_commandName;
  int m_commandResult = 0;
  std::atomic<int> m_initialised{0};
  int m_interfaceBuilt = 0;
  int m_timerId = -1;
  uint32_t m_layoutId = 0;
  int m_viewMode = 1;
  int m_consoleOpen = 0;
  uint32_t m_seenErrors = 0;
  uint32_t m_seenTaskCounter = 0;
  int m_firstTaskTick = 1;  // the tasks label is drawn on the first tick
  int m_directoryButtons = 1;
  int m_hideExtensions = 1;
  int m_renameWithExtensions = 0;
  int m_minimiseToTray = 0;
  int m_exitBySignal = 0;
  // While a configuration loads, its reader's reports are logged: the one
  // box that says what failed is the start-up's own.
  int m_quietReports = 0;
  std::string m_activeFilter;

  QSplitter* m_mainSplitter = nullptr;
  QSplitter* m_panelSplitter = nullptr;
  KEL_QuorixView* m_view = nullptr;
  KEL_QuorixTreeWidget* m_treeWidget = nullptr;
  KEL_QuorixListWidget* m_listWidget = nullptr;
  QMenu* m_viewMenu = nullptr;
  QAction* m_refreshAction = nullptr;
  QAction* m_upAction = nullptr;

  // The fill of the view.
  int m_reading = 0;
  int m_dirRowCount = 0;
  int m_rowCount = 0;
  tagKEL_EXP_ITEM* m_resumeItem = nullptr;
  int m_editMode = 0;
  int m_sortColumn = -1;
  int m_sortDescending = 0;

  // Selection.
  unsigned long m_selectedFiles = 0;
  unsigned long m_selectedDirs = 0;
  unsigned long m_selectedDisks = 0;
  unsigned long m_selectedReadOnlyDisks = 0;
  unsigned long m_clipboardMode = 0;
  char m_selectedExtension[256] = {};
  uint64_t m_selectedFilesSize = 0;
  // A pending copy or cut keeps lists of its own: a later selection must
  // not change what is pasted.
  KEL_PathList m_clipDirs;
  KEL_PathList m_clipFiles;
  uint64_t m_clipFilesSize = 0;
  KEL_MultiView* m_leftPanel = nullptr;
  KEL_MultiView* m_rightPanel = nullptr;
  KEL_MultiView* m_thirdPanel = nullptr;
  QToolBar* m_toolBar = nullptr;
  QToolBar* m_navigationBar = nullptr;
  QWidget* m_upButton = nullptr;
  QWidget* m_refreshButton = nullptr;
  QLabel* m_statusIcon = nullptr;
  QLabel* m_statusMessage = nullptr;
  QLabel* m_jobsLabel = nullptr;
  QLabel* m_tasksLabel = nullptr;
  QToolButton* m_jobsButton = nullptr;
  QToolButton* m_tasksButton = nullptr;
  QMenu* m_bookmarksMenu = nullptr;
  QMenu* m_historyMenu = nullptr;
  QMenu* m_toolsMenu = nullptr;
  QAction* m_modeActions[4] = {};
};
