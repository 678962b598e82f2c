#pragma once
// The editor of one condition of a disk-space analysis with its action
// ("Disk Space Analysis Action"): which folders, more / less / exactly, a
// value and a unit; then a notification, a command or a saved report with
// its value.
//
// The action is borrowed and only written by UpdateAction, which the caller
// calls after an accepted run; a cancelled editor leaves it as it was.
// Protocol: construct, FillDialog, exec(); on 1 UpdateAction. GUI thread
// only.
#include <QDialog>

#include <cstdint>
#include <string>

#include "gui/foundation/KEL_ShellWord.h"
#include "platform/base/KEL_Object.h"

class KEL_AppContext;
class KEL_BrowseButton;
class KEL_ConfigObj;
class KEL_DialogButton;
class KEL_QuorConfig;
class KEL_QuorConfigUser;
class KEL_QuorStatusLabel;
class KEL_SizeAction;
class QComboBox;
class QLineEdit;
class QSpinBox;

// Bytes of UTF-8 the condition folder may hold (a path's limit without its
// terminator); characters the action value may hold.
inline constexpr int KEL_SIZE_ACTION_DIR_BYTES = 4095;
inline constexpr int KEL_SIZE_ACTION_VALUE_CHARS = 256;

class KEL_SizeActionDlg : public QDialog, public KEL_Object {
  Q_OBJECT

 public:
  KEL_SizeActionDlg(QWidget* parent, KEL_AppContext& context, KEL_SizeAction* action);
  ~KEL_SizeActionDlg() override = default;

  // Shows the action's fields; the stored value stays although the action
  // type is set. 1.
  int FillDialog();
  // Writes every field back, also those of disabled edits. 1.
  int UpdateAction();

  KEL_QuorStatusLabel* GetStatusLabel() const { return m_status; }
  QComboBox* GetModeCombo() const { return m_condMode; }
  QLineEdit* GetDirEdit() const { return m_condDir; }
  KEL_BrowseButton* GetDirBrowse() const { return m_dirBrowse; }
  QComboBox* GetTypeCombo() const { return m_condType; }
  QSpinBox* GetValueSpin() const { return m_condValue; }
  QComboBox* GetUnitsCombo() const { return m_condUnits; }
  QComboBox* GetActionCombo() const { return m_actionType; }
  QLineEdit* GetValueEdit() const { return m_actionValue; }
  KEL_BrowseButton* GetValueBrowse() const { return m_valueBrowse; }
  KEL_DialogButton* GetOkButton() const { return m_ok; }
  KEL_DialogButton* GetCancelButton() const { return m_cancel; }

 public slots:
  // Checks the input; the first fault shows a message and keeps the editor
  // open, else the editor is accepted. Does not write the action.
  void Accept();
  void ConditionModeChanged(int index);
  void ActionTypeChanged(int index);
  void BrowseConditionDir();
  void BrowseActionValue();

 private:
  int ValidateAction();
  // The user's documents folder as the choosers' start; empty when unknown.
  QString StartFolder();
  // `chosen` normalised (`flag` 1 for a folder); empty when it cannot be.
  static QString Normalized(const QString& chosen, int flag);
  // A chooser's answer into the value edit, refused when it does not fit.
  void SetChosenValue(const QString& value);

  KEL_QuorConfigUser* m_user;
  KEL_SizeAction* m_action;
  int m_filling = 0;
  KEL_QuorStatusLabel* m_status;
  QComboBox* m_condMode;
  QLineEdit* m_condDir;
  KEL_BrowseButton* m_dirBrowse;
  QComboBox* m_condType;
  QSpinBox* m_condValue;
  QComboBox* m_condUnits;
  QComboBox* m_actionType;
  QLineEdit* m_actionValue;
  KEL_BrowseButton* m_valueBrowse;
  KEL_DialogButton* m_ok;
  KEL_DialogButton* m_cancel;
};
