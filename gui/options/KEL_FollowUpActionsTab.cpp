/*
 * Builds one page of check boxes, edits and browse buttons from a look structure and moves its
 * values to and from a plain actions structure. Values come in through ShowActions and go out
 * through ReadActions, while Validate refuses incomplete choices with a message. What can be
 * edited is worked out afresh from the check states by CheckBoxClicked, which runs after a click,
 * after a fill and at the end of construction. The report row exists only when the look asks for
 * it, so code that touches it tests the optional first.
 */
#include "gui/options/KEL_FollowUpActionsTab.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QSpinBox>

#include <algorithm>
#include <initializer_list>

#include "gui/dialogs/KEL_CommandSelectDlg.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "gui/foundation/KEL_GuiPrompt.h"
#include "gui/options/KEL_OptionsDlg.h"

namespace {

constexpr int kMaxCount = 10000000;
constexpr int kRowHeight = 24;

QByteArray Utf8(const QLineEdit* edit) { return edit->text().toUtf8(); }

}  // namespace

KEL_FollowUpActionsTab::KEL_FollowUpActionsTab(QWidget* parent, KEL_QuorConfigUser* user,
                                               const KEL_FollowUpActionsLook& look)
    : KEL_OptionsTab(parent),
      m_user(user),
      m_textBytes(look.textBytes),
      m_pathBytes(look.pathBytes),
      m_emailMissing(look.emailMissing) {
  auto* grid = new QGridLayout(this);
  // An empty alignment lets a widget fill its cell; AlignTop keeps it at the upper edge when the
  // cell is taller.
  const Qt::Alignment align = look.alignTop ? Qt::AlignTop : Qt::Alignment();
  // Widgets are made in the order they are laid out, which is the order Tab
  // walks them.
  m_enable = new QCheckBox(look.enableText, this);
  m_enable->setMinimumWidth(240);
  m_count = new QSpinBox(this);
  m_count->setRange(look.countMinimum, kMaxCount);
  // The range must be set before the value: a new spin box ends at 99, so a default of 1000 would
  // be cut to that.
  m_count->setValue(look.countDefault);
  m_count->setSingleStep(100);
  m_count->setSuffix(look.countSuffix);
  grid->addWidget(m_enable, 0, 0, 1, 3, align);
  grid->addWidget(m_count, 0, 3, 1, 2, align);
  // The next free row, shared with the lambda below by reference. With the e-mail first the rows
  // are e-mail 1, user command 2, custom command 3; otherwise user command 1, custom command 2,
  // e-mail 3. A report row is 4 either way.
  int row = 1;
  if (look.emailFirst) AddEmailRow(grid, row++, align);
  auto commandRow = [&](const char* text, const char* tip, QCheckBox** check, QLineEdit** edit,
                        KEL_BrowseButton** browse) {
    *check = new QCheckBox(text, this);
    *edit = new QLineEdit(this);
    // The same number limits characters and bytes, so text outside ASCII reaches the byte limit
    // first: a width of 10 holds ten ASCII letters but five two-byte ones.
    KEL_LimitOptionEdit(*edit, m_textBytes, m_textBytes);
    *browse = new KEL_BrowseButton(this);
    (*browse)->setToolTip(tip);
    grid->addWidget(*check, row, 0, 1, 2, align);
    grid->addWidget(*edit, row, 2, 1, 2, align);
    grid->addWidget(*browse, row, 4, align);
    ++row;
  };
  commandRow("Execute &User-Defined Command", "Select User-Defined Command", &m_userCheck, &m_userEdit,
             &m_userBrowse);
  // The name cannot be typed; it comes from the stored actions or from the picker in
  // BrowseUserCommandClicked.
  m_userEdit->setReadOnly(true);
  commandRow("Execute &Custom Command", "Select Command To Execute", &m_customCheck, &m_customEdit,
             &m_customBrowse);
  if (!look.emailFirst) AddEmailRow(grid, row++, align);
  if (look.reportRow) {
    // The type combo names the report; the box before it keeps a short text
    // so it can be reached from the keyboard.
    m_report.emplace(this, KEL_ReportRowLook{"Re&port:",
                                             {"Save HTML Report", "Save Text Report", "Save CSV Report",
                                              "Save Quorix Report"},
                                             m_pathBytes});
    m_report->Place(grid, row, 0, 2, align);
    ++row;
    connect(m_report->GetCheckBox(), &QCheckBox::clicked, this, &KEL_FollowUpActionsTab::CheckBoxClicked);
    connect(m_report->GetBrowseButton(), &QPushButton::clicked, this,
            &KEL_FollowUpActionsTab::BrowseReportClicked);
  }
  // The element type is spelled out because the pointers have different classes, from which a bare
  // brace list could not deduce one.
  for (QWidget* widget : std::initializer_list<QWidget*>{m_enable, m_count, m_emailCheck, m_emailEdit,
                                                         m_userCheck, m_userEdit, m_customCheck,
                                                         m_customEdit}) {
    widget->setMinimumHeight(kRowHeight);
  }
  grid->setColumnStretch(2, 1);
  // By now row is the first unused one, 5 with a report row and 4 without. Giving it the stretch
  // collects spare height at the bottom instead of spreading the rows apart.
  grid->setRowStretch(row, 1);
  // The clicked signal comes from the user's action and not from setChecked, so code that sets the
  // boxes has to call CheckBoxClicked itself, as ShowActions does.
  for (QCheckBox* box : {m_enable, m_emailCheck, m_userCheck, m_customCheck})
    connect(box, &QCheckBox::clicked, this, &KEL_FollowUpActionsTab::CheckBoxClicked);
  connect(m_userBrowse, &QPushButton::clicked, this, &KEL_FollowUpActionsTab::BrowseUserCommandClicked);
  connect(m_customBrowse, &QPushButton::clicked, this,
          &KEL_FollowUpActionsTab::BrowseCustomCommandClicked);
  CheckBoxClicked();
}

// Called once by the constructor, before or after the command rows. The edit spans columns 2 to 4,
// as this row has no browse button to leave room for.
void KEL_FollowUpActionsTab::AddEmailRow(QGridLayout* grid, int row, Qt::Alignment align) {
  m_emailCheck = new QCheckBox("Send E-&Mail Notification To", this);
  m_emailEdit = new QLineEdit(this);
  KEL_LimitOptionEdit(m_emailEdit, m_textBytes, m_textBytes);
  grid->addWidget(m_emailCheck, row, 0, 1, 2, align);
  grid->addWidget(m_emailEdit, row, 2, 1, 3, align);
}

void KEL_FollowUpActionsTab::ShowActions(const KEL_FollowUpActions& actions) {
  m_enable->setChecked(actions.enable);
  // The limit is applied while the count is still unsigned. A stored 3000000000 becomes 10000000;
  // cast to int first, it would turn negative and show as the minimum.
  m_count->setValue(static_cast<int>(std::min<uint32_t>(actions.count, static_cast<uint32_t>(m_count->maximum()))));
  if (m_report) m_report->Show(actions.saveReport, actions.reportType, actions.reportFolder.constData());
  m_userCheck->setChecked(actions.runUserCommand);
  KEL_ShowOptionText(m_userEdit, actions.userCommand.constData(), m_textBytes, m_textBytes);
  m_customCheck->setChecked(actions.runCustomCommand);
  KEL_ShowOptionText(m_customEdit, actions.customCommand.constData(), m_textBytes, m_textBytes);
  m_emailCheck->setChecked(actions.sendEmail);
  KEL_ShowOptionText(m_emailEdit, actions.emailAddress.constData(), m_textBytes, m_textBytes);
  // The calls above emit no clicked signal, so the enabled states are brought in line here.
  CheckBoxClicked();
}

// Texts are read even when their box is unchecked, so a command that is switched off is kept for
// later. Without a report row the three report fields stay at their defaults and say nothing about
// the user's choice.
KEL_FollowUpActions KEL_FollowUpActionsTab::ReadActions() const {
  KEL_FollowUpActions actions;
  actions.enable = m_enable->isChecked();
  actions.count = static_cast<uint32_t>(m_count->value());
  actions.sendEmail = m_emailCheck->isChecked();
  actions.emailAddress = Utf8(m_emailEdit);
  actions.runUserCommand = m_userCheck->isChecked();
  actions.userCommand = Utf8(m_userEdit);
  actions.runCustomCommand = m_customCheck->isChecked();
  actions.customCommand = Utf8(m_customEdit);
  if (m_report) {
    actions.saveReport = m_report->IsChecked();
    actions.reportType = m_report->GetType();
    actions.reportFolder = m_report->GetFolder();
  }
  return actions;
}

// The texts are tested for being empty, not trimmed, so an edit holding a single blank passes as
// filled.
int KEL_FollowUpActionsTab::Validate() {
  if (m_customCheck->isChecked() && m_customEdit->text().isEmpty()) {
    KEL_GuiPrompt::Refuse(this, "Custom command is missing.");
    return 0;
  }
  if (m_userCheck->isChecked() && m_userEdit->text().isEmpty()) {
    KEL_GuiPrompt::Refuse(this, "User-defined command is missing.");
    return 0;
  }
  if (m_emailCheck->isChecked() && m_emailEdit->text().isEmpty()) {
    KEL_GuiPrompt::Refuse(this, m_emailMissing);
    return 0;
  }
  // A page without a report row counts as having its report unchecked.
  const bool report = m_report && m_report->IsChecked();
  if (m_enable->isChecked() && !m_customCheck->isChecked() && !m_userCheck->isChecked() && !report &&
      !m_emailCheck->isChecked()) {
    KEL_GuiPrompt::Refuse(this, "At least one action should be selected.");
    return 0;
  }
  return 1;
}

// A part is usable when both the page's switch and its own box are on. With the switch off and the
// user command checked, the box keeps its check but it, the edit and the button are disabled;
// switching on again brings them back.
void KEL_FollowUpActionsTab::CheckBoxClicked() {
  const bool on = m_enable->isChecked();
  for (QWidget* widget : std::initializer_list<QWidget*>{m_count, m_userCheck, m_customCheck, m_emailCheck})
    widget->setEnabled(on);
  if (m_report) {
    m_report->GetCheckBox()->setEnabled(on);
    m_report->EnableParts(on);
  }
  const bool user = on && m_userCheck->isChecked();
  m_userEdit->setEnabled(user);
  m_userBrowse->setEnabled(user);
  const bool custom = on && m_customCheck->isChecked();
  m_customEdit->setEnabled(custom);
  m_customBrowse->setEnabled(custom);
  m_emailEdit->setEnabled(on && m_emailCheck->isChecked());
}

void KEL_FollowUpActionsTab::BrowseUserCommandClicked() {
  KEL_CommandSelectDlg picker(this, m_user);
  if (!picker.FillDialog() || picker.exec() != QDialog::Accepted) return;
  unsigned long type = 0;
  // One byte more than the stored width leaves room for the terminator. Reading back through
  // constData stops at the first zero, so the padding does not end up in the edit.
  QByteArray name(m_textBytes + 1, '\0');
  if (!picker.GetData(&type, name.data(), static_cast<int>(name.size()))) return;
  m_userEdit->setText(QString::fromUtf8(name.constData()));
}

void KEL_FollowUpActionsTab::BrowseCustomCommandClicked() {
  const QString start = KEL_OptionsStartFolder();
  // An empty start folder has already been reported by KEL_OptionsStartFolder, so no second
  // message is shown.
  if (start.isEmpty()) return;
  // Any file may be a program here: no extension names one.
  const QString chosen = KEL_GuiPrompt::GetOpenFileName(this, "Select Command To Execute", start, QString());
  if (chosen.isEmpty()) return;
  const QString normalized = KEL_OptionsNormalized(chosen, 0);
  // The edit holds a command line, not a bare path, so a program in a folder with a blank in its
  // name must be quoted to stay one word.
  if (!normalized.isEmpty()) m_customEdit->setText(KEL_CommandLineForProgram(normalized));
}

void KEL_FollowUpActionsTab::BrowseReportClicked() {
  // The slot is public and can be called on a page without a report row, where it does nothing.
  if (m_report) m_report->BrowseFolder();
}
