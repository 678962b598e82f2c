#pragma once
// The follow-up actions page of an engine's options: what runs once the
// run has reached a number (of changes, of results): an e-mail, a saved
// user command, a command line and, where the engine offers it, a saved
// report. The page knows no engine: the engine's page derives from it
// (through KEL_OptionsTabT<Operation, KEL_FollowUpActionsTab>) and moves the
// values between its operation and KEL_FollowUpActions. GUI thread only.
#include <QByteArray>

#include <cstdint>
#include <optional>

#include "gui/options/KEL_OptionsTab.h"
#include "gui/options/KEL_ReportRow.h"

class KEL_BrowseButton;
class QCheckBox;
class QComboBox;
class QGridLayout;
class QLineEdit;

// What the page shows and edits, as the operations store it.
struct KEL_FollowUpActions {
  bool enable = false;
  uint32_t count = 0;
  bool sendEmail = false;
  QByteArray emailAddress;
  bool runUserCommand = false;
  QByteArray userCommand;
  bool runCustomCommand = false;
  QByteArray customCommand;
  // Only on a page built with a report row.
  bool saveReport = false;
  uint32_t reportType = 0;
  QByteArray reportFolder;
};

// How one engine's page differs from another's.
struct KEL_FollowUpActionsLook {
  const char* enableText;  // the first check box, with its mnemonic
  int countMinimum;
  int countDefault;  // the count shown before a fill
  const char* countSuffix;
  bool emailFirst;  // the e-mail row right below the first, else the last
  bool reportRow;   // a report row below the commands
  bool alignTop;    // every cell kept at the top of its grid cell
  const char* emailMissing;  // the refusal of a checked e-mail without address
  int textBytes;    // stored width of the address and the command names
  int pathBytes;    // stored width of the report folder
};

class KEL_FollowUpActionsTab : public KEL_OptionsTab {
  Q_OBJECT
 public:
  KEL_FollowUpActionsTab(QWidget* parent, KEL_QuorConfigUser* user, const KEL_FollowUpActionsLook& look);

  // In order: a checked custom command without a command line, a checked
  // user command without a name, a checked e-mail without an address (all
  // three also while the actions are off), the actions on with no action
  // (the report included, where there is one) checked. Each shows its
  // message and gives 0; else 1. An empty report folder is accepted.
  int Validate() override;

  QCheckBox* GetEnableBox() const { return m_enable; }
  QSpinBox* GetCountBox() const { return m_count; }
  QCheckBox* GetEmailBox() const { return m_emailCheck; }
  QLineEdit* GetEmailEdit() const { return m_emailEdit; }
  QCheckBox* GetUserBox() const { return m_userCheck; }
  QLineEdit* GetUserEdit() const { return m_userEdit; }
  KEL_BrowseButton* GetUserButton() const { return m_userBrowse; }
  QCheckBox* GetCustomBox() const { return m_customCheck; }
  QLineEdit* GetCustomEdit() const { return m_customEdit; }
  KEL_BrowseButton* GetCustomButton() const { return m_customBrowse; }
  // Null on a page without a report row.
  QCheckBox* GetReportBox() const { return m_report ? m_report->GetCheckBox() : nullptr; }
  QComboBox* GetReportTypeBox() const { return m_report ? m_report->GetTypeBox() : nullptr; }
  QLineEdit* GetReportFileEdit() const { return m_report ? m_report->GetFolderEdit() : nullptr; }
  KEL_BrowseButton* GetReportButton() const { return m_report ? m_report->GetBrowseButton() : nullptr; }

 public slots:
  // Enables what the check boxes allow; never changes a check state.
  void CheckBoxClicked();
  void BrowseReportClicked();
  void BrowseUserCommandClicked();
  void BrowseCustomCommandClicked();

 protected:
  // A count above the box's range shows as its maximum; a report type the
  // combo does not offer shows as its first (and is written back so).
  void ShowActions(const KEL_FollowUpActions& actions);
  KEL_FollowUpActions ReadActions() const;

 private:
  void AddEmailRow(QGridLayout* grid, int row, Qt::Alignment align);

  KEL_QuorConfigUser* m_user;  // borrowed
  const int m_textBytes;
  const int m_pathBytes;
  const char* const m_emailMissing;
  QCheckBox* m_enable = nullptr;
  QSpinBox* m_count = nullptr;
  QCheckBox* m_emailCheck = nullptr;
  QLineEdit* m_emailEdit = nullptr;
  QCheckBox* m_userCheck = nullptr;
  QLineEdit* m_userEdit = nullptr;
  KEL_BrowseButton* m_userBrowse = nullptr;
  QCheckBox* m_customCheck = nullptr;
  QLineEdit* m_customEdit = nullptr;
  KEL_BrowseButton* m_customBrowse = nullptr;
  std::optional<KEL_ReportRow> m_report;  // on a page built with a report row
};
