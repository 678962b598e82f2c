#pragma once
// "Disk Space Analysis - Advanced Options": the settings of a disk-space
// analysis. General (scanning mode, report title and depth, the report
// saved when the run ends, the file filter), the shared Rules, Performance
// and Exclude pages, and Actions (conditions with what runs when one holds,
// and whether matches are previewed first or executed).
//
// Protocol: construct, FillDialog(op), exec(); only after Accepted
// UpdateOperation(op). OK checks nothing. The rule list and the action list
// are edited in place and stay changed after Cancel; everything else (the
// actions mode too), the reporting depth chosen under "Advanced Reporting
// Options" included, reaches the operation only through UpdateOperation.
//
// KEL_SizeOperationDlg, "Analyze Disk Space Utilization", is the short
// confirmation before an analysis starts: "Start", or "Advanced Options ..."
// to edit every setting first. GUI thread only.
#include <QDialog>

#include "gui/options/KEL_OptionsDlg.h"
#include "gui/options/KEL_OptionsTab.h"
#include "gui/options/KEL_ReportGeneralPage.h"
#include "gui/options/KEL_ReportSaveControls.h"
#include "platform/base/KEL_Object.h"

class KEL_AppContext;
class KEL_ConfigObj;
class KEL_DialogButton;
class KEL_QuorStatusLabel;
class KEL_SizeAction;
class KEL_SizeOperation;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

// Pages by mask, added in the order General, Rules, Performance, Exclude,
// Actions.
enum : unsigned long {
  KEL_SIZE_TAB_GENERAL = 0x01,
  KEL_SIZE_TAB_PERF = 0x02,
  KEL_SIZE_TAB_EXCLUDE = 0x04,
  KEL_SIZE_TAB_RULES = 0x08,
  KEL_SIZE_TAB_ACTIONS = 0x10,
  KEL_SIZE_TAB_ALL = 0x1F,
};

using KEL_SizeOptionsTab = KEL_OptionsTabT<KEL_SizeOperation>;

class KEL_SizeOptionsTabG : public KEL_SizeOptionsTab, public KEL_ReportGeneralPage {
  Q_OBJECT
 public:
  KEL_SizeOptionsTabG(QWidget* parent, KEL_AppContext& context);
  using KEL_SizeOptionsTab::FillDialog;
  using KEL_SizeOptionsTab::UpdateOperation;
  int FillDialog(KEL_SizeOperation* operation) override;
  // An empty filter is stored as "*"; texts are stored as typed. 1.
  int UpdateOperation(KEL_SizeOperation* operation) override;

  unsigned long GetExportLevels() const { return m_exportLevels; }
  unsigned long GetItemsPerLevel() const { return m_itemsPerLevel; }

 public slots:
  void BrowseReportFile();
  void SaveReportClicked();
  void UseFilterClicked();
  // The reporting depth for this page only; the operation gets it with
  // UpdateOperation.
  void ReportOptions();
  void ReportTypeChanged(int index);

 private:
  unsigned long m_exportLevels = 1000000;
  unsigned long m_itemsPerLevel = 1000000;
};

// The conditions with their actions, edited in place on the operation's
// action list, and the actions mode (0 preview, 1 execute).
class KEL_SizeOptionsTabA : public KEL_SizeOptionsTab {
  Q_OBJECT
 public:
  KEL_SizeOptionsTabA(QWidget* parent, KEL_AppContext& context);
  using KEL_SizeOptionsTab::FillDialog;
  using KEL_SizeOptionsTab::UpdateOperation;
  // Keeps `operation` for the buttons, shows its mode and rows. 1.
  int FillDialog(KEL_SizeOperation* operation) override;
  // Writes only the mode: the actions were changed in place. 1.
  int UpdateOperation(KEL_SizeOperation* operation) override;
  // Rebuilds every row from the kept operation (the selection is lost).
  void FillActionList();

  QTreeWidget* GetActionList() const { return m_list; }
  QComboBox* GetModeBox() const { return m_mode; }
  KEL_DialogButton* GetAddButton() const { return m_add; }
  KEL_DialogButton* GetEditButton() const { return m_edit; }
  KEL_DialogButton* GetDeleteButton() const { return m_delete; }

 public slots:
  void ActionClicked(QTreeWidgetItem* item, int column);
  // A new action through the editor; a cancelled editor deletes it again
  // (its id stays used).
  void AddAction();
  // The selected row's action through the editor; nothing without one.
  void EditAction();
  // The selected row's action, without a question; nothing without one.
  void DeleteAction();

 private:
  // The current row's action when that row is selected, else none.
  KEL_SizeAction* SelectedAction() const;

  KEL_AppContext& m_context;                 // borrowed
  KEL_SizeOperation* m_operation = nullptr;  // the one filled, borrowed
  QTreeWidget* m_list;
  KEL_DialogButton* m_add;
  KEL_DialogButton* m_edit;
  KEL_DialogButton* m_delete;
  QComboBox* m_mode;
};

class KEL_SizeOptionsDlg : public KEL_OptionsDlgT<KEL_SizeOperation> {
 public:
  // `saveMode` non-zero: OK reads "Save" with its icon, else "OK". The last
  // int is not used (callers pass 0). The configuration object goes to the
  // action editor.
  KEL_SizeOptionsDlg(QWidget* parent, KEL_AppContext& context, KEL_SizeOperation* operation,
                     unsigned long tabMask, int saveMode, int unused);
  ~KEL_SizeOptionsDlg() override = default;
};

class KEL_SizeOperationDlg : public QDialog, public KEL_Object {
  Q_OBJECT
 public:
  // Everything is borrowed; the options dialog edits `operation` in place.
  KEL_SizeOperationDlg(QWidget* parent, KEL_AppContext& context, KEL_SizeOperation* operation);
  ~KEL_SizeOperationDlg() override = default;
  // Nothing to show or write: the dialog has no fields. 1.
  int FillDialog() { return 1; }
  int UpdateOperation() { return 1; }

  KEL_DialogButton* GetOptionsButton() const { return m_advanced; }
  KEL_DialogButton* GetStartButton() const { return m_start; }
  KEL_DialogButton* GetCancelButton() const { return m_cancel; }

 public slots:
  // The options dialog with every page; its changes are written into the
  // operation when it is confirmed, whatever this dialog ends with.
  void AdvancedOptions();

 private:
  KEL_AppContext& m_context;
  KEL_SizeOperation* m_operation;
  KEL_QuorStatusLabel* m_status;
  KEL_DialogButton* m_advanced;
  KEL_DialogButton* m_start;
  KEL_DialogButton* m_cancel;
};
