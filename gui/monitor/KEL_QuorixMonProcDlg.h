#pragma once
// The window that follows a change monitor while it runs: the list of the
// file-system changes in arrival order, the category panel below it (mode
// combo, state, catch-up bar, clear-filter button, category list), the
// change count, rate and task state, and the task commands (continue,
// pause, stop, reset), the Size and Owner columns and the report save. The
// same window browses a stored change report without a task.
//
// Calling order: construct, UpdateDialog, exec, destroy. To open a stored
// report: construct with no task manager and no task, then the same.
//
// Two workers of the window feed it: the change display copies the
// report's changes (filtered or not) into its output queue, the change
// classifier counts them into categories; a 100 ms tick drains at most 100
// changes and refreshes the category list when the classifier moved on.
//
// Threads: everything runs on the GUI thread except TaskEventCallback, which
// the task manager's thread calls around a session reset of the engine. One
// lock (the workers' lock) is held by the GUI thread whenever it starts,
// stops, drains or reads the workers, and by the callback while it stops
// them; whatever else the callback causes is left to the next tick through
// two request flags. Holding that lock the GUI thread never clears the
// callback nor waits for the task manager, and clearing the callback waits
// for a call in progress, so a closing window is never entered.

#include <QDialog>
#include <QModelIndex>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "core/monitor/KEL_MonClassifier.h"
#include "core/monitor/KEL_MonDisplay.h"
#include "gui/icons/KEL_PixmapFactory.h"
#include "gui/monitor/KEL_MonChangeModel.h"

class KEL_AppContext;
class KEL_MonClsModel;
class KEL_MonManager;
class KEL_MonOperation;
class KEL_MonReport;
class KEL_QuorStatusLabel;
class KEL_Task;
class KEL_TaskManager;
class KEL_ToolButton;
class QAction;
class QComboBox;
class QContextMenuEvent;
class QLabel;
class QProgressBar;
class QSplitter;
class QTreeView;

class KEL_QuorixMonProcDlg : public QDialog {
  Q_OBJECT

 public:
  // Live: the task manager, the monitor task and its engine's report.
  // Stored report: no task manager, no task. `report` is never none; all
  // are borrowed. `standalone`: a top-level window that minimises on Hide
  // and asks before a title-bar close stops a running monitor.
  KEL_QuorixMonProcDlg(QWidget* parent, KEL_AppContext& context, KEL_TaskManager* taskManager,
                       KEL_Task* task, KEL_MonReport* report, int standalone);
  ~KEL_QuorixMonProcDlg() override;

  // Starts following (task visible, callback while the task is pending,
  // running or paused, workers, poll). 1; 0 when the classifier cannot
  // start (the poll runs anyway).
  int UpdateDialog();
  // The task's event: 0 the engine is about to reset its session, 1 the
  // new session runs. Task manager's thread. 1.
  int TaskEventCallback(unsigned long event);
  // The change list shows no menu. 1.
  int ContextMenuEvent(QContextMenuEvent* event);

  // --- the category panel
  // Categorises the report anew in the combo's mode. 1 started.
  int StartCls();
  // Stops and empties the categories; drops an active filter.
  void StopCls();
  // Refreshes the category list, keeping the selected categories by name.
  void ClsUpdateView();

  // --- for callers and tests
  QTreeView* GetChangeList() const { return m_list; }
  KEL_MonChangeModel* GetChangeModel() const { return m_changes; }
  QTreeView* GetCategoryList() const { return m_clsList; }
  KEL_MonClsModel* GetClsModel() const { return m_clsModel; }
  QComboBox* GetModeCombo() const { return m_combo; }
  KEL_QuorStatusLabel* GetClsLabel() const { return m_clsLabel; }
  QProgressBar* GetProgressBar() const { return m_progress; }
  KEL_ToolButton* GetClearButton() const { return m_clear; }
  KEL_ToolButton* GetContinueButton() const { return m_continue; }
  KEL_ToolButton* GetPauseButton() const { return m_pause; }
  KEL_ToolButton* GetStopButton() const { return m_stop; }
  KEL_ToolButton* GetResetButton() const { return m_reset; }
  KEL_ToolButton* GetViewButton() const { return m_view; }
  KEL_ToolButton* GetSaveButton() const { return m_save; }
  KEL_ToolButton* GetCloseButton() const { return m_close; }
  QAction* GetViewSizeAction() const { return m_viewSize; }
  QAction* GetViewOwnerAction() const { return m_viewOwner; }
  QLabel* GetStatusIcon() const { return m_statusIcon; }
  QLabel* GetChangesLabel() const { return m_changesLabel; }
  QLabel* GetRateLabel() const { return m_rateLabel; }
  // "%u older changes not shown", hidden while the list holds every change.
  QLabel* GetDroppedLabel() const { return m_droppedLabel; }
  QLabel* GetStatusText() const { return m_statusText; }
  // The image the status icon shows.
  const std::string& GetStatusImage() const { return m_statusImage; }
  int IsActive() const { return m_active; }
  int IsFilterActive() const { return m_filterActive; }
  int GetPollTimerId() const { return m_timerId; }
  KEL_MonDisplay* GetDisplay() { return &m_display; }
  KEL_MonClassifier* GetClassifier() { return &m_classifier; }
  KEL_PixmapFactory* GetPixmapFactory() { return &m_pixmaps; }

 public slots:
  void ClsModeChanged(int index);
  void ClsClearFilters();
  void ClsItemClicked(const QModelIndex& index);
  void ClsSetFilters();
  void ChangeDoubleClicked(const QModelIndex& index);
  void ViewFileSize();
  void ViewUserName();
  void SaveReport();
  void CloseDialog();
  void ContinueMonitor();
  void PauseMonitor();
  void StopMonitor();
  void ResetMonitor();

 protected:
  void timerEvent(QTimerEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

  // Lists up to `count` changes from the display's queue. The number listed.
  int UpdateMonView(unsigned long count);
  // Ends following (asking first when `ask` and the monitor runs). 1 ended.
  int DoStopProcess(int ask);
  int DoSaveReport(const char* path, unsigned long type, unsigned long count, int compress);
  int DoSaveToDatabase(unsigned long count);
  int UpdateStatusBar();
  int UpdateControlButtons();
  void ContextMenuEventCls(QContextMenuEvent* event);
  // Fills the display's filter from the named categories by the combo's
  // mode (the display is stopped). 0 when a rule cannot be made.
  virtual int ClsBuildFilter(const std::vector<std::string>& names);

 private:
  void CreateToolBar(class QBoxLayout* layout);
  void CreateMonView();
  void InitMonView();
  void FitColumns();
  void CreateClsPanel();
  void CreateClsView();
  // The callers hold the workers' lock.
  int StartClsLocked();
  void StopClsLocked();
  void ClsUpdateViewLocked();
  int StartDisplayLocked();
  std::vector<std::string> SelectedNames() const;
  void SetClsIdle();
  // Lists the report anew after a view switch.
  void ViewChanged();
  void ClearCallback();
  int TaskLive() const;
  void SetCatchUp(int percent);
  void ShowDropped();
  void SetStatus(const char* image, const QString& text);

  KEL_AppContext& m_context;
  KEL_TaskManager* m_taskManager;
  KEL_Task* m_task;
  KEL_MonManager* m_engine;
  KEL_MonOperation* m_operation;
  KEL_MonReport* m_report;
  int m_standalone;

  KEL_PixmapFactory m_pixmaps;
  // The workers' lock (see above); it guards the workers and the three
  // category members below.
  std::mutex m_workers;
  KEL_MonDisplay m_display;
  KEL_MonClassifier m_classifier;
  int m_clsStarted = 0;
  uint32_t m_lastUpdateId = 0;
  std::atomic<int> m_stopRequest{0};
  std::atomic<int> m_restartRequest{0};
  std::atomic<int> m_callbackSet{0};

  int m_timerId = -1;
  int m_fittingColumns = 0;
  int m_userSizedColumns = 0;
  int m_columnsFitted = 0;
  int m_active = 0;
  int m_filterActive = 0;
  long long m_lastSession = -1;
  long long m_lastState = -1;
  std::string m_statusImage;

  KEL_MonChangeRate m_rate;
  KEL_MonChangeModel* m_changes = nullptr;
  KEL_MonClsModel* m_clsModel = nullptr;
  QSplitter* m_splitter = nullptr;
  QTreeView* m_list = nullptr;
  QWidget* m_clsBar = nullptr;
  QComboBox* m_combo = nullptr;
  KEL_QuorStatusLabel* m_clsLabel = nullptr;
  QProgressBar* m_progress = nullptr;
  KEL_ToolButton* m_clear = nullptr;
  QTreeView* m_clsList = nullptr;
  KEL_ToolButton* m_continue = nullptr;
  KEL_ToolButton* m_pause = nullptr;
  KEL_ToolButton* m_stop = nullptr;
  KEL_ToolButton* m_reset = nullptr;
  KEL_ToolButton* m_view = nullptr;
  KEL_ToolButton* m_save = nullptr;
  KEL_ToolButton* m_close = nullptr;
  QAction* m_viewSize = nullptr;
  QAction* m_viewOwner = nullptr;
  QLabel* m_statusIcon = nullptr;
  QLabel* m_changesLabel = nullptr;
  QLabel* m_rateLabel = nullptr;
  QLabel* m_droppedLabel = nullptr;
  QLabel* m_statusText = nullptr;
};
