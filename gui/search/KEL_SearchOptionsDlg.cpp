/*
 * Moves the settings of a file search between a KEL_SearchOperation and the pages of a tabbed
 * dialog. Each page's FillDialog reads the operation into widgets and its UpdateOperation writes
 * them back; the pages share no state except that operation. The dialog adds the pages chosen by a
 * mask, and its Accept writes them all back before it judges the result. The checks therefore look
 * at what the operation holds, not at the widgets.
 */
#include "gui/search/KEL_SearchOptionsDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "core/search/KEL_SearchOperation.h"
#include "gui/editors/KEL_QuorixSearchRules.h"
#include "gui/foundation/KEL_AppContext.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "gui/foundation/KEL_GuiPrompt.h"

namespace {

// Character limits of the edits; the byte limits are the operation's
// stored widths, so nothing typed is cut when the operation keeps it.
constexpr int kPatternChars = 256;
constexpr int kTitleChars = 128;
constexpr int kTextBytes = static_cast<int>(KEL_SEARCH_TEXT_MAX);
constexpr int kPathBytes = static_cast<int>(KEL_SEARCH_PATH_MAX);

// Sets a combo to a stored index; one outside its items shows the first
// item (and is written back as shown).
void SetComboIndex(QComboBox* combo, uint32_t value) {
  // The comparison is unsigned, so a huge stored value cannot turn into a negative index, which
  // would leave the combo with no selection.
  combo->setCurrentIndex(value < static_cast<uint32_t>(combo->count()) ? static_cast<int>(value) : 0);
}

// A spin box shows a stored count within its range (clamped).
void SetSpinValue(QSpinBox* spin, uint32_t value) {
  // The minimum is taken before the cast: a stored 3000000000 shows as 2147483647 in the result
  // limit instead of going negative. The spin box itself raises values that are too low, so 0
  // shows as 1 there.
  spin->setValue(static_cast<int>(std::min<uint32_t>(value, static_cast<uint32_t>(spin->maximum()))));
}

// Returns a temporary. Its constData() stays valid to the end of the full expression, long enough
// for a setter call but not for a pointer kept afterwards.
QByteArray Utf8(const QLineEdit* edit) { return edit->text().toUtf8(); }

}  // namespace

// --- search page -------------------------------------------------------------

KEL_SearchOptionsTabS::KEL_SearchOptionsTabS(QWidget* parent, KEL_AppContext& context,
                                             KEL_SearchRuleList* rules)
    : KEL_SearchOptionsTab(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setSpacing(10);
  auto* row = new QHBoxLayout;
  m_pattern = new QLineEdit(this);
  m_pattern->setMinimumHeight(24);
  // Two limits apply because the text is stored as UTF-8, where one character can take several
  // bytes.
  KEL_LimitOptionEdit(m_pattern, kPatternChars, kTextBytes);
  auto* label = new QLabel("All or part of the file &name:", this);
  label->setMinimumHeight(24);
  label->setBuddy(m_pattern);
  row->addWidget(label);
  row->addWidget(m_pattern, 1);
  layout->addLayout(row);
  m_rules = new KEL_QuorixSearchRules(this, context, rules, 0,
                                      "Search Files Matching Criteria", 0);
  layout->addWidget(m_rules, 1);
  m_pattern->setFocus();
}

int KEL_SearchOptionsTabS::FillDialog(KEL_SearchOperation* operation) {
  const char* pattern = operation->GetFileNamePattern();
  // "*" stands for "no name given" in the operation, so the user sees an empty edit rather than a
  // wildcard. UpdateOperation turns empty back into "*".
  KEL_ShowOptionText(m_pattern, strcmp(pattern, "*") == 0 ? "" : pattern, kPatternChars, kTextBytes);
  m_rules->UpdateWidget();
  return 1;
}

int KEL_SearchOptionsTabS::UpdateOperation(KEL_SearchOperation* operation) {
  // Kept in a local so that the bytes outlive the setter call that takes their pointer.
  const QByteArray pattern = Utf8(m_pattern);
  // The operation keeps the pattern with "a" to "z" upper-cased.
  operation->SetFileNamePattern(pattern.isEmpty() ? "*" : pattern.constData());
  // Pending edits in the rule widget have to reach the rule list here, because Accept counts the
  // operation's rules right after the pages are written.
  m_rules->UpdateRuleList();
  return 1;
}

// --- advanced page -----------------------------------------------------------

KEL_SearchOptionsTabG::KEL_SearchOptionsTabG(QWidget* parent, KEL_AppContext&)
    : KEL_SearchOptionsTab(parent) {
  auto* grid = new QGridLayout(this);
  // The buddy gives the label's "&" shortcut a field to jump to, so the field must exist before
  // its label is made.
  auto label = [this](const char* text, QWidget* buddy) {
    auto* l = new QLabel(text, this);
    l->setMinimumHeight(24);
    l->setBuddy(buddy);
    return l;
  };
  m_maxResult = new QSpinBox(this);
  // The upper end is the largest int, the most a QSpinBox can hold; the lower end rules out a
  // limit of zero results.
  m_maxResult->setRange(1, 2147483647);
  m_scanning = new QComboBox(this);
  m_scanning->addItems({"Sequential", "Parallel"});
  m_title = new QLineEdit(this);
  KEL_LimitOptionEdit(m_title, kTitleChars, kPathBytes);
  // The row needs this page as its parent, so it is built here rather than in the initializer
  // list. The header's accessors dereference it without a check, so nothing may call them earlier.
  m_report.emplace(this, KEL_ReportRowLook{"Sa&ve",
                                           {"HTML Report", "Text Report", "CSV Report", "Quorix Report"},
                                           kPathBytes});
  for (QWidget* widget : std::initializer_list<QWidget*>{m_maxResult, m_scanning, m_title})
    widget->setMinimumHeight(24);
  grid->addWidget(label("&Max Search Results:", m_maxResult), 0, 0, 1, 2);
  grid->addWidget(m_maxResult, 0, 2, 1, 2);
  grid->addWidget(label("File Sca&nning Mode:", m_scanning), 1, 0, 1, 2);
  grid->addWidget(m_scanning, 1, 2, 1, 2);
  grid->addWidget(label("Report &Title:", m_title), 2, 0, 1, 2);
  grid->addWidget(m_title, 2, 2, 1, 2);
  m_report->Place(grid, 3, 0, 1, Qt::Alignment());
  grid->setColumnStretch(2, 1);
  grid->setRowStretch(4, 1);
  // `clicked` fires when the user clicks, not when code calls setChecked, so the constructor and
  // FillDialog call SaveReportClicked themselves.
  connect(m_report->GetCheckBox(), &QCheckBox::clicked, this, &KEL_SearchOptionsTabG::SaveReportClicked);
  connect(m_report->GetBrowseButton(), &QPushButton::clicked, this,
          &KEL_SearchOptionsTabG::BrowseReportFile);
  SaveReportClicked();
}

int KEL_SearchOptionsTabG::FillDialog(KEL_SearchOperation* operation) {
  SetComboIndex(m_scanning, operation->GetScanningMode());
  SetSpinValue(m_maxResult, operation->GetMaxResult());
  KEL_ShowOptionText(m_title, operation->GetReportTitle(), kTitleChars, kPathBytes);
  m_report->Show(operation->GetSaveReport() != 0, operation->GetReportType(), operation->GetReportFile());
  // Must follow Show, so that the parts are enabled according to the check state just loaded.
  SaveReportClicked();
  return 1;
}

// Report type and file are stored even when saving is off, so the choice is still there when the
// user switches it on again.
int KEL_SearchOptionsTabG::UpdateOperation(KEL_SearchOperation* operation) {
  operation->SetScanningMode(static_cast<uint32_t>(m_scanning->currentIndex()));
  operation->SetMaxResult(static_cast<uint32_t>(m_maxResult->value()));
  operation->SetReportTitle(Utf8(m_title).constData());
  operation->SetSaveReport(m_report->IsChecked() ? 1 : 0);
  operation->SetReportType(m_report->GetType());
  operation->SetReportFile(m_report->GetFolder().constData());
  return 1;
}

void KEL_SearchOptionsTabG::SaveReportClicked() { m_report->EnableParts(true); }

void KEL_SearchOptionsTabG::BrowseReportFile() { m_report->BrowseFolder(); }

// --- actions page ------------------------------------------------------------

namespace {

// With a minimum of 0 the condition can read "more than 0 results", which a single hit meets.
constexpr KEL_FollowUpActionsLook kActionsLook = {
    .enableText = "&Execute Selected Actions If There Are More Than",
    .countMinimum = 0,
    .countDefault = 0,
    .countSuffix = " Results",
    .emailFirst = false,
    .reportRow = false,
    .alignTop = false,
    .emailMissing = "Notification E-Mail address is missing.",
    .textBytes = kTextBytes,
    .pathBytes = kPathBytes,
};

}  // namespace

KEL_SearchOptionsTabA::KEL_SearchOptionsTabA(QWidget* parent, KEL_AppContext& context)
    : KEL_OptionsTabT(parent, context.GetConfigUser(), kActionsLook) {}

// Collects the operation's values into one KEL_FollowUpActions, the form the shared actions page
// displays. Any non-zero flag counts as on.
int KEL_SearchOptionsTabA::FillDialog(KEL_SearchOperation* operation) {
  KEL_FollowUpActions actions;
  actions.enable = operation->GetEnableActions() != 0;
  actions.count = operation->GetActionResultCount();
  actions.runUserCommand = operation->GetExecuteUserCommand() != 0;
  actions.runCustomCommand = operation->GetExecuteCustomCommand() != 0;
  actions.sendEmail = operation->GetSendNotification() != 0;
  actions.userCommand = operation->GetUserCommandName();
  actions.customCommand = operation->GetCustomCommandName();
  actions.emailAddress = operation->GetEmailAddress();
  ShowActions(actions);
  return 1;
}

// `actions` owns the byte arrays until the end of the method, so the pointers given to the setters
// stay valid throughout. Flags go back as exactly 1 or 0.
int KEL_SearchOptionsTabA::UpdateOperation(KEL_SearchOperation* operation) {
  const KEL_FollowUpActions actions = ReadActions();
  operation->SetEnableActions(actions.enable ? 1 : 0);
  operation->SetActionResultCount(actions.count);
  operation->SetExecuteUserCommand(actions.runUserCommand ? 1 : 0);
  operation->SetExecuteCustomCommand(actions.runCustomCommand ? 1 : 0);
  operation->SetSendNotification(actions.sendEmail ? 1 : 0);
  operation->SetUserCommandName(actions.userCommand.constData());
  operation->SetCustomCommandName(actions.customCommand.constData());
  operation->SetEmailAddress(actions.emailAddress.constData());
  return 1;
}

// --- dialog ------------------------------------------------------------------

KEL_SearchOptionsDlg::KEL_SearchOptionsDlg(QWidget* parent, KEL_AppContext& context,
                                           KEL_SearchOperation* operation, unsigned long tabMask,
                                           int saveMode)
    : KEL_OptionsDlgT<KEL_SearchOperation>(
          parent, saveMode ? "File Search" : "File Search - Advanced Options", QSize(440, 232)),
      m_operation(operation) {
  QTabWidget* tabs = GetTabs();
  // This page takes its rule list from the operation and is left out without one. The other pages
  // can be built with a null operation.
  if ((tabMask & KEL_SEARCH_TAB_SEARCH) && operation) {
    AddPage(new KEL_SearchOptionsTabS(tabs, context, operation->GetSearchRules()), "Searc&h",
            ":/images/quor_search.png");
  }
  if (tabMask & KEL_SEARCH_TAB_PERF)
    AddPage(new KEL_OptionsTabP(tabs, context), "&Performance", ":/images/quor_perf_16px.png");
  if (tabMask & KEL_SEARCH_TAB_EXCLUDE)
    AddPage(new KEL_OptionsTabE(tabs, context), "E&xclude", ":/images/quor_exclude_16px.png");
  if (tabMask & KEL_SEARCH_TAB_ADVANCED) {
    AddPage(new KEL_SearchOptionsTabG(tabs, context), "A&dvanced", ":/images/quor_options_16px.png");
  }
  if (tabMask & KEL_SEARCH_TAB_ACTIONS) {
    // Remembered so that Accept can ask the page to validate; it stays null when the mask leaves
    // the page out.
    m_actions = new KEL_SearchOptionsTabA(tabs, context);
    AddPage(m_actions, "&Actions", ":/images/quor_action_16px.png");
  }
  if (saveMode)
    AddButtons(KEL_ButtonText::kSave, ":/images/quor_floppy_disk_16px.png", 60, KEL_OK_VALIDATES);
  else
    AddButtons("&Search", ":/images/quor_search.png", 70, KEL_OK_VALIDATES);
}

// With a null operation the dialog stays open, as there is nothing to write to. Otherwise the
// order matters: the pages are written first, then the operation is checked. An empty edit has by
// then become "*", which is refused with zero rules and accepted with one.
void KEL_SearchOptionsDlg::Accept() {
  if (!m_operation) return;
  UpdateOperation(m_operation);
  const char* pattern = m_operation->GetFileNamePattern();
  // Reading the operation instead of the edit makes the check work without the Search page too,
  // where an earlier pattern or rule still counts.
  if ((pattern[0] == '\0' || strcmp(pattern, "*") == 0) && m_operation->GetRuleCount() == 0) {
    KEL_GuiPrompt::Refuse(this, "Enter all or part of the file name to search for\nor add one or more advanced "
                 "search rules.");
    return;
  }
  // A search never starts with an action switched on that cannot run.
  if (m_actions && !m_actions->Validate()) return;
  // QDialog's own accept, which ends exec() with Accepted; the paths above return without it and
  // keep the dialog open.
  accept();
}
