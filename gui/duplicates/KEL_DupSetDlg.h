#pragma once
// "Duplicate Files Set": one set of a finished duplicate report, where the
// user picks which files are duplicates to process (checked), which file
// stays as the original (the lock) and what happens to the set (links,
// move to a folder, delete). Every command changes the set at once; there
// is no cancel.
//
// Protocol: construct, FillDialog(), exec(), then UpdateDupSet() whatever
// exec returned (Escape with a move and no usable destination leaves the
// set without an action). The report and the set are borrowed.
// GUI thread only.
#include <QDialog>
#include <QTreeWidget>

#include <string>

#include "platform/base/KEL_Object.h"

class KEL_AppContext;
class KEL_DupFile;
class KEL_DupReport;
class KEL_DupSet;
class KEL_QuorStatusLabel;
class KEL_DialogButton;
class KEL_BrowseButton;
class QComboBox;
class QLineEdit;
class QMenu;

class KEL_DupSetDlg : public QDialog, public KEL_Object {
  Q_OBJECT

 public:
  KEL_DupSetDlg(QWidget* parent, KEL_AppContext& context, KEL_DupReport* report, KEL_DupSet* set);
  ~KEL_DupSetDlg() override = default;

  // Fills the action choices and the file list, applies the chosen action
  // (written into the set at once) and shows the set's destination. 1.
  int FillDialog();
  // Writes the chosen action into the set. A move keeps its destination
  // only when it names an existing folder; otherwise the set is left
  // without an action (0). Any other action clears the destination. 1.
  int UpdateDupSet();

  QTreeWidget* GetFileList() const { return m_list; }
  QComboBox* GetActionCombo() const { return m_actions; }
  QLineEdit* GetActionValue() const { return m_value; }
  KEL_BrowseButton* GetBrowseButton() const { return m_browse; }
  // The context menu of the current row as it would open (the caller owns it).
  QMenu* BuildContextMenu();

  // The message of a refused selection.
  static const char* kLastFileText;

 public slots:
  void FileClicked(QTreeWidgetItem* item, int column);
  void FileSelected(QTreeWidgetItem* item, int column);
  void ActionTypeChanged(int index);
  void OpenFileWith();
  void FileProperties();
  void OpenFileLocation();
  void SelectFile();
  void UnselectFile();
  void SelectOldestDuplicates();
  void SelectNewestDuplicates();
  void SelectAllFiles();
  void UnselectAllFiles();
  void SetOriginalFile();
  void BrowseActionValue();
  void CloseDialog();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  class FileList;

  int FillActionTypes();
  int UpdateFileView();
  int ValidateActionValue();
  int CheckReportValid();
  // 1 when one more file may be selected: at least one other file of the
  // set has to stay unselected.
  int MaySelectOneMore() const;
  // Every change of a row's check box, from the mouse or the keyboard.
  void CheckChanged(QTreeWidgetItem* item, int column);
  // The current row's file when that row is also selected, else none.
  KEL_DupFile* CurrentFile(QTreeWidgetItem** item = nullptr) const;
  std::string FullName(const KEL_DupFile* file) const;
  uint32_t ChosenAction() const;

  int m_filling = 0;
  int m_rebuilding = 0;
  // The row whose box changed since the last mouse press: the click that
  // toggled the box itself must not toggle it a second time.
  QTreeWidgetItem* m_changedSincePress = nullptr;
  KEL_QuorStatusLabel* m_status;
  QTreeWidget* m_list;
  QComboBox* m_actions;
  QLineEdit* m_value;
  KEL_BrowseButton* m_browse;
  KEL_DialogButton* m_close;
  KEL_AppContext& m_context;
  KEL_DupReport* m_report;
  KEL_DupSet* m_set;
};
