#pragma once
// Edits one organiser command: its action (eight types), the action's
// value (a destination folder or a command line), its process options and
// the rules that select the files.
//
// Protocol: construct, FillDialog, exec(); on Accepted UpdateOperation
// writes the action type and value back. The rules (through the embedded
// rule-list widget) and the process options (when their dialog is
// accepted) change in place at once, so they stay also when this dialog is
// then cancelled. GUI thread only.
#include <QDialog>

#include <string>

#include "platform/base/KEL_Object.h"

class KEL_AppContext;
class KEL_HsmOperation;
class KEL_QuorConfig;
class KEL_QuorConfigUser;
class KEL_QuorStatusLabel;
class KEL_QuorixSearchRules;
class KEL_DialogButton;
class QComboBox;
class QLineEdit;
class QVBoxLayout;

class KEL_HsmOperationDlg : public QDialog, public KEL_Object {
  Q_OBJECT

 public:
  KEL_HsmOperationDlg(QWidget* parent, KEL_AppContext& context, KEL_HsmOperation* operation);
  ~KEL_HsmOperationDlg() override = default;

  // Shows the command (title and banner by its name, rules, action). 1.
  int FillDialog();
  // The And / Or choice, the action type and the value into the command.
  // 1; 0 when the value does not fit (the action stays as it was).
  int UpdateOperation();

  // The tab mask of the options dialog for an action type: 13 (General,
  // Performance, Error Handling) for folder types, else 12.
  static unsigned long OptionsTabMask(int actionType);
  // A chosen program path as one word of a command line (quoted when it
  // holds blanks or quotes).
  static std::string QuoteProgram(const std::string& path);

  QComboBox* GetActionBox() const { return m_action; }
  QLineEdit* GetValueEdit() const { return m_value; }
  KEL_DialogButton* GetBrowseButton() const { return m_browse; }
  KEL_DialogButton* GetOptionsButton() const { return m_options; }
  KEL_QuorixSearchRules* GetRuleWidget() const { return m_rules; }
  KEL_QuorStatusLabel* GetStatusLabel() const { return m_status; }
  KEL_DialogButton* GetSaveButton() const { return m_save; }
  KEL_DialogButton* GetCancelButton() const { return m_cancel; }

 public slots:
  void Accept();
  void SaveOperation();
  void ActionTypeChanged(int index);
  void BrowseActionValue();
  void EditActionOptions();

 private:
  // The checks of Accept in their order; 0 after a message.
  int Check();

  KEL_AppContext& m_context;
  KEL_HsmOperation* m_operation;
  KEL_QuorStatusLabel* m_status;
  QVBoxLayout* m_layout;
  QComboBox* m_action;
  QLineEdit* m_value;
  KEL_DialogButton* m_browse;
  KEL_DialogButton* m_options;
  KEL_QuorixSearchRules* m_rules;
  KEL_DialogButton* m_save;
  KEL_DialogButton* m_cancel;
};
