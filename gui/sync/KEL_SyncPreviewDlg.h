#pragma once
// The window of a synchronisation preview: the actions a preview scan plans
// (copy, compress, create a folder, delete) as a growing list, the
// selection summary, and commands to select, export, look at one action,
// change the coming run's performance settings, stop the scan and
// synchronise. "Sync" accepts: the caller then carries out the selected
// actions of the previewed task. Every other way out rejects and starts
// nothing; Escape and "Hide" leave a running scan running.
//
// The list is a view over a model of the report's records (one pointer per
// row, no item object). At most 100 records are consumed per 200 ms tick,
// walking on from the last consumed record within the report's count
// (records are whole before they are counted); types 0, 5 and 7 are
// consumed without a row. Types 1, 2, 6 and 8 carry a check box that
// mirrors the record's selected flag; a change of a box by click or by
// Space goes through one handler that sets the flag and the report's
// selection counters together (type 8 counts folders, the others files and
// their size). Folder creations (3, 4) have no box and no command selects
// them. The four "All" commands walk the whole report, also the records
// not listed yet, so what "Sync" carries out is what the user chose;
// "Select Actions" and "Unselect Actions" act on the highlighted rows.
//
// "Sync" is never enabled while the scan may still run: it needs something
// selected and a report that was not aborted, and is judged only once the
// task (if any) has left the queued, running and paused states. After Stop
// it stays off until the task has ended; a stopped preview can then be
// synchronised with what it found.
//
// Caller: construct, UpdateDialog once, exec(); on Accepted process the
// previewed task's selection. GUI thread only; the scan's threads add
// records and folders meanwhile.
#include <cstdint>

#include "gui/foundation/KEL_LivePreviewDlg.h"
#include "gui/sync/KEL_SyncPreviewRows.h"

struct tagKEL_SYNC_ACTION;
class KEL_AppContext;
class KEL_SyncReport;
class KEL_Task;
class KEL_TaskManager;
class QMenu;

class KEL_SyncPreviewDlg : public KEL_LivePreviewDlg {
  Q_OBJECT

 public:
  // `task` may be null (a report only: no Stop, no Options). `standalone`
  // non-zero: a top-level window with minimise and maximise buttons, which
  // "Close" minimises while the scan runs.
  KEL_SyncPreviewDlg(QWidget* parent, KEL_AppContext& context, KEL_TaskManager* manager, KEL_Task* task,
                     KEL_SyncReport* report, int standalone);

  // Consumes at most `limit` more records. 1.
  int UpdateSyncView(uint32_t limit);
  int UpdateStatus() override;
  // The selection text of the top label; with `enableSync` also the Sync
  // button. 1.
  int UpdateSyncStatus(int enableSync);
  int ExportReport(uint32_t type, const char* caption, const char* filter) override;

  KEL_SyncPreviewModel* GetModel() const { return m_model; }
  KEL_ToolButton* GetSyncButton() const { return m_run; }
  // The title a task and report give (command name, the task type's
  // description, the report's title, "Scanning ...").
  static QString BuildTitle(const KEL_Task* task, const KEL_SyncReport* report);

 public slots:
  void Sync();
  void ActionProperties() override;
  void AdvancedOptions() override;

 protected:
  void SetColumnWidths(QTreeView* view) override;
  std::vector<int> PathColumns() const override { return {2, 4}; }
  void Run() override { Sync(); }
  // Something selected and the report not aborted.
  int CanRun() const override;
  void ShowMoreRows(uint32_t maximum) override;
  void SelectionChanged() override { UpdateSyncStatus(1); }
  void SetRowSelected(int row, uint32_t selected) override;
  void SetAll(uint32_t selected, int deletesOnly) override;
  void RefreshChecks() override;
  void AddRowCommands(QMenu* menu) override;

 private:
  KEL_SyncReport* m_report;
  KEL_AppContext& m_context;
  KEL_SyncPreviewModel* m_model;
};
