#pragma once
// The frame of a live preview window: the proposed actions of a preview
// scan's report as a growing list, the selection summary above it, and a
// row of commands below (Save, Select, Options, the totals, the run command,
// Stop, Close). The run command accepts; every other way out rejects and
// starts nothing. Escape and "Hide" leave a running scan running.
//
// The frame owns the tick: every 200 ms it notices the end of the scan,
// refreshes the status and lets the window list more records. It asks
// before stopping a running or paused scan. A window that may stand alone
// (`minimisable`) gets a minimise button, and its Close minimises while the
// scan runs.
//
// The window behind it supplies the model, the column widths, the run
// command's rules, the status texts, what selects a record and the export
// of its report. Construct the window, UpdateDialog once, exec(). GUI
// thread only.
#include <QDialog>
#include <QSize>

#include <vector>
#include <QTreeView>

#include <cstdint>

class KEL_LivePreviewDlg;
class KEL_QuorStatusLabel;
class KEL_Task;
class KEL_TaskManager;
class KEL_ToolButton;
class QAbstractItemModel;
class QBoxLayout;
class QFrame;
class QLabel;
class QMenu;

// The action list: passes its context menu to the window.
class KEL_LivePreviewView : public QTreeView {
 public:
  KEL_LivePreviewView(QWidget* parent, KEL_LivePreviewDlg* owner)
      : QTreeView(parent), m_owner(owner) {}

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;
  // The columns follow the list's own width (the window's layout sizes
  // the list after the window's own resize).
  void resizeEvent(QResizeEvent* event) override;

 private:
  KEL_LivePreviewDlg* m_owner;
};

// What differs between the frames of the preview windows.
struct KEL_LivePreviewFrame {
  const char* runText;   // the run command's label
  const char* runIcon;   // its picture
  int runWidth;          // its width
  const char* stopIcon;  // Stop's picture
  int lineHeight;        // the separator's minimum height (0: its own)
  int whiteTotals;       // the totals on white (else the base colour)
  QSize minimumSize;
};

class KEL_LivePreviewDlg : public QDialog {
  Q_OBJECT

 public:
  KEL_LivePreviewDlg(QWidget* parent, KEL_TaskManager* manager, KEL_Task* task, int minimisable);
  ~KEL_LivePreviewDlg() override;

  // Marks the task visible, sets the buttons, the status and starts the
  // timer. 1.
  int UpdateDialog();
  // What the 200 ms timer does (tests call it directly).
  void OnTimer();
  // Asks before stopping a running or paused scan; stops an active one.
  // 0 when the user declined, else 1.
  int DoStopProcess(int ask);
  // The selection menu at the event's position when the current row is
  // highlighted: 1; else 0.
  int ContextMenuEvent(QContextMenuEvent* event);
  virtual int UpdateStatus() = 0;
  // 1 after the export's progress dialog ran, else 0.
  virtual int ExportReport(uint32_t type, const char* caption, const char* filter) = 0;

  QTreeView* GetView() const { return m_view; }
  // The columns but the path columns as wide as their headers and rows
  // need (never below the widths SetColumnWidths set), the path columns
  // sharing the rest of the list's width.
  void FitPreviewColumns();
  KEL_QuorStatusLabel* GetStatusLabel() const { return m_status; }
  QLabel* GetStatusText() const { return m_statusText; }
  KEL_ToolButton* GetSaveButton() const { return m_save; }
  KEL_ToolButton* GetSelectButton() const { return m_select; }
  KEL_ToolButton* GetOptionsButton() const { return m_options; }
  KEL_ToolButton* GetStopButton() const { return m_stop; }
  KEL_ToolButton* GetCloseButton() const { return m_close; }
  QMenu* GetSelectMenu() const { return m_selectMenu; }
  QMenu* GetSaveMenu() const { return m_saveMenu; }
  int GetTimerId() const { return m_timerId; }
  // The title of a preview: the task's command name, else the report's
  // title, else "Scanning ...".
  static QString BuildTitle(const KEL_Task* task, const char* reportTitle);

 public slots:
  void StopProcess();
  void CloseDialog();
  void ActionDoubleClicked(const QModelIndex& index);
  virtual void ActionProperties() = 0;
  virtual void AdvancedOptions() = 0;
  void SelectActions();
  void UnselectActions();
  void SelectAllActions();
  void UnselectAllActions();
  void SelectAllDeleteActions();
  void UnselectAllDeleteActions();
  void ExportHtmlReport();
  void ExportCsvReport();
  void ExportTextReport();

 protected:
  // Builds the list over `model` and the command row; the window's own
  // column widths come from SetColumnWidths.
  void BuildFrame(QAbstractItemModel* model, const KEL_LivePreviewFrame& frame);
  virtual void SetColumnWidths(QTreeView* view) = 0;
  // The columns that hold paths: elided in the middle, they share what the
  // other columns leave of the list's width.
  virtual std::vector<int> PathColumns() const = 0;
  // The size the window opens at: its columns with room for long paths,
  // fitted to the screen it opens on.
  QSize PreviewSize();
  // The run command was clicked.
  virtual void Run() = 0;
  // The run command may be used: something selected and the report not
  // aborted.
  virtual int CanRun() const = 0;
  // Lists at most `maximum` more records when the report has more.
  virtual void ShowMoreRows(uint32_t maximum) = 0;
  // The selection summary (and the run command) after a change of boxes.
  virtual void SelectionChanged() = 0;
  // Sets one listed row's record to `selected` where it has a box.
  virtual void SetRowSelected(int row, uint32_t selected) = 0;
  // Every record of the report with a box (delete actions only with
  // `deletesOnly`) set to `selected`; also those not listed yet.
  virtual void SetAll(uint32_t selected, int deletesOnly) = 0;
  // Tells the view every box may have changed.
  virtual void RefreshChecks() = 0;
  // Commands the row menu shows below the selection commands.
  virtual void AddRowCommands(QMenu* menu) { (void)menu; }
  // The run command right after a stop was asked for.
  virtual void EnableRunAfterStop() { EnableRun(); }

  // The current row when it is highlighted, else -1.
  int HighlightedCurrentRow() const;
  // The task is queued, running or paused now.
  int IsTaskActive() const;
  // The task was active at the last look of the tick.
  int WasActive() const { return m_active; }
  void EnableRun();
  void StopTimer();
  // The running scan's status in the top label: 1; none (or done): 0.
  int ShowScanStatus();
  // The totals beside the commands.
  void ShowTotals(uint32_t files, uint64_t space);

  void keyPressEvent(QKeyEvent* event) override;
  void timerEvent(QTimerEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

  KEL_Task* m_task;
  KEL_TaskManager* m_manager;
  KEL_QuorStatusLabel* m_status = nullptr;
  KEL_LivePreviewView* m_view = nullptr;
  KEL_ToolButton* m_save = nullptr;
  KEL_ToolButton* m_select = nullptr;
  KEL_ToolButton* m_options = nullptr;
  QLabel* m_statusText = nullptr;
  KEL_ToolButton* m_run = nullptr;
  KEL_ToolButton* m_stop = nullptr;
  KEL_ToolButton* m_close = nullptr;

 private:
  void SetHighlighted(uint32_t selected);

  int m_timerId = -1;
  QBoxLayout* m_layout = nullptr;
  QBoxLayout* m_buttons = nullptr;
  QFrame* m_line = nullptr;
  QMenu* m_saveMenu = nullptr;
  QMenu* m_selectMenu = nullptr;
  int m_active = 0;
  int m_minimisable;
  std::vector<int> m_leastWidths;  // by column, from SetColumnWidths
};
