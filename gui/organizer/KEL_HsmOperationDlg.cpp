/*
 * Edits one file organize operation: its action, the action's value, the process options and the
 * file matching rules. FillDialog loads the operation into the widgets, Accept lets the dialog
 * close only when Check passes, and UpdateOperation writes the action back, so the caller must
 * call it after an accepted exec. The options dialog instead writes straight into the operation
 * when it is accepted. The selected action drives the rest: whether the value field is enabled,
 * what Browse asks for and which option pages appear.
 */
#include "gui/organizer/KEL_HsmOperationDlg.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QStyle>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLineEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <string>

#include "core/organizer/KEL_HsmAction.h"
#include "core/organizer/KEL_HsmOperation.h"
#include "gui/editors/KEL_QuorixSearchRules.h"
#include "gui/foundation/KEL_AppContext.h"
#include "gui/icons/KEL_ImageIcon.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "gui/foundation/KEL_GuiPrompt.h"
#include "gui/foundation/KEL_QuorStatusLabel.h"
#include "gui/foundation/KEL_SharedSlots.h"
#include "gui/options/KEL_ProcessOptionsDlg.h"
#include "gui/reports/KEL_ReportSaveDlg.h"
#include "platform/path/KEL_Path.h"

namespace {

constexpr const char* kBanner = "Select Action and File Matching Criteria";

// Indexed by action type. The combo's row number is stored as the type, so the order must follow
// the type values.
const char* const kActionTexts[KEL_HSM_ACTION_TYPES] = {
    "Copy Files To",    "Move Files To", "Delete Files",         "Execute Command",
    "Move and Link To", "Compress",      "Compress and Copy To", "Compress and Move To",
};

QFrame* Line(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameStyle(QFrame::HLine | QFrame::Sunken);
  return line;
}

// Returns 0 so that Check can show the message and refuse in one statement.
int Fail(QWidget* parent, const char* text) {
  KEL_GuiPrompt::Message(parent, KEL_GuiPrompt::Information, "Message", text);
  return 0;
}

int HasValue(int type) { return type != KEL_HSM_DELETE && type != KEL_HSM_COMPRESS; }

}  // namespace

KEL_HsmOperationDlg::KEL_HsmOperationDlg(QWidget* parent, KEL_AppContext& context,
                                         KEL_HsmOperation* operation)
    : QDialog(parent), m_context(context), m_operation(operation) {
  setModal(true);
  setWindowTitle("File Organize Operation");
  m_layout = new QVBoxLayout(this);

  m_status = new KEL_QuorStatusLabel(this, 13);
  m_status->setMinimumHeight(48);
  m_status->SetStatusString(KEL_STATUS_INFO, kBanner);
  m_layout->addWidget(m_status);
  m_layout->addWidget(Line(this));

  auto* row = new QHBoxLayout;
  m_action = new QComboBox(this);
  m_action->setMinimumWidth(164);
  m_action->setMinimumHeight(24);
  m_action->setToolTip("Action");
  for (uint32_t type = 0; type < KEL_HSM_ACTION_TYPES; ++type) {
    // A throwaway action of each type supplies the icon name.
    KEL_HsmAction action;
    action.SetType(type);
    m_action->addItem(KEL_ImageIcon(action.GetIconName()), kActionTexts[type]);
  }
  // The box and its list are as wide as the longest action.
  m_action->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  int widest = 0;
  for (int i = 0; i < m_action->count(); ++i)
    widest = std::max(widest, m_action->view()->fontMetrics().horizontalAdvance(m_action->itemText(i)));
  // What the list's own rows ask for (their margins and check space) counts
  // too, and a row is never cut in its middle.
  widest = std::max(widest + m_action->iconSize().width() + 3 * m_action->view()->fontMetrics().averageCharWidth(),
                    m_action->view()->sizeHintForColumn(0));
  m_action->view()->setTextElideMode(Qt::ElideNone);
  m_action->view()->setMinimumWidth(widest + 2 * m_action->view()->frameWidth() +
                                    m_action->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
  m_value = new QLineEdit(this);
  m_value->setMinimumHeight(24);
  m_value->setMinimumWidth(220);
  m_value->setToolTip("Destination directory or command line");
  // What the action can hold: the whole text is kept, never cut.
  m_value->setValidator(new KEL_Utf8LimitValidator(m_value, static_cast<int>(KEL_HSM_VALUE_MAX),
                                                   static_cast<int>(KEL_HSM_VALUE_MAX)));
  m_browse = new KEL_BrowseButton(this);
  m_browse->setToolTip("Browse");
  m_options = new KEL_DialogButton(this, "&Options", 60);
  row->addWidget(m_action);
  row->addWidget(m_value, 1);
  row->addWidget(m_browse);
  row->addWidget(m_options);
  m_layout->addLayout(row);
  m_layout->addWidget(Line(this));

  // The widget gets the operation's own rule list, the one whose rules Check counts.
  m_rules = new KEL_QuorixSearchRules(this, m_context, operation ? operation->GetRules() : nullptr, 0,
                                      "Execute Action For Files Matching Criteria", 0);
  m_layout->addWidget(m_rules, 1);
  m_layout->addWidget(Line(this));

  m_save = new KEL_DialogButton(this, KEL_ButtonText::kSave, 60);
  m_save->SetSmallIcon(":/images/quor_floppy_disk_16px.png");
  m_cancel = new KEL_DialogButton(this, KEL_ButtonText::kCancel, 60);
  m_layout->addLayout(KEL_MakeButtonRow({}, {m_save, m_cancel}, m_save));

  connect(m_action, &QComboBox::currentIndexChanged, this, &KEL_HsmOperationDlg::ActionTypeChanged);
  connect(m_browse, &QPushButton::clicked, this, &KEL_HsmOperationDlg::BrowseActionValue);
  connect(m_options, &QPushButton::clicked, this, &KEL_HsmOperationDlg::EditActionOptions);
  connect(m_save, &QPushButton::clicked, this, &KEL_HsmOperationDlg::Accept);
  connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);

  setMinimumSize(460, 286);
  resize(sizeHint().expandedTo(QSize(460, 286)));
  m_save->setFocus();
}

int KEL_HsmOperationDlg::FillDialog() {
  if (!m_operation) return 1;
  const char* name = m_operation->GetName();
  if (name && *name) {
    setWindowTitle(QString("File Organize Dialog - %1").arg(QString::fromUtf8(name)));
    m_status->SetStatusString(KEL_STATUS_INFO, name);
  }
  m_rules->UpdateWidget();
  const uint32_t type = m_operation->GetAction()->GetType();
  m_action->setCurrentIndex(type < KEL_HSM_ACTION_TYPES ? static_cast<int>(type) : 0);
  // Called by hand because the combo signals only a change of row: an operation whose type is 0
  // may find row 0 already selected.
  ActionTypeChanged(m_action->currentIndex());
  m_value->setText(QString::fromUtf8(m_operation->GetAction()->GetValue()));
  return 1;
}

int KEL_HsmOperationDlg::UpdateOperation() {
  if (!m_operation) return 0;
  m_rules->UpdateRuleList();
  const QByteArray value = m_value->text().toUtf8();
  KEL_HsmAction* action = m_operation->GetAction();
  // The value goes first: if the action refuses it, the type is left as it was. The rules have
  // been updated by then.
  if (!action->SetValue(value.constData())) return 0;
  action->SetType(static_cast<uint32_t>(m_action->currentIndex()));
  return 1;
}

// Types with a destination folder get 0x01 | 0x04 | 0x08 = 0x0D, the others 0x0C. The rules bit is
// left out, as the rules are edited in this dialog itself.
unsigned long KEL_HsmOperationDlg::OptionsTabMask(int actionType) {
  return KEL_HsmAction::IsFolderType(static_cast<uint32_t>(actionType))
             ? (KEL_PO_TAB_GENERAL | KEL_PO_TAB_PERF | KEL_PO_TAB_ERRORS)
             : (KEL_PO_TAB_PERF | KEL_PO_TAB_ERRORS);
}

// Turns a path into one word of a command line. /opt/it's here becomes '/opt/it'"'"'s here', and a
// path without a space, tab or quote is returned unchanged.
std::string KEL_HsmOperationDlg::QuoteProgram(const std::string& path) {
  if (path.find_first_of(" \t'\"") == std::string::npos) return path;
  // Single quotes keep everything; a single quote itself is closed, given
  // in double quotes and reopened, and the parts join into one word.
  std::string out = "'";
  for (const char c : path) {
    if (c == '\'')
      out += "'\"'\"'";
    else
      out += c;
  }
  out += "'";
  return out;
}

// Returns 1 when the dialog may close, or 0 after showing the first problem found. Delete and
// plain compress need no value, a command needs only some text, and the remaining types need an
// absolute path that exists.
int KEL_HsmOperationDlg::Check() {
  if (!m_operation || m_operation->GetRules()->GetRuleCount() == 0)
    return Fail(this, "Add one or more file matching rules.");
  const int type = m_action->currentIndex();
  if (!HasValue(type)) return 1;
  const QByteArray value = m_value->text().toUtf8();
  if (type == KEL_HSM_EXECUTE)
    return value.isEmpty() ? Fail(this, "The action command is empty.") : 1;
  if (value.isEmpty()) return Fail(this, "The destination directory is empty.");
  // As typed: a relative text would name a folder below wherever the run
  // happens to start.
  if (value[0] != '/' || !KEL_IsPathExists(value.constData()))
    return Fail(this, "The specified destination directory does not exist.");
  return 1;
}

void KEL_HsmOperationDlg::Accept() {
  if (Check()) accept();
}

void KEL_HsmOperationDlg::SaveOperation() { KEL_EmptySlot(); }

// Only the enabled state changes; the typed text stays, so switching to delete and back keeps it.
void KEL_HsmOperationDlg::ActionTypeChanged(int index) {
  const bool enable = HasValue(index) != 0;
  m_value->setEnabled(enable);
  m_browse->setEnabled(enable);
}

void KEL_HsmOperationDlg::BrowseActionValue() {
  const int type = m_action->currentIndex();
  if (KEL_HsmAction::IsFolderType(static_cast<uint32_t>(type))) {
    const QString chosen =
        KEL_GuiPrompt::GetExistingDirectory(this, "Select Destination Directory", "/");
    if (chosen.isEmpty()) return;
    int ok = 0;
    const std::string normal = KEL_NormalizePathString(chosen.toUtf8().toStdString(), 1, &ok);
    if (ok) m_value->setText(QString::fromUtf8(normal));
  } else if (type == KEL_HSM_EXECUTE) {
    const QString chosen = KEL_GuiPrompt::GetOpenFileName(this, "Select Command To Execute", "/", "");
    if (chosen.isEmpty()) return;
    int ok = 0;
    // Normalising comes before quoting, because the added quotes are not part of the path. If it
    // fails, the field keeps its text.
    const std::string normal = KEL_NormalizePathString(chosen.toUtf8().toStdString(), 0, &ok);
    if (ok) m_value->setText(QString::fromUtf8(QuoteProgram(normal)));
  }
}

void KEL_HsmOperationDlg::EditActionOptions() {
  if (!m_operation) return;
  // Uses the action selected now, which may differ from the type stored in the operation.
  const unsigned long mask = OptionsTabMask(m_action->currentIndex());
  KEL_ProcessOptionsDlg dialog(this, m_context, nullptr, "Advanced Options", mask);
  dialog.FillDialog(m_operation->GetOptions());
  if (dialog.exec() == QDialog::Accepted) dialog.GetData(m_operation->GetOptions());
}
