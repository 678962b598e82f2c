#pragma once
// The file commands of the disk-space results window: open a file (asking
// first when it may start a program), classify, copy, move or delete the
// selected rows through the launcher (KEL_QuorixManager), and preview and
// run the report's condition actions. After a move or delete the launcher
// accepted, the rows go from the tree with every total above them
// corrected, before the files themselves are touched by the task.
//
// Every command that touches files runs the report check first (a report
// made elsewhere or on another day may not match the disks). Refusals come
// in a fixed order: the root, then no selection / no manager as the command
// needs, then the check.
//
// Lives as the window's child, wired to its toolbar and its file double
// click. GUI thread only.
#include <QObject>

#include <string>
#include <vector>

#include "gui/reports/KEL_ReportOrigin.h"

class KEL_QuorixSizeDlg;
class KEL_SizeTree;
class QMenu;

class KEL_SizeResultActions : public QObject {
  Q_OBJECT

 public:
  explicit KEL_SizeResultActions(KEL_QuorixSizeDlg* window);
  ~KEL_SizeResultActions() override = default;

  // The check before a command touches files: 1 go on, 0 stop.
  int CheckReportValid();
  // The selected rows' full paths, folders and files apart, in view order.
  // 0 after a message ("Select one or more files or directories.") or a
  // row no longer in the tree (reported).
  int InitSelection(std::vector<std::string>* dirs, std::vector<std::string>* files);
  // Removes the selected rows' items from the tree with all totals
  // corrected; a running classification is stopped first (the refill
  // classifies again). 0 when a row was not found (what went before it is
  // corrected all the same).
  int DeleteSelectedItems();
  // The file export: a reporter with the window's filter state, the export
  // limits and, when the classifier has categories, those (with their
  // selected flags) behind the progress dialog. 1 when it ran.
  int DoSaveReport(const char* path, unsigned long format, unsigned long levels, unsigned long filesPerDir,
                   int compressed);
  // The store into the report database, refused when the database lacks
  // set-up or already holds this report. 1 when it ran.
  int DoSaveToDatabase(unsigned long levels, unsigned long filesPerDir);
  // The row menu for the selected current row (the caller owns it): the
  // open commands of a folder or a file, then classify, copy, move,
  // delete and properties. None without a selected current row.
  QMenu* BuildContextMenu();

 public slots:
  void OpenFile();
  void OpenFileWith();
  void OpenFileLocation();
  void OpenDirLocation();
  void ItemProperties();
  void FileDoubleClicked(const QByteArray& name);
  void ClassifyFiles();
  void CopyFiles();
  void MoveFiles();
  void DeleteFiles();
  void PreviewActions();
  void ShowCharts();
  void SaveReport();

 protected:
  // Takes the view's right click: the row menu is the only one it has.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CopyOrMove(int move);
  // The selected current row's full path after the report check; empty
  // when there is none or the check said no.
  std::string CheckedRowPath(int wantFolder);
  // The selected current row's name and whether it is a folder; 0 when
  // there is no selected current row.
  int CurrentRow(std::string* name, int* folder) const;
  void ClearSelection();

  KEL_QuorixSizeDlg* m_window;
  KEL_ReportOriginCheck m_check;
};
