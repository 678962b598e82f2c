#pragma once
// "File System Classification - Advanced Options": the pages that edit a
// classification operation. General (scanning mode, report saved when the
// run ends, file mask), the shared Rules, Performance and Exclude pages, and
// Actions (what is done with the classified files: show them only, build
// link, copy or move hierarchies per class, or run a command).
//
// Protocol: construct, FillDialog(op), exec(); only after Accepted
// UpdateOperation(op). Cancel leaves every field as it was except the rule
// list, which the Rules page edits in place. No page validates: the run
// checks its destination when it starts. GUI thread only.
#include <QDialog>
#include <QString>

#include <cstdint>

#include "gui/options/KEL_OptionsDlg.h"
#include "gui/options/KEL_OptionsTab.h"
#include "gui/options/KEL_ReportGeneralPage.h"
#include "gui/options/KEL_ReportSaveControls.h"

class KEL_AppContext;
class KEL_BrowseButton;
class KEL_ClsOperation;
class KEL_DialogButton;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QTabWidget;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

// Pages by mask, added in the order General, Rules, Performance, Exclude,
// Actions.
enum : unsigned long {
  KEL_CLS_TAB_GENERAL = 0x01,
  KEL_CLS_TAB_PERF = 0x02,
  KEL_CLS_TAB_EXCLUDE = 0x04,
  KEL_CLS_TAB_RULES = 0x08,
  KEL_CLS_TAB_ACTIONS = 0x10,
  KEL_CLS_TAB_ALL = 0x1F,
};

// What a run does with the files: mode (combo index), destination folder or
// command, and the copy flags (metadata bits and verify after copy).
class KEL_ClsOptionsTabA : public KEL_OptionsTabT<KEL_ClsOperation> {
  Q_OBJECT
 public:
  KEL_ClsOptionsTabA(QWidget* parent, KEL_AppContext& context);
  using KEL_OptionsTabT<KEL_ClsOperation>::FillDialog;
  using KEL_OptionsTabT<KEL_ClsOperation>::UpdateOperation;
  int FillDialog(KEL_ClsOperation* operation) override;
  // Writes the shown metadata bits over the operation's (bits the page does
  // not show stay), DoVerify 128 or 0, the mode and the value. 1.
  int UpdateOperation(KEL_ClsOperation* operation) override;

  QComboBox* GetModeBox() const { return m_mode; }
  QLineEdit* GetValueEdit() const { return m_value; }
  // None in client and server installations.
  KEL_BrowseButton* GetBrowseButton() const { return m_browse; }
  QTreeWidget* GetFlagList() const { return m_flags; }

 public slots:
  void ProcessModeChanged(int index);
  void BrowseActionValue();
  void FlagClicked(QTreeWidgetItem* item, int column);

 private:
  QComboBox* m_mode;
  QLineEdit* m_value;
  KEL_BrowseButton* m_browse = nullptr;
  QTreeWidget* m_flags;
  KEL_QuorConfig* m_config;      // borrowed
};

// Scanning mode, report title and limits, the report saved when the run
// ends, and the file mask.
class KEL_ClsOptionsTabG : public KEL_OptionsTabT<KEL_ClsOperation>, public KEL_ReportGeneralPage {
  Q_OBJECT
 public:
  KEL_ClsOptionsTabG(QWidget* parent, KEL_AppContext& context);
  using KEL_OptionsTabT<KEL_ClsOperation>::FillDialog;
  using KEL_OptionsTabT<KEL_ClsOperation>::UpdateOperation;
  int FillDialog(KEL_ClsOperation* operation) override;
  // An empty mask is written as "*". 1.
  int UpdateOperation(KEL_ClsOperation* operation) override;

  unsigned long GetExportLevels() const { return m_exportLevels; }
  unsigned long GetItemsPerLevel() const { return m_itemsPerLevel; }

 public slots:
  void BrowseReportFile();
  void SaveReportClicked();
  void UseFilterClicked();
  void ReportOptions();
  void ReportTypeChanged(int index);

 private:
  KEL_QuorConfig* m_config;    // borrowed
  unsigned long m_exportLevels = 1000000;
  unsigned long m_itemsPerLevel = 1000000;
};

// The dialog: the pages chosen by the mask, filled and written in list
// order; no page is validated.
class KEL_ClsOptionsDlg : public KEL_OptionsDlgT<KEL_ClsOperation> {
 public:
  // `commandMode` non-zero: the dialog edits a saved command ("Save").
  KEL_ClsOptionsDlg(QWidget* parent, KEL_AppContext& context, KEL_ClsOperation* operation,
                    unsigned long tabMask, int commandMode);
  ~KEL_ClsOptionsDlg() override = default;
};
