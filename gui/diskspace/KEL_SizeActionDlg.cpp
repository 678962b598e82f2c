/*
 * Edits one disk-space action: a condition on directories and what to do when it holds. FillDialog
 * copies the borrowed action into the widgets and UpdateAction copies the widgets back. OK just
 * validates and closes, so the caller has to call UpdateAction itself after an accepted exec.
 * Combo indexes are stored as the action's enum values, which makes the order of the combo items
 * part of the data. Changing the action type by hand clears the value field, and m_filling
 * suppresses that while a stored action is loaded.
 */
#include "gui/diskspace/KEL_SizeActionDlg.h"

#include <QComboBox>
#include <QFile>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QVBoxLayout>

#include <climits>

#include "core/config/KEL_QuorConfigUser.h"
#include "core/diskspace/KEL_SizeAction.h"
#include "gui/dialogs/KEL_CommandSelectDlg.h"
#include "gui/foundation/KEL_AppContext.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "gui/foundation/KEL_GuiPrompt.h"
#include "gui/foundation/KEL_QuorStatusLabel.h"
#include "gui/foundation/KEL_SunkenLine.h"
#include "gui/icons/KEL_ImageIcon.h"
#include "gui/reports/KEL_ReportSaveDlg.h"
#include "platform/path/KEL_Path.h"
#include "platform/report/KEL_Report.h"
#include "platform/sys/KEL_System.h"

namespace {

constexpr int kWidth = 460;
constexpr int kHeight = 248;
// Must equal the number of items added to m_actionType, as both range checks rely on it.
constexpr int kActionTypes = 7;
constexpr size_t kActionPathBytes = 4096;
constexpr int kCommandNameBytes = 256;

QLabel* RowLabel(QWidget* parent, const char* text, QWidget* buddy) {
  auto* label = new QLabel(text, parent);
  label->setMinimumSize(20, 24);
  label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // The buddy makes the label's mnemonic work: Alt+F on "&For:" moves the focus to the condition
  // combo.
  label->setBuddy(buddy);
  return label;
}

QComboBox* Combo(QWidget* parent, int minimumWidth, std::initializer_list<const char*> items) {
  auto* combo = new QComboBox(parent);
  combo->setMinimumSize(minimumWidth, 24);
  for (const char* item : items) combo->addItem(QString::fromUtf8(item));
  return combo;
}

// Takes a combo index. These two types need an address and enabled e-mail, and they have no
// chooser; -1 is not one of them.
bool IsNotification(int type) {
  return type == static_cast<int>(KEL_SIZE_ACTION_EMAIL_HTML) ||
         type == static_cast<int>(KEL_SIZE_ACTION_EMAIL_TEXT);
}

// The combo's index for a stored value; out of range shows nothing chosen.
int IndexOf(uint32_t value) { return value > static_cast<uint32_t>(INT_MAX) ? -1 : static_cast<int>(value); }

}  // namespace

// Builds the form with its defaults and reads nothing from the action; FillDialog does that. The
// action pointer is kept and used later, so the action must outlive the dialog.
KEL_SizeActionDlg::KEL_SizeActionDlg(QWidget* parent, KEL_AppContext& context, KEL_SizeAction* action)
    : QDialog(parent),
      m_user(context.GetConfigUser()),
      m_action(action) {
  setModal(true);
  setWindowTitle("Disk Space Analysis Action");
  auto* layout = new QVBoxLayout(this);
  m_status = new KEL_QuorStatusLabel(this, 13);
  m_status->setMinimumHeight(48);
  m_status->SetStatusString(KEL_STATUS_INFO, "Select a Condition and an Action To Execute");
  layout->addWidget(m_status);

  auto* grid = new QGridLayout;
  grid->setColumnStretch(2, 1);
  // The item order has to follow the KEL_SIZE_MODE_ values, since the index is compared with them
  // and stored.
  m_condMode = Combo(this, 180, {"Each Input Directory", "Each Top-Most Directory Under", "Directory"});
  m_condDir = new QLineEdit(this);
  m_condDir->setMinimumHeight(24);
  // The field keeps a path's bytes; text that would not fit is refused
  // whole, so nothing is cut when it is stored.
  m_condDir->setValidator(
      new KEL_Utf8LimitValidator(m_condDir, KEL_SIZE_ACTION_DIR_BYTES, KEL_SIZE_ACTION_DIR_BYTES));
  // This limit counts UTF-16 units while the validator works on UTF-8 bytes. A letter such as an e
  // with an accent is one unit but two bytes, so such text reaches the byte limit first.
  m_condDir->setMaxLength(KEL_SIZE_ACTION_DIR_BYTES);
  m_dirBrowse = new KEL_BrowseButton(this);
  m_dirBrowse->setToolTip("Select Directory");
  auto* dirRow = new QHBoxLayout;
  dirRow->addWidget(m_condDir, 1);
  dirRow->addWidget(m_dirBrowse);
  grid->addWidget(RowLabel(this, "&For:", m_condMode), 0, 0);
  grid->addWidget(m_condMode, 0, 1);
  grid->addLayout(dirRow, 0, 2);

  m_condType = Combo(this, 180, {"Having More Than", "Having Less Than", "Having Exactly"});
  m_condValue = new QSpinBox(this);
  // A spin box holds an int, so the unsigned stored value can be edited up to INT_MAX.
  m_condValue->setRange(0, INT_MAX);
  m_condValue->setValue(1000);
  m_condValue->setMinimumSize(90, 24);
  m_condUnits = Combo(this, 120,
                      {"Files", "MBytes Of Data", "GBytes Of Data", "TBytes Of Data", "MBytes Of Space",
                       "GBytes Of Space", "TBytes Of Space", "% Of Free Space"});
  m_condUnits->setCurrentIndex(static_cast<int>(KEL_SIZE_UNITS_MBYTES));
  auto* valueRow = new QHBoxLayout;
  valueRow->addWidget(m_condValue);
  valueRow->addWidget(m_condUnits, 1);
  grid->addWidget(m_condType, 1, 1);
  grid->addLayout(valueRow, 1, 2);
  layout->addLayout(grid);
  layout->addWidget(KEL_NewSunkenLine(this, 14));

  auto* actionGrid = new QGridLayout;
  actionGrid->setColumnStretch(2, 1);
  // The seven items stand in the order of the KEL_SIZE_ACTION_ values: the two notifications, the
  // two commands, the three reports.
  m_actionType = new QComboBox(this);
  m_actionType->setMinimumSize(180, 24);
  m_actionType->addItem(KEL_ImageIcon(":/images/quor_email_16px.png"), "Send HTML Notification To");
  m_actionType->addItem(KEL_ImageIcon(":/images/quor_email_16px.png"), "Send Text Notification To");
  m_actionType->addItem(KEL_ImageIcon(":/images/commands_16px.png"), "Execute User Command");
  m_actionType->addItem(KEL_ImageIcon(":/images/quor_action_16px.png"), "Execute Custom Command");
  m_actionType->addItem(KEL_ImageIcon(":/images/quor_floppy_disk_16px.png"), "Save HTML Report To");
  m_actionType->addItem(KEL_ImageIcon(":/images/quor_floppy_disk_16px.png"), "Save Text Report To");
  m_actionType->addItem(KEL_ImageIcon(":/images/quor_floppy_disk_16px.png"), "Save CSV Report To");
  m_actionValue = new QLineEdit(this);
  m_actionValue->setMinimumHeight(24);
  m_actionValue->setMaxLength(KEL_SIZE_ACTION_VALUE_CHARS);
  m_valueBrowse = new KEL_BrowseButton(this);
  auto* doRow = new QHBoxLayout;
  doRow->addWidget(m_actionValue, 1);
  doRow->addWidget(m_valueBrowse);
  actionGrid->addWidget(RowLabel(this, "&Do:", m_actionType), 0, 0);
  actionGrid->addWidget(m_actionType, 0, 1);
  actionGrid->addLayout(doRow, 0, 2);
  layout->addLayout(actionGrid);
  layout->addWidget(KEL_NewSunkenLine(this, 14));
  layout->addStretch(1);

  m_ok = new KEL_DialogButton(this, KEL_ButtonText::kOk, 60);
  m_cancel = new KEL_DialogButton(this, KEL_ButtonText::kCancel, 60);
  layout->addLayout(KEL_MakeButtonRow({}, {m_ok, m_cancel}, m_ok));

  connect(m_ok, &QPushButton::clicked, this, &KEL_SizeActionDlg::Accept);
  connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(m_condMode, &QComboBox::currentIndexChanged, this, &KEL_SizeActionDlg::ConditionModeChanged);
  connect(m_actionType, &QComboBox::currentIndexChanged, this, &KEL_SizeActionDlg::ActionTypeChanged);
  connect(m_dirBrowse, &QPushButton::clicked, this, &KEL_SizeActionDlg::BrowseConditionDir);
  connect(m_valueBrowse, &QPushButton::clicked, this, &KEL_SizeActionDlg::BrowseActionValue);
  // The combos took their first index while being filled, before the signals were connected, so
  // both handlers are called once by hand to set the enabled states.
  ConditionModeChanged(m_condMode->currentIndex());
  ActionTypeChanged(m_actionType->currentIndex());

  // Never smaller than the form, nor than what the font needs.
  layout->activate();
  // Each dimension takes the larger value. If the layout needs 500 by 230, the minimum becomes 500
  // by 248.
  const QSize least = QSize(kWidth, kHeight).expandedTo(layout->minimumSize());
  setMinimumSize(least);
  // Widens the window to the layout's preferred width; the zero leaves the height as it is.
  resize(least.expandedTo(QSize(layout->sizeHint().width(), 0)));
  m_ok->setFocus();
}

int KEL_SizeActionDlg::FillDialog() {
  m_filling = 1;
  m_condMode->setCurrentIndex(IndexOf(m_action->GetCondMode()));
  m_condDir->setText(QString::fromUtf8(m_action->GetCondDir()));
  m_condType->setCurrentIndex(IndexOf(m_action->GetCondType()));
  const uint32_t value = m_action->GetCondValue();
  // A larger value is shown as INT_MAX, for example 3000000000 as 2147483647. A plain cast would
  // turn negative and the spin box would raise it to 0.
  m_condValue->setValue(value > static_cast<uint32_t>(INT_MAX) ? INT_MAX : static_cast<int>(value));
  m_condUnits->setCurrentIndex(IndexOf(m_action->GetCondUnits()));
  m_actionType->setCurrentIndex(IndexOf(m_action->GetActionType()));
  m_actionValue->setText(QString::fromUtf8(m_action->GetActionValue()));
  // Setting an index that is already current sends no signal, so both handlers are called
  // directly. This one runs after the value was loaded and would clear it if m_filling were not
  // set.
  ActionTypeChanged(m_actionType->currentIndex());
  ConditionModeChanged(m_condMode->currentIndex());
  m_filling = 0;
  return 1;
}

// Stores the fields without checking them, so ValidateAction should have passed first, as it has
// after an accepted exec.
int KEL_SizeActionDlg::UpdateAction() {
  // With nothing chosen the index -1 becomes 4294967295 in the cast, a value IndexOf turns back
  // into -1.
  m_action->SetCondMode(static_cast<uint32_t>(m_condMode->currentIndex()));
  // The UTF-8 buffer is a temporary that lasts until the end of this statement.
  m_action->SetCondDir(m_condDir->text().toUtf8().constData());
  m_action->SetCondType(static_cast<uint32_t>(m_condType->currentIndex()));
  m_action->SetCondValue(static_cast<uint32_t>(m_condValue->value()));
  m_action->SetCondUnits(static_cast<uint32_t>(m_condUnits->currentIndex()));
  m_action->SetActionType(static_cast<uint32_t>(m_actionType->currentIndex()));
  m_action->SetActionValue(m_actionValue->text().toUtf8().constData());
  return 1;
}

// Finds the first problem, shows that one message and returns 0. The order matters for
// notifications: a missing address is named before disabled e-mail, and having no user
// configuration counts as disabled.
int KEL_SizeActionDlg::ValidateAction() {
  const char* message = nullptr;
  const int mode = m_condMode->currentIndex();
  const int type = m_actionType->currentIndex();
  const bool noValue = m_actionValue->text().isEmpty();
  // These two modes need a named directory. With "Each Input Directory" the field is disabled and
  // its content is not checked.
  if ((mode == static_cast<int>(KEL_SIZE_MODE_EACH_UNDER) ||
       mode == static_cast<int>(KEL_SIZE_MODE_DIRECTORY)) &&
      m_condDir->text().isEmpty())
    message = "Condition directory is missing.";
  else if (IsNotification(type) && noValue)
    message = "Notification E-Mail address is missing.";
  else if (IsNotification(type) && (!m_user || !m_user->GetEnableEmail()))
    message = "E-Mail Notifications are disabled.";
  else if (type == static_cast<int>(KEL_SIZE_ACTION_USER_CMD) && noValue)
    message = "User-Defined command name is missing.";
  else if (type == static_cast<int>(KEL_SIZE_ACTION_CUSTOM_CMD) && noValue)
    message = "Custom command name is missing.";
  if (!message) return 1;
  KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Information, "Message", message);
  return 0;
}

// Hides the dialog through QDialog::accept when the fields are valid; otherwise it stays open with
// the input kept. The action is not touched here.
void KEL_SizeActionDlg::Accept() {
  if (ValidateAction()) accept();
}

void KEL_SizeActionDlg::ConditionModeChanged(int index) {
  // An index of -1 also counts as named and leaves the field enabled. Disabling keeps the text, so
  // switching the mode back and forth loses nothing.
  const bool named = index != static_cast<int>(KEL_SIZE_MODE_EACH_INPUT);
  m_condDir->setEnabled(named);
  m_dirBrowse->setEnabled(named);
}

void KEL_SizeActionDlg::ActionTypeChanged(int index) {
  // Checks the upper bound alone, so -1 for no selection passes; BrowseActionValue rejects it when
  // the button is pressed.
  if (index >= kActionTypes) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SizeActionDlg::ActionTypeChanged: invalid action type - %ld",
               static_cast<long>(index));
    return;
  }
  // An address is typed; every other value has a chooser.
  m_valueBrowse->setEnabled(!IsNotification(index));
  // A value belongs to its type, and an address left behind would otherwise be taken for a command
  // or a directory.
  if (!m_filling) m_actionValue->clear();
}

// Gives the choosers their starting directory. An empty result means the user directory could not
// be found, and the callers then open no chooser.
QString KEL_SizeActionDlg::StartFolder() {
  char start[kActionPathBytes];
  if (!KEL_GetUserDir(start, sizeof start)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot get user directory");
    return {};
  }
  return QFile::decodeName(start);
}

// Returns an empty string when the path cannot be normalized, on which the callers leave their
// field unchanged. They pass 1 as the flag for a directory and 0 for a command file.
QString KEL_SizeActionDlg::Normalized(const QString& chosen, int flag) {
  char path[kActionPathBytes];
  if (!KEL_NormalizePath(chosen.toUtf8().constData(), path, sizeof path, flag)) return {};
  return QString::fromUtf8(path);
}

void KEL_SizeActionDlg::BrowseConditionDir() {
  const QString start = StartFolder();
  if (start.isEmpty()) return;
  const QString chosen = KEL_GuiPrompt::GetExistingDirectory(this, "Select Directory", start);
  if (chosen.isEmpty()) return;
  const QString path = Normalized(chosen, 1);
  if (!path.isEmpty()) m_condDir->setText(path);
}

// Picks the chooser by type: the command list for a user command, a file dialog for a custom
// command, a directory dialog for the three reports. Cancelling any of them keeps the present
// value.
void KEL_SizeActionDlg::BrowseActionValue() {
  const int type = m_actionType->currentIndex();
  // Unlike ActionTypeChanged this also refuses -1, which would otherwise fall through to the
  // directory dialog.
  if (type < 0 || type >= kActionTypes) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SizeActionDlg::BrowseActionValue: invalid action type - %ld",
               static_cast<long>(type));
    return;
  }
  if (IsNotification(type)) return;
  if (type == static_cast<int>(KEL_SIZE_ACTION_USER_CMD)) {
    KEL_CommandSelectDlg picker(this, m_user);
    // The picker has to be filled before it is run, and a failed fill opens nothing.
    if (!picker.FillDialog()) return;
    if (picker.exec() != QDialog::Accepted) return;
    unsigned long commandType = 0;
    char name[kCommandNameBytes];
    if (!picker.GetData(&commandType, name, sizeof name)) return;
    // The command is stored by its name, not by the command line behind it.
    m_actionValue->setText(QString::fromUtf8(name));
    return;
  }
  const QString start = StartFolder();
  if (start.isEmpty()) return;
  if (type == static_cast<int>(KEL_SIZE_ACTION_CUSTOM_CMD)) {
    // Any file may be a program here: no extension names one. The value is
    // a command line, so a path with blanks or shell characters is quoted
    // to stay one word.
    const QString chosen = KEL_GuiPrompt::GetOpenFileName(this, "Select Command To Execute", start, QString());
    if (chosen.isEmpty()) return;
    const QString path = Normalized(chosen, 0);
    if (path.isEmpty()) return;
    // Quoting can lengthen the text, so it is done before SetChosenValue checks the length.
    SetChosenValue(QString::fromUtf8(KEL_ShellQuoteWord(path.toUtf8().toStdString()).c_str()));
    return;
  }
  const QString chosen = KEL_GuiPrompt::GetExistingDirectory(this, "Select Destination Directory", start);
  if (chosen.isEmpty()) return;
  const QString path = Normalized(chosen, 1);
  // A directory is stored as a plain path, without the quoting a command line needs.
  if (!path.isEmpty()) SetChosenValue(path);
}

// Refuses a text longer than the field's own limit and keeps the old value. With a limit of 100, a
// path of 100 characters is stored and one of 101 is refused.
void KEL_SizeActionDlg::SetChosenValue(const QString& value) {
  // The edit would cut a longer text and keep a path that names something
  // else; the user hears of it instead.
  if (value.size() > m_actionValue->maxLength()) {
    KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Information, "Message",
                           QString("The chosen path is longer than %1 characters.")
                               .arg(m_actionValue->maxLength()));
    return;
  }
  m_actionValue->setText(value);
}
