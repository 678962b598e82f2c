#pragma once
// The dialogs that prepare a duplicate search: the confirmation "Find
// Duplicate Files" ("Start" or "Advanced Options ...") and the tabbed
// options over the same KEL_DupOperation (General, Rules, Performance,
// Exclude and Actions pages, chosen by a mask).
//
// Protocol of the options dialog: construct, FillDialog(operation),
// exec(), on Accepted UpdateOperation(operation). No page is validated:
// the widgets' ranges bound what can be entered. The confirmation dialog
// changes nothing itself; options confirmed through it are in the
// operation at once. The operation is borrowed. GUI thread only.
#include <QDialog>

#include "gui/foundation/KEL_ContextView.h"
#include "gui/options/KEL_OptionsDlg.h"
#include "gui/options/KEL_OptionsTab.h"
#include "platform/base/KEL_Object.h"

class KEL_AppContext;
class KEL_DupOperation;
class KEL_QuorConfig;
class KEL_QuorConfigUser;
class KEL_QuorStatusLabel;
class KEL_DialogButton;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QSpinBox;
class QTabWidget;

// Tab mask bits of the duplicate options. The pages always come in the
// order General, Rules, Performance, Exclude, Actions.
enum : unsigned long {
  KEL_DUP_TAB_GENERAL = 0x01,
  KEL_DUP_TAB_PERF = 0x02,
  KEL_DUP_TAB_EXCLUDE = 0x04,
  KEL_DUP_TAB_RULES = 0x08,
  KEL_DUP_TAB_ACTIONS = 0x10,
  KEL_DUP_TAB_ALL = 0x1F,
};

// Signature, scanning mode, the most sets kept and the file filter.
class KEL_DupOptionsTabG : public KEL_OptionsTabT<KEL_DupOperation> {
  Q_OBJECT

 public:
  KEL_DupOptionsTabG(QWidget* parent, KEL_ContextView context);
  using KEL_OptionsTabT<KEL_DupOperation>::FillDialog;
  using KEL_OptionsTabT<KEL_DupOperation>::UpdateOperation;
  int FillDialog(KEL_DupOperation* operation) override;
  // An empty filter is stored as "*", used or not.
  int UpdateOperation(KEL_DupOperation* operation) override;

  QComboBox* GetSignatureCombo() const { return m_signature; }
  QComboBox* GetScanningCombo() const { return m_scanning; }
  QSpinBox* GetMaxSets() const { return m_maxSets; }
  QCheckBox* GetUseFilter() const { return m_useFilter; }
  QLineEdit* GetFilter() const { return m_filter; }

 public slots:
  void UseFilterClicked();

 private:
  KEL_ContextView m_context;  // borrowed members
  QComboBox* m_signature;
  QComboBox* m_scanning;
  QSpinBox* m_maxSets;
  QCheckBox* m_useFilter;
  QLineEdit* m_filter;
};

// Has no meta-object of its own; its pages have theirs.
class KEL_DupOptionsDlg : public KEL_OptionsDlgT<KEL_DupOperation> {
 public:
  // `commandMode` non-zero: the editor of a saved search ("Save" button,
  // plain title).
  KEL_DupOptionsDlg(QWidget* parent, KEL_ContextView context, KEL_DupOperation* operation, unsigned long tabMask,
                    int commandMode);
  ~KEL_DupOptionsDlg() override = default;
};

class KEL_DupOperationDlg : public QDialog, public KEL_Object {
  Q_OBJECT

 public:
  KEL_DupOperationDlg(QWidget* parent, KEL_AppContext& context, KEL_DupOperation* operation);
  ~KEL_DupOperationDlg() override = default;
  // Both change nothing: the settings come only from the options. 1.
  int FillDialog() { return 1; }
  int UpdateOperation() { return 1; }

  KEL_DialogButton* GetStartButton() const { return m_start; }
  KEL_DialogButton* GetAdvancedButton() const { return m_advanced; }

 public slots:
  void AdvancedOptions();

 private:
  KEL_QuorStatusLabel* m_status;
  KEL_DialogButton* m_advanced;
  KEL_DialogButton* m_start;
  KEL_DialogButton* m_cancel;
  KEL_QuorConfig* m_config;
  KEL_QuorConfigUser* m_user;
  KEL_DupOperation* m_operation;
};
