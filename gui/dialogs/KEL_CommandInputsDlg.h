#pragma once
// The first page of every command editor: the command's inputs mode and its
// two input lists (directories and files). The dialog edits copies of both
// lists and of the mode; UpdateCommand writes them back, so a caller that
// does not call it (Cancel) leaves the command as it was.
//
// KEL_CommandInputDlg adds or edits one directory or one file.
//
// Protocol: construct on the stack, FillDialog, exec(); on 1 UpdateCommand.
// GUI thread only.
#include <QDialog>

#include "gui/foundation/KEL_ContextView.h"
#include "platform/base/KEL_Object.h"
#include "platform/config/KEL_ConfigObj.h"

class KEL_Command;
class KEL_DialogButton;
class KEL_QuorStatusLabel;
class QComboBox;
class QLabel;
class QLineEdit;
class QTreeWidget;
class QTreeWidgetItem;
class QVBoxLayout;

// Paths travel in buffers of this size; a longer normalised path is refused.
inline constexpr int KEL_INPUT_PATH_MAX = 4096;

class KEL_CommandInputDlg : public QDialog, public KEL_Object {
  Q_OBJECT
 public:
  // Modes: 0 add directory, 1 add file, 2 edit directory, 3 edit file.
  KEL_CommandInputDlg(QWidget* parent, int mode, int browseAllowed);
  ~KEL_CommandInputDlg() override = default;

  // Shows `path` (UTF-8) in the path box.
  void SetData(const char* path);
  // The path box normalised into `buffer`. 0 with an empty buffer when the
  // normalised path does not fit.
  int GetData(char* buffer, int size) const;
  // -1 before a close, 0 closed with a typed path, 1 closed because the user
  // asked for the file chooser.
  int GetResultKind() const { return m_resultKind; }

  QLineEdit* GetPathBox() const { return m_path; }
  KEL_DialogButton* GetBrowseButton() const { return m_browse; }
  KEL_DialogButton* GetOkButton() const { return m_ok; }
  KEL_DialogButton* GetCancelButton() const { return m_cancel; }

 public slots:
  void Accept();
  void BrowseInput();

 private:
  QVBoxLayout* m_layout;
  QLabel* m_label;
  QLineEdit* m_path;
  KEL_DialogButton* m_browse = nullptr;
  int m_isDirectory;
  int m_resultKind = -1;
  KEL_DialogButton* m_ok;
  KEL_DialogButton* m_cancel;
};

class KEL_CommandInputsDlg : public QDialog, public KEL_Object {
  Q_OBJECT
 public:
  // `acceptText` (UTF-8, may carry a mnemonic) and `acceptIcon` (a resource
  // path) make the accept button. Of the context only the product
  // configuration is read, for the kind of installation: a server or client
  // installation offers mode 0 alone.
  KEL_CommandInputsDlg(QWidget* parent, KEL_ContextView context, KEL_Command* command,
                       const char* acceptText, const char* acceptIcon, int browseAllowed,
                       int filesAllowed);
  ~KEL_CommandInputsDlg() override = default;

  // Copies the command's lists and mode into the dialog. 1.
  int FillDialog();
  // Writes the copies and the mode back into the command. 1.
  int UpdateCommand();
  // Rebuilds the list from the copies: directories, then files. 1.
  int UpdateInputView();

  QTreeWidget* GetTree() const { return m_tree; }
  QComboBox* GetModeCombo() const { return m_mode; }
  KEL_QuorStatusLabel* GetStatusLabel() const { return m_status; }
  KEL_DialogButton* GetAddDirButton() const { return m_addDir; }
  KEL_DialogButton* GetAddFilesButton() const { return m_addFiles; }
  KEL_DialogButton* GetDeleteButton() const { return m_delete; }
  KEL_DialogButton* GetAcceptButton() const { return m_accept; }
  KEL_DialogButton* GetCancelButton() const { return m_cancel; }

 public slots:
  void InputClicked(QTreeWidgetItem* item, int column);
  void AddInputDirectory();
  void AddInputFiles();
  void DeleteInput();
  void InputsModeChanged(int mode);
  void Accept();

 private:
  // The mode shown for a stored one; a mode the combo does not offer shows 0.
  int ShownMode(uint32_t stored) const;

  KEL_Command* m_command;  // borrowed
  KEL_ConfigObj m_dirs{"InputFiles"};
  KEL_ConfigObj m_files{"InputFiles"};
  QVBoxLayout* m_layout;
  KEL_QuorStatusLabel* m_status;
  QTreeWidget* m_tree;
  KEL_DialogButton* m_addDir;
  KEL_DialogButton* m_addFiles = nullptr;
  KEL_DialogButton* m_delete;
  QComboBox* m_mode;
  int m_browseAllowed;
  KEL_DialogButton* m_accept;
  KEL_DialogButton* m_cancel;
};
