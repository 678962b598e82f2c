#pragma once
// The live preview of an organiser run: the proposed actions of a preview
// scan's report as a growing list with a check box each, the selection
// summary, and commands to select, export, change the run's options, stop
// the scan and organise. "Organize" accepts (result 1); every other way out
// rejects and starts nothing.
//
// The list is a view over a model of the report's records (one pointer per
// row, no item object): at most 100 rows join per 200 ms tick, walking on
// from the last shown record within the report's count (records are whole
// before they are counted). A box changes the record's flag and the
// report's selection counters together (KEL_HsmReport::SetSelected), by
// click and by Space alike. The four "All" commands walk the whole report,
// also the records not shown yet, so what "Organize" runs is what the user
// chose; they are enabled only once the scan has ended.
//
// Caller: set up, UpdateDialog once, exec(); afterwards save the task's
// state unless it is still active. GUI thread only; the scan's threads add
// records meanwhile.
#include <QAbstractTableModel>
#include <QDialog>
#include <QIcon>
#include <QTreeView>

#include <cstdint>
#include <vector>

struct tagKEL_HSM_PREVIEW_LIST;
class KEL_ConfigObj;
class KEL_HsmOperationList;
class KEL_HsmPreviewDlg;
class KEL_HsmReport;
class KEL_QuorConfig;
class KEL_QuorConfigUser;
class KEL_QuorStatusLabel;
class KEL_Task;
class KEL_TaskManager;
class KEL_ToolButton;
class QBoxLayout;
class QFrame;
class QLabel;
class QMenu;

// The report's records as rows: column 0 the check box (the record's
// selected flag), 1 the action's icon, 2 the action, 3 the file's path.
class KEL_HsmPreviewModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  // The role that gives a row's record (a tagKEL_HSM_PREVIEW_LIST*).
  static constexpr int kRecordRole = Qt::UserRole;

  KEL_HsmPreviewModel(QObject* parent, KEL_HsmReport* report);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // Shows at most `maximum` more records. The number added.
  uint32_t AppendRows(uint32_t maximum);
  uint32_t GetShownCount() const { return static_cast<uint32_t>(m_rows.size()); }
  tagKEL_HSM_PREVIEW_LIST* GetRecord(int row) const;
  // Tells the view every box may have changed.
  void RefreshChecks();
  // The icon of an action type (unknown types: the general action icon).
  QIcon IconOf(uint32_t type) const;

 signals:
  // A box was changed by the user.
  void SelectionChanged();

 private:
  KEL_HsmReport* m_report;
  std::vector<tagKEL_HSM_PREVIEW_LIST*> m_rows;
  tagKEL_HSM_PREVIEW_LIST* m_last = nullptr;
  mutable std::vector<QIcon> m_icons;
};

// The action list: passes its context menu to the window.
class KEL_HsmPreviewView : public QTreeView {
 public:
  KEL_HsmPreviewView(QWidget* parent, KEL_HsmPreviewDlg* owner)
      : QTreeView(parent), m_owner(owner) {}

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  KEL_HsmPreviewDlg* m_owner;
};

class KEL_HsmPreviewDlg : public QDialog {
  Q_OBJECT

 public:
  KEL_HsmPreviewDlg(QWidget* parent, KEL_QuorConfig* config, KEL_QuorConfigUser* user,
                    KEL_ConfigObj* configObj, KEL_TaskManager* manager, KEL_Task* task,
                    KEL_HsmReport* report, int commandMode);
  ~KEL_HsmPreviewDlg() override;

  // The list whose first command's options "Options" edits: the one the
  // caller hands to the processing task. Without one "Options" does
  // nothing.
  void SetOperationList(KEL_HsmOperationList* list) { m_operations = list; }

  // Marks the task visible, sets the buttons, the status and starts the
  // timer. 1.
  int UpdateDialog();
  // What the 200 ms timer does (tests call it directly).
  void OnTimer();
  // Shows at most `maximum` more rows. 1.
  int UpdateHsmView(uint32_t maximum);
  // Asks before stopping a running or paused scan; stops an active one.
  // 0 when the user declined, else 1.
  int DoStopProcess(int ask);
  // 1 after the export's progress dialog ran, else 0.
  int ExportReport(uint32_t type, const char* caption, const char* filter);
  int UpdateStatus();
  int UpdateHsmStatus(int setOrganize);
  // The selection menu at the event's position when the current row is
  // highlighted: 1; else 0.
  int ContextMenuEvent(QContextMenuEvent* event);

  KEL_HsmPreviewModel* GetModel() const { return m_model; }
  QTreeView* GetView() const { return m_view; }
  KEL_QuorStatusLabel* GetStatusLabel() const { return m_status; }
  QLabel* GetStatusText() const { return m_statusText; }
  KEL_ToolButton* GetSaveButton() const { return m_save; }
  KEL_ToolButton* GetSelectButton() const { return m_select; }
  KEL_ToolButton* GetOptionsButton() const { return m_options; }
  KEL_ToolButton* GetOrganizeButton() const { return m_organize; }
  KEL_ToolButton* GetStopButton() const { return m_stop; }
  KEL_ToolButton* GetCloseButton() const { return m_close; }
  QMenu* GetSelectMenu() const { return m_selectMenu; }
  QMenu* GetSaveMenu() const { return m_saveMenu; }
  int GetTimerId() const { return m_timerId; }
  // The title a task and report give (command name, the task type's
  // description, the report's title, "Scanning ...").
  static QString BuildTitle(const KEL_Task* task, const KEL_HsmReport* report);

 public slots:
  void Organize();
  void StopProcess();
  void CloseDialog();
  void ActionDoubleClicked(const QModelIndex& index);
  void ActionProperties();
  void SelectActions();
  void UnselectActions();
  void SelectAllActions();
  void UnselectAllActions();
  void SelectAllDeleteActions();
  void UnselectAllDeleteActions();
  void AdvancedOptions();
  void ExportHtmlReport();
  void ExportCsvReport();
  void ExportTextReport();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void timerEvent(QTimerEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  int IsTaskActive() const;
  // "Organize" may run: something selected and the report not aborted.
  int CanOrganize() const;
  void StopTimer();
  // The highlighted rows' records set to `selected`.
  void SetHighlighted(uint32_t selected);
  // Every record of the report (those of `type` only when `type` is not
  // ~0) set to `selected`.
  void SetAll(uint32_t selected, uint32_t type);

  int m_timerId = -1;
  QBoxLayout* m_layout;
  QBoxLayout* m_buttons;
  KEL_Task* m_task;
  KEL_TaskManager* m_manager;
  KEL_HsmReport* m_report;
  KEL_QuorConfig* m_config;
  KEL_QuorConfigUser* m_user;
  KEL_ConfigObj* m_configObj;
  KEL_HsmOperationList* m_operations = nullptr;
  KEL_QuorStatusLabel* m_status;
  KEL_HsmPreviewModel* m_model;
  KEL_HsmPreviewView* m_view;
  QFrame* m_line;
  KEL_ToolButton* m_save;
  KEL_ToolButton* m_select;
  KEL_ToolButton* m_options;
  QLabel* m_statusText;
  KEL_ToolButton* m_organize;
  KEL_ToolButton* m_stop;
  KEL_ToolButton* m_close;
  QMenu* m_saveMenu;
  QMenu* m_selectMenu;
  int m_wasActive = 0;
  int m_commandMode;
};
