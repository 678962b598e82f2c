#pragma once
// "Synchronization Action Properties": one planned action of a preview, what
// it will do, and for its source and destination side the path and the
// last-modified time (local, day first) of what is on disk now, or "Does not
// exist". It changes nothing; Close accepts.
//
// File actions (1, 2, 6) look up the file under its plain name (a
// compressed copy's ".gz" target shows as not existing); folder actions
// (3, 4, 8) show the folder without checking that it exists. Types without
// a row in the preview give an empty list under "Invalid Action Type" or
// their description. Entries are read without following a final link.
//
// GUI thread only; the report and the record are borrowed.
#include <QDialog>

#include <string>

struct tagKEL_SYNC_ACTION;
class KEL_QuorStatusLabel;
class KEL_SyncReport;
class QPushButton;
class QTreeWidget;

class KEL_SyncPropDlg : public QDialog {
  Q_OBJECT

 public:
  KEL_SyncPropDlg(QWidget* parent, KEL_SyncReport* report, tagKEL_SYNC_ACTION* action);
  ~KEL_SyncPropDlg() override = default;

  QTreeWidget* GetList() const { return m_list; }
  KEL_QuorStatusLabel* GetStatusLabel() const { return m_status; }
  QPushButton* GetCloseButton() const { return m_close; }

  // The last-modified time of `path` as "dd/mm/yyyy hh:mm:ss", or an empty
  // text when it cannot be read.
  static std::string FormatModified(const std::string& path);

 private:
  void AddRow(const char* side, const std::string& path, int checkExists);
  void AddMissing(const char* side);

  KEL_QuorStatusLabel* m_status;
  QTreeWidget* m_list;
  QPushButton* m_close;
};
