#pragma once
// The first step of a file search started from the main window: all or part
// of a file name, then either "Search" at once or "Advanced Options ..." for
// the full search options on the same operation.
//
// Calling order: construct on the launcher's stack, UpdateDialog, exec;
// only after an accepted run UpdateOperation and GetResultMode (1 search
// now, 2 advanced options). A rejected run leaves the operation as it was.
// GUI thread only.

#include <QDialog>

#include "platform/base/KEL_Object.h"

class KEL_DialogButton;
class KEL_QuorConfigUser;
class KEL_QuorStatusLabel;
class KEL_SearchOperation;
class QLabel;
class QLineEdit;

class KEL_QuorixSearchDlg : public QDialog, public KEL_Object {
  Q_OBJECT

 public:
  enum : int { kRunning = 0, kSearchNow = 1, kAdvanced = 2 };

  // Both are borrowed and must outlive the dialog.
  KEL_QuorixSearchDlg(QWidget* parent, KEL_QuorConfigUser* user, KEL_SearchOperation* operation);
  ~KEL_QuorixSearchDlg() override = default;

  // The name line shows the operation's file-name pattern. 1.
  int UpdateDialog();
  // The typed name becomes the operation's pattern: ASCII a-z upper-cased,
  // everything else kept as UTF-8, cut to the pattern's 255 bytes without
  // splitting a character. 1.
  int UpdateOperation();
  int GetResultMode() const { return m_resultMode; }
  KEL_QuorConfigUser* GetUser() const { return m_user; }

  QLineEdit* GetNameEdit() const { return m_name; }
  KEL_DialogButton* GetAdvancedButton() const { return m_advanced; }
  KEL_DialogButton* GetSearchButton() const { return m_search; }
  KEL_DialogButton* GetCancelButton() const { return m_cancel; }

 public slots:
  void StartSearch();
  void ShowAdvancedOptions();

 private:
  KEL_QuorConfigUser* m_user;
  KEL_SearchOperation* m_operation;
  int m_resultMode = kRunning;
  KEL_QuorStatusLabel* m_status = nullptr;
  QLabel* m_nameLabel = nullptr;
  QLineEdit* m_name = nullptr;
  KEL_DialogButton* m_advanced = nullptr;
  KEL_DialogButton* m_search = nullptr;
  KEL_DialogButton* m_cancel = nullptr;
};
