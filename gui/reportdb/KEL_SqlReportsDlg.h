#pragma once
// The report database browser: the index of every complete stored report
// (any type, newest first; an unfinished row is never listed), narrowed by a type filter and a text search
// over one field, with the actions on it: open a report in the results
// window of its type, import report files, export selected reports, back up
// and restore the whole database, delete reports, and the disk usage charts
// per host and per user.
//
// The connection is borrowed from the creator, connected with the user
// configuration's settings. A stopped database job cuts the connection, so
// before each use the browser connects it again with those same settings
// when it was cut; the password is never shown or logged.
//
// The index is the browser's only model; it is read from the database by
// FillDialog only: first, and again after an import, a restore and a
// delete (a failed delete keeps its report, and its row stays listed). An
// export and a backup only redraw. Every redraw drops the selection.
//
// Opening goes through one table from report type to the handler that
// loads the report and shows its window.
//
// Calling order: construct, FillDialog, exec only when it returned 1,
// destroy. GUI thread only; the database jobs run on threads of their own
// while the browser waits behind a progress dialog or polls them.

#include <QDialog>
#include <QString>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/reportdb/KEL_SqlReportList.h"

class KEL_AppContext;
class KEL_ProgressObj;
class KEL_QuorixManager;
class KEL_SqlManager;
class KEL_SqlReportInfo;
class KEL_SqlReporter;
class QMenu;
class QPushButton;
class QComboBox;
class QContextMenuEvent;
class QLineEdit;
class QTreeWidget;
class QTreeWidgetItem;

class KEL_SqlReportsDlg : public QDialog {
  Q_OBJECT

 public:
  // Report ids and type codes of the view and the type combo sit under
  // Qt::UserRole as quint64 and int; "all types" is -1.
  static constexpr int kAllTypes = -1;
  // Above this many files a load waits behind a progress dialog that closes
  // itself; at or below it the browser polls.
  static constexpr uint32_t kPollFilesLimit = 50000;

  // Builds the dialog; the database is not touched. Every pointer is
  // borrowed; `manager` may be none (QuorixManager), `standalone` is handed
  // to every results window opened here.
  KEL_SqlReportsDlg(QWidget* parent, KEL_QuorixManager* manager, KEL_AppContext& context,
                    KEL_SqlManager* sql, int standalone);
  ~KEL_SqlReportsDlg() override;

  // Loads the index (every type, complete reports only, newest first) and
  // redraws. 0
  // when it cannot be loaded (reported).
  int FillDialog();
  static const char* GetReportIcon(unsigned long type);
  int ContextMenuEvent(QContextMenuEvent* event);

  // --- for callers and tests
  QTreeWidget* GetView() const { return m_view; }
  QComboBox* GetTypeBox() const { return m_typeBox; }
  QComboBox* GetFieldBox() const { return m_fieldBox; }
  QLineEdit* GetSearchEdit() const { return m_search; }
  KEL_SqlReportList* GetIndex() { return &m_index; }
  // The button whose text without its mnemonic is `text` (none when missing).
  QPushButton* GetButton(const char* text) const;
  // Runs with each results window after its UpdateDialog, before it runs
  // modally (tests look at it and close it).
  void SetWindowHook(std::function<void(QDialog*)> hook) { m_windowHook = std::move(hook); }
  // How many loads waited behind their progress dialog.
  int GetLoadProgressShown() const { return m_loadProgressShown; }
  // The menu that ContextMenuEvent shows, built anew (tests read it).
  QMenu* BuildContextMenu();

 public slots:
  void ReportFilterChanged(int index);
  void ItemClicked(QTreeWidgetItem* item, int column);
  void OpenReport();
  void ExportReports();
  void ImportReports();
  void BackupDatabase();
  void RestoreDatabase();
  void DeleteReports();
  void SearchReports();
  void ClearSearch();
  void ViewHosts();
  void ViewUsers();

 protected:
  int AddSearchControls();
  int FillCommandTypes();
  int CreateReportView();
  int UpdateReportView();

  int LoadClsReport(KEL_SqlReportInfo* info);
  int LoadSizeReport(KEL_SqlReportInfo* info);
  int LoadDupReport(KEL_SqlReportInfo* info);
  int LoadSearchReport(KEL_SqlReportInfo* info);
  int LoadMonReport(KEL_SqlReportInfo* info);
  // Waits for a started load; 1 when it completed.
  int LoadReport(KEL_SqlReportInfo* info, KEL_ProgressObj* progress);
  // Runs a built results window modally and destroys it. 1.
  int ShowWindow(QDialog* window);

 private:
  // A report type and the handler that loads and shows its reports.
  struct Opener {
    uint32_t type;
    int (KEL_SqlReportsDlg::*load)(KEL_SqlReportInfo*);
  };
  // The opener of a type; none for a type the database does not know.
  static const Opener* FindOpener(uint32_t type);
  // The ids of the selected rows in view order; false (after the "Select
  // ..." box with `message`) when the current row is missing or not
  // selected.
  bool SelectedIds(const char* message, std::vector<uint32_t>* ids);
  // Connects the borrowed connection again when a stopped job cut it. 1
  // when it is usable.
  int EnsureConnected();
  // The start folder of the choosers: the documents folder, else "/".
  static QString StartFolder();
  // A chosen path (`directory` 1: a folder) as UTF-8, normalised; empty
  // when it cannot be.
  static std::string Normalized(const QString& path, int directory);
  // EnsureConnected, with a box that gives the connection failure when it
  // fails.
  int ConnectOrTell();
  // A maintenance run after its start returned 1: the progress dialog that
  // stays open until closed, then a stop of what may still run. With
  // `askToStop` closing it while the job runs asks first (restore).
  void RunProgress(KEL_SqlReporter* reporter, int askToStop = 0);
  // The report files of a backup folder; false after "Cannot parse the
  // backup directory - %s".
  bool ListReportFiles(const std::string& folder, std::vector<std::string>* files);
  void ShowCharts(int users);

  KEL_AppContext& m_context;
  KEL_SqlManager* m_sql;
  KEL_QuorixManager* m_manager;
  int m_standalone;
  KEL_SqlReportList m_index;
  QComboBox* m_fieldBox = nullptr;
  QLineEdit* m_search = nullptr;
  QComboBox* m_typeBox = nullptr;
  QTreeWidget* m_view = nullptr;
  std::vector<QPushButton*> m_buttons;  // the last is Close
  std::function<void(QDialog*)> m_windowHook;
  int m_loadProgressShown = 0;
};
