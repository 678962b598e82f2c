#pragma once
// "File Search": the options of a file search. Search (the file-name text
// and the rules), the shared Performance and Exclude pages, Advanced (result
// limit, scanning mode, report saved when the search ends) and Actions (what
// runs once the search has found more than a number of files).
//
// Protocol: construct, FillDialog(op), exec(); after Accepted the caller
// writes the pages back once more with UpdateOperation(op) (it changes
// nothing then). OK writes every page into the operation first and then
// checks it, so a refused OK leaves the operation changed and Cancel does
// not restore it; the rule list is edited in place. GUI thread only.
#include <QString>

#include <optional>

#include "gui/options/KEL_FollowUpActionsTab.h"
#include "gui/options/KEL_OptionsDlg.h"
#include "gui/options/KEL_OptionsTab.h"
#include "gui/options/KEL_ReportRow.h"

class KEL_AppContext;
class KEL_BrowseButton;
class KEL_ConfigObj;
class KEL_SearchOperation;
class KEL_SearchRuleList;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QSpinBox;

// Pages by mask; they are added in the order Search, Performance, Exclude,
// Advanced, Actions whatever the bits' values.
enum : unsigned long {
  KEL_SEARCH_TAB_ADVANCED = 0x01,
  KEL_SEARCH_TAB_PERF = 0x02,
  KEL_SEARCH_TAB_EXCLUDE = 0x04,
  KEL_SEARCH_TAB_SEARCH = 0x08,
  KEL_SEARCH_TAB_ACTIONS = 0x10,
  KEL_SEARCH_TAB_ALL = 0x1F,
};

using KEL_SearchOptionsTab = KEL_OptionsTabT<KEL_SearchOperation>;

// The file-name text and the rule list.
class KEL_SearchOptionsTabS : public KEL_SearchOptionsTab {
  Q_OBJECT
 public:
  KEL_SearchOptionsTabS(QWidget* parent, KEL_AppContext& context, KEL_SearchRuleList* rules);
  using KEL_SearchOptionsTab::FillDialog;
  using KEL_SearchOptionsTab::UpdateOperation;
  // A pattern of exactly "*" shows as an empty edit.
  int FillDialog(KEL_SearchOperation* operation) override;
  // An empty edit stores "*"; "a" to "z" are stored upper-case, every other
  // byte as typed. 1.
  int UpdateOperation(KEL_SearchOperation* operation) override;

  QLineEdit* GetPatternEdit() const { return m_pattern; }
  KEL_QuorixSearchRules* GetRuleWidget() const { return m_rules; }

 private:
  QLineEdit* m_pattern;
  KEL_QuorixSearchRules* m_rules;
};

// Result limit, scanning mode and the report saved when the search ends.
class KEL_SearchOptionsTabG : public KEL_SearchOptionsTab {
  Q_OBJECT
 public:
  KEL_SearchOptionsTabG(QWidget* parent, KEL_AppContext& context);
  using KEL_SearchOptionsTab::FillDialog;
  using KEL_SearchOptionsTab::UpdateOperation;
  int FillDialog(KEL_SearchOperation* operation) override;
  int UpdateOperation(KEL_SearchOperation* operation) override;

  QSpinBox* GetMaxResultBox() const { return m_maxResult; }
  QComboBox* GetScanningBox() const { return m_scanning; }
  QLineEdit* GetTitleEdit() const { return m_title; }
  QCheckBox* GetSaveBox() const { return m_report->GetCheckBox(); }
  QComboBox* GetReportTypeBox() const { return m_report->GetTypeBox(); }
  QLineEdit* GetReportFileEdit() const { return m_report->GetFolderEdit(); }
  KEL_BrowseButton* GetBrowseButton() const { return m_report->GetBrowseButton(); }

 public slots:
  void BrowseReportFile();
  // The type combo, the folder edit and its button while "Save" is checked
  // (every report type here goes to a file).
  void SaveReportClicked();

 private:
  QSpinBox* m_maxResult;
  QComboBox* m_scanning;
  QLineEdit* m_title;
  std::optional<KEL_ReportRow> m_report;  // made in the constructor
};

// The follow-up actions once more than a number of files were found.
class KEL_SearchOptionsTabA : public KEL_OptionsTabT<KEL_SearchOperation, KEL_FollowUpActionsTab> {
  Q_OBJECT
 public:
  KEL_SearchOptionsTabA(QWidget* parent, KEL_AppContext& context);
  using KEL_OptionsTabT::FillDialog;
  using KEL_OptionsTabT::UpdateOperation;
  int FillDialog(KEL_SearchOperation* operation) override;
  int UpdateOperation(KEL_SearchOperation* operation) override;
};

class KEL_SearchOptionsDlg : public KEL_OptionsDlgT<KEL_SearchOperation> {
  Q_OBJECT
 public:
  // `saveMode` non-zero: the dialog edits a saved command ("File Search",
  // OK "Save"); zero: it precedes a search (OK "Search"). The configuration
  // object is not used by any page here. The operation is borrowed.
  KEL_SearchOptionsDlg(QWidget* parent, KEL_AppContext& context, KEL_SearchOperation* operation,
                       unsigned long tabMask, int saveMode);
  ~KEL_SearchOptionsDlg() override = default;

  KEL_SearchOptionsTabA* GetActionsPage() const { return m_actions; }

 public slots:
  // Writes every page into the operation; then accepts when the pattern is
  // neither empty nor "*" or the operation has a rule, and the Actions page
  // (when shown) agrees. Otherwise the dialog stays open after a message.
  void Accept() override;

 private:
  KEL_SearchOperation* m_operation;  // borrowed
  KEL_SearchOptionsTabA* m_actions = nullptr;
};
