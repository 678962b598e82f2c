#pragma once
// The window that follows a file search while it runs and browses its
// results afterwards: a status banner, the result list (icon, name,
// directory, size, last modified) filled at most 100 rows per 100 ms tick,
// a counter line, and buttons to save the report, copy, move or delete the
// selected files, stop the search and close or hide the window.
//
// It serves a running or queued search task (task manager, task and the
// report its engine fills), a report read from a file and one read from the
// report database (no task manager, no task). It borrows every object it is
// given. Its only commands to the task go through the task manager.
//
// Calling order: construct, UpdateDialog, exec, destroy.
//
// Threads: the window lives in the GUI thread; the search's threads add to
// the report meanwhile (see KEL_SearchResultRows for how it reads).

#include <QDialog>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "gui/icons/KEL_PixmapFactory.h"
#include "gui/reports/KEL_ReportOrigin.h"

class KEL_AppContext;
class KEL_QuorixManager;
class KEL_QuorProcessManager;
class KEL_QuorStatusLabel;
class KEL_SearchReport;
class KEL_SearchResultModel;
class KEL_Task;
class KEL_TaskManager;
class KEL_ToolButton;
class QContextMenuEvent;
class QLabel;
class QTreeView;

class KEL_QuorixSearchProcDlg : public QDialog {
  Q_OBJECT

 public:
  // `report` is never none; `title` (UTF-8) empty gives "File Search".
  // `standalone`: a top-level window of its own instead of a child of
  // `parent`.
  KEL_QuorixSearchProcDlg(QWidget* parent, KEL_QuorixManager* manager, KEL_AppContext& context,
                          KEL_TaskManager* taskManager, KEL_Task* task, KEL_SearchReport* report,
                          const char* title, int standalone);
  ~KEL_QuorixSearchProcDlg() override;

  // Marks the task visible, notes whether it is active, shows the status
  // and starts the poll. No rows before the first tick. 1.
  int UpdateDialog();

  // The result list's context menu: 1 when shown (only over a current row
  // that is selected).
  int ContextMenuEvent(QContextMenuEvent* event);

  // --- for callers and tests
  QTreeView* GetResultList() const { return m_list; }
  KEL_SearchResultModel* GetModel() const { return m_model; }
  KEL_QuorStatusLabel* GetStatusLabel() const { return m_status; }
  QLabel* GetCounterLabel() const { return m_counter; }
  KEL_ToolButton* GetStopButton() const { return m_stop; }
  KEL_ToolButton* GetCloseButton() const { return m_close; }
  unsigned long GetStatusKind() const { return m_statusKind; }
  int IsActive() const { return m_active; }
  int GetPollTimerId() const { return m_timerId; }
  KEL_PixmapFactory* GetPixmapFactory() { return &m_pixmaps; }
  // The full path of a row ("/" joined; the name alone for an unknown folder).
  std::string GetFullPath(int row) const;

 public slots:
  void FileClicked(const QModelIndex& index);
  void CopyFiles();
  void MoveFiles();
  void DeleteFiles();
  void OpenFileWith();
  void OpenFileLocation();
  void FileProperties();
  void SaveReport();
  void StopSearch();
  void CloseDialog();

 protected:
  void timerEvent(QTimerEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

  void CreateFileView();
  // Lists up to `maximum` more results. 0 when one could not be read yet.
  int UpdateFileView(unsigned long maximum);
  // Columns to their contents, the name and the folder sharing what is left.
  void FitColumns();
  int UpdateStatus();
  // Stops the task (asking first while it runs). 1 stopped, 0 not.
  int DoStopProcess(int ask);

  // Hands a copy or move to the launcher (KEL_QuorixManager). 1 submitted.
  int DoCopyProcess(const char* title, const std::vector<std::string>* files, const char* destination,
                    class KEL_CopyCommandOperation* settings);
  // The full paths of the selected rows, top to bottom. 1 when any.
  int InitSelection(std::vector<std::string>* files);
  // Takes the selected rows and their results out (after a submitted move or
  // delete). 1.
  int RemoveSelectedItems();
  int DoSaveReport(const char* fileName, unsigned long format, unsigned long count, int compressed);
  int DoSaveToDatabase(unsigned long count);
  // The report check before an action on files. 1 go on, 0 stop.
  int CheckReportValid();

 private:
  // The current row when it is also selected, else -1.
  int SelectedCurrentRow() const;
  void CopyOrMove(int move);
  int TaskActive() const;

  KEL_QuorixManager* m_manager;
  KEL_AppContext& m_context;
  KEL_TaskManager* m_taskManager;
  KEL_Task* m_task;
  KEL_QuorProcessManager* m_engine;
  KEL_SearchReport* m_report;
  std::string m_title;
  int m_standalone;
  int m_timerId = 0;
  int m_active = 0;
  int m_usable = 0;
  unsigned long m_statusKind = 0;
  KEL_PixmapFactory m_pixmaps;
  KEL_ReportOriginCheck m_origin;

  KEL_QuorStatusLabel* m_status = nullptr;
  QTreeView* m_list = nullptr;
  KEL_SearchResultModel* m_model = nullptr;
  KEL_ToolButton* m_save = nullptr;
  KEL_ToolButton* m_copy = nullptr;
  KEL_ToolButton* m_move = nullptr;
  KEL_ToolButton* m_delete = nullptr;
  QLabel* m_counter = nullptr;
  KEL_ToolButton* m_stop = nullptr;
  KEL_ToolButton* m_close = nullptr;
};
