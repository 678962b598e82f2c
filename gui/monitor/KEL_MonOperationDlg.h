#pragma once
// "Disk Monitor": the settings of a change monitor before it starts or
// before a monitoring command is saved. General (subfolders and the kinds
// of change reported), the shared Rules page, and Actions (what runs after
// each number of changes: e-mail, a saved user command, a command line, a
// saved report).
//
// Protocol: construct, UpdateDialog(op), exec(); only after Accepted
// UpdateOperation(op). OK asks every page's Validate in tab order and
// stays open at the first refusal. The rule list is edited in place; the
// rest reaches the operation only through UpdateOperation. GUI thread only.
#include "gui/options/KEL_FollowUpActionsTab.h"
#include "gui/options/KEL_OptionsDlg.h"
#include "gui/options/KEL_OptionsTab.h"

class KEL_AppContext;
class KEL_MonOperation;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QTreeWidget;
class QTreeWidgetItem;

// Pages by mask, added in this order.
enum : unsigned long {
  KEL_MON_TAB_GENERAL = 0x1,
  KEL_MON_TAB_RULES = 0x2,
  KEL_MON_TAB_ACTIONS = 0x4,
  KEL_MON_TAB_ALL = 0x7,
};

using KEL_MonOperationTab = KEL_OptionsTabT<KEL_MonOperation>;

// Nine check items: "Monitor All Subdirectories" (bit 0, the recursive
// flag) and the eight kinds of change with their filter bits; below them
// how many of the newest changes the window lists (0: all), with the
// memory that takes beside it.
class KEL_MonOperationTabG : public KEL_MonOperationTab {
  Q_OBJECT
 public:
  // `width` and `height` are the dialog's; the list takes what the page
  // leaves at that size.
  KEL_MonOperationTabG(QWidget* parent, KEL_AppContext& context, int width, int height);
  using KEL_MonOperationTab::FillDialog;
  using KEL_MonOperationTab::UpdateOperation;
  int FillDialog(KEL_MonOperation* operation) override;
  // With no kind of change checked: the message, 0, and Flags and Recursive
  // stay as they were. Else both written, 1.
  int UpdateOperation(KEL_MonOperation* operation) override;
  // 0 after the message when no kind of change is checked.
  int Validate() override;

  QTreeWidget* GetFlagList() const { return m_flags; }
  QSpinBox* GetListCountBox() const { return m_listCount; }
  QLabel* GetListCostLabel() const { return m_listCost; }
  // What listing `count` changes costs, as shown beside the box.
  static QString ListCostText(uint32_t count);

 public slots:
  // A double click toggles the current item when it is selected.
  void FlagClicked(QTreeWidgetItem* item, int column);

 private:
  // The checked kinds' bits, and the subfolder item's state.
  uint32_t CheckedFlags(int* recursive) const;
  void ShowListCost();

  QTreeWidget* m_flags;
  QSpinBox* m_listCount;
  QLabel* m_listCost;
};

// The follow-up actions after each number of changes, a report among them.
class KEL_MonOperationTabA : public KEL_OptionsTabT<KEL_MonOperation, KEL_FollowUpActionsTab> {
  Q_OBJECT
 public:
  KEL_MonOperationTabA(QWidget* parent, KEL_AppContext& context);
  using KEL_OptionsTabT::FillDialog;
  using KEL_OptionsTabT::UpdateOperation;
  int FillDialog(KEL_MonOperation* operation) override;
  int UpdateOperation(KEL_MonOperation* operation) override;
};

class KEL_MonOperationDlg : public KEL_OptionsDlgT<KEL_MonOperation> {
  Q_OBJECT
 public:
  // `okCaption` (UTF-8, may carry a mnemonic) and `okIcon` (a resource
  // path) come from the caller: "Start" before a monitor starts, "Save"
  // when a command is saved. OK is 60 wide for "Save", else 62.
  KEL_MonOperationDlg(QWidget* parent, KEL_AppContext& context, KEL_MonOperation* operation,
                      const char* okCaption, const char* okIcon, unsigned long tabMask);
  ~KEL_MonOperationDlg() override = default;
  // The fill walk. 1.
  int UpdateDialog(KEL_MonOperation* operation) { return FillDialog(operation); }
};
