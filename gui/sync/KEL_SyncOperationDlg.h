#pragma once
// "Synchronize Files and Directories": the two folders of a synchronisation
// and how to run it, written into a KEL_SyncOperation.
//  - Run mode (saveMode 0): "Preview" (process mode 0, a preview scan) or
//    "Sync" (process mode 2, carried out at once) accept after the checks.
//  - Save mode: a combo chooses the run mode of a saved command and "Save"
//    accepts after the checks; the caller's UpdateOperation takes the
//    combo's mode.
// "Advanced Options ..." edits the rest of the operation (every page) at
// once when accepted.
//
// Checks, in order, each with a warning box titled "Message": both fields
// filled, not the same folder (normalised names compared byte for byte, or
// the same device and inode, so a link to the source is the source), the
// source exists, and neither folder lies inside the other (a mirror into a
// folder below its source would copy into itself; one whose destination
// holds the source would delete it). The destination need not exist;
// names that differ only in letter case are different folders.
//
// Caller: construct, FillDialog for an existing command, exec(), and on
// Accepted UpdateOperation. GUI thread only; the operation is borrowed.
#include <QDialog>

#include <string>

class KEL_AppContext;
class KEL_QuorStatusLabel;
class KEL_SyncOperation;
class QComboBox;
class QLineEdit;
class QPushButton;

class KEL_SyncOperationDlg : public QDialog {
  Q_OBJECT

 public:
  KEL_SyncOperationDlg(QWidget* parent, KEL_AppContext& context, KEL_SyncOperation* operation,
                       const char* sourcePath, int saveMode);
  ~KEL_SyncOperationDlg() override = default;

  // Shows the operation: its folders and (save mode) its run mode. 1.
  int FillDialog();
  // Writes the normalised folders and (save mode) the combo's run mode. 1.
  int UpdateOperation();

  QLineEdit* GetSourceEdit() const { return m_source; }
  QLineEdit* GetDestEdit() const { return m_dest; }
  QComboBox* GetModeCombo() const { return m_mode; }
  QPushButton* GetPreviewButton() const { return m_preview; }
  QPushButton* GetMainButton() const { return m_main; }
  QPushButton* GetCancelButton() const { return m_cancel; }
  QPushButton* GetOptionsButton() const { return m_options; }
  KEL_QuorStatusLabel* GetStatusLabel() const { return m_status; }

 public slots:
  void Sync();
  void Preview();
  void BrowseSourceDirectory();
  void BrowseDestDirectory();
  void AdvancedOptions();

 protected:
  // 1 when the fields pass every check; else the first failure is shown
  // and 0.
  int ValidateSyncOperation();

 private:
  void Browse(QLineEdit* edit, const char* caption);
  // The keyboard focus in the first field still empty (else the source).
  void FocusFirstField();

  KEL_AppContext& m_context;
  KEL_SyncOperation* m_operation;
  KEL_QuorStatusLabel* m_status;
  QLineEdit* m_source;
  QLineEdit* m_dest;
  QComboBox* m_mode = nullptr;
  QPushButton* m_options;
  QPushButton* m_preview = nullptr;
  QPushButton* m_main;
  QPushButton* m_cancel;
};
