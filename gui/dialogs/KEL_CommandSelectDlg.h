#pragma once
// "User-Defined Commands": the user picks one of the saved commands of the
// user configuration and the caller receives its type and name. Disk
// monitoring commands are never offered. A search text narrows the list to
// names holding it (exact bytes, so case counts), applied only on Search or
// Return in the search box.
//
// The dialog copies what it shows out of the command list (read under the
// list's lock, which the task thread shares) and keeps no pointer into it;
// it changes nothing in the list.
//
// Protocol: construct on the stack, FillDialog, exec(); on 1 GetData with a
// 256-byte buffer. GUI thread only.
#include <QDialog>

#include <string>

#include "platform/base/KEL_Object.h"

class KEL_DialogButton;
class KEL_QuorConfigUser;
class QLineEdit;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

class KEL_CommandSelectDlg : public QDialog, public KEL_Object {
  Q_OBJECT
 public:
  KEL_CommandSelectDlg(QWidget* parent, KEL_QuorConfigUser* user);
  ~KEL_CommandSelectDlg() override = default;

  // Lists every command but the monitors, no search applied. 1.
  int FillDialog();
  // After exec() returned 1: the chosen command's type and name (its stored
  // bytes with the terminating zero). 0, writing nothing, before a choice or
  // after Cancel; 0 with an empty buffer when the name does not fit `size`.
  int GetData(unsigned long* type, char* name, int size);

  QTreeWidget* GetTree() const { return m_tree; }
  QLineEdit* GetSearchBox() const { return m_search; }
  KEL_DialogButton* GetSearchButton() const { return m_find; }
  QToolButton* GetClearButton() const { return m_clear; }
  KEL_DialogButton* GetSelectButton() const { return m_select; }
  KEL_DialogButton* GetCancelButton() const { return m_cancel; }

 public slots:
  // A double click (or Return) on a row: that command is the choice.
  void ItemClicked(QTreeWidgetItem* item, int column);
  void SearchCommand();
  void ClearSearch();
  // Select: closes with the selected row, else asks for one.
  void Accept();

 private:
  void CreateCommandList();
  void FillCommandList();
  // Records the current row as the choice; false when none is selected.
  bool TakeCurrent();

  KEL_QuorConfigUser* m_user;  // borrowed
  bool m_chosen = false;
  unsigned long m_type = 0;
  std::string m_name;
  QTreeWidget* m_tree = nullptr;
  KEL_DialogButton* m_find;
  QLineEdit* m_search;
  QToolButton* m_clear;
  KEL_DialogButton* m_select;
  KEL_DialogButton* m_cancel;
};
