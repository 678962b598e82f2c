/*
 * Shows the configuration's key bindings in a tree and gives one of them another key, captured by
 * a dialog that takes only text no binding, bookmark or user command already holds. The page finds
 * a binding again by the key text in its row, so the row's third column, the binding's key and the
 * name of its list node have to stay equal. The capture dialog stores nothing itself: it leaves
 * the chosen text in m_newKey, and its caller writes it after an accepted exec().
 */
#include "gui/appoptions/KEL_QuorixOptionsTabS.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QShowEvent>
#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cstring>
#include <mutex>
#include <string>

#include "core/commands/KEL_CommandList.h"
#include "core/config/KEL_KeyCommand.h"
#include "core/config/KEL_QuorBookmark.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "gui/foundation/KEL_SunkenLine.h"
#include "gui/icons/KEL_ImageIcon.h"
#include "gui/foundation/KEL_FlatList.h"
#include "gui/foundation/KEL_GuiPrompt.h"
#include "gui/foundation/KEL_KeyText.h"
#include "gui/foundation/KEL_QuorStatusLabel.h"
#include "platform/report/KEL_Report.h"
#include "platform/text/KEL_Text.h"

namespace {

// Key and command texts go into rich text: "Ctrl+<" or a bookmark named
// "<b>" must show as typed.
QString Html(const char* text) { return QString::fromUtf8(text).toHtmlEscaped(); }

}  // namespace

// --- the page ----------------------------------------------------------------

KEL_QuorixOptionsTabS::KEL_QuorixOptionsTabS(QWidget* parent, KEL_ContextView context)
    : KEL_QuorixOptionsTab(parent, context) {
  auto* layout = new QVBoxLayout(this);
  m_list = KEL_NewFlatList(this, {"", "Command", "Shortcut"});
  m_list->setFocus();
  // The first column holds only the icon, so it is narrow and has no title.
  m_list->setColumnWidth(0, 22);
  m_list->setColumnWidth(1, 200);
  connect(m_list, &QTreeWidget::itemDoubleClicked, this, &KEL_QuorixOptionsTabS::ShortcutClicked);
  layout->addWidget(m_list, 1);
  auto* row = new QHBoxLayout;
  m_edit = new KEL_DialogButton(this, "&Edit", 60);
  connect(m_edit, &QPushButton::clicked, this, &KEL_QuorixOptionsTabS::EditShortcut);
  m_defaults = new KEL_DialogButton(this, "&Default Shortcuts", 120);
  connect(m_defaults, &QPushButton::clicked, this, &KEL_QuorixOptionsTabS::ResetShortcuts);
  row->addWidget(m_edit);
  row->addStretch();
  row->addWidget(m_defaults);
  layout->addLayout(row);
}

// Rebuilds all rows from the configuration. clear() deletes the old items, so no item pointer and
// no selection survives a call.
int KEL_QuorixOptionsTabS::FillDialog() {
  m_list->clear();
  const QIcon icon = KEL_ImageIcon(":/images/keyboard_16px.png");
  auto* bindings = m_context.GetConfigUser()->GetKeyboardShortcuts();
  for (auto* node = bindings->GetHead(); node; node = node->GetNext()) {
    const KEL_KeyCommand* binding = node->GetItem();
    auto* item = new QTreeWidgetItem(m_list);
    item->setIcon(0, icon);
    item->setText(1, QString::fromUtf8(binding->GetDescription()));
    // This text is more than display: EditShortcut looks the binding up by it.
    item->setText(2, QString::fromUtf8(binding->GetKey()));
  }
  return 1;
}

// EditShortcut works from the current row, so neither argument is needed.
void KEL_QuorixOptionsTabS::ShortcutClicked(QTreeWidgetItem*, int) { EditShortcut(); }

void KEL_QuorixOptionsTabS::EditShortcut() {
  QTreeWidgetItem* item = m_list->currentItem();
  // A row can be current without being selected, so both are tested before anything is edited.
  if (!item || !item->isSelected()) {
    KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Information, "Message", "Select a shortcut to edit.");
    return;
  }
  const QByteArray key = item->text(2).toUtf8();
  auto* node = m_context.GetConfigUser()->GetKeyboardShortcuts()->GetNodeByName(key.constData());
  if (!node) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Invalid keyboard shortcut - %s", key.constData());
    return;
  }
  KEL_KeyCommand* binding = node->GetItem();
  const std::string current = binding->GetKey();
  KEL_ShortcutDlg dialog(this, m_context.GetConfigUser(), binding->GetDescription(), current.c_str());
  if (dialog.exec() != QDialog::Accepted) return;
  // The binding, its node's name and the row change together, the last two from what the binding
  // reports back. If "F5" becomes "Ctrl+R" and the node were still named "F5", the next edit would
  // search for "Ctrl+R", find no node and end in the error report above.
  binding->SetKey(dialog.GetNewKey());
  // An empty key cannot name the entry: it keeps the old name.
  node->SetName(binding->GetKey());
  item->setText(2, QString::fromUtf8(binding->GetKey()));
}

void KEL_QuorixOptionsTabS::ResetShortcuts() {
  m_context.GetConfigUser()->ValidateShortcuts(1);
  // The rows hold copies of the key texts, so they are rebuilt; an outdated text could miss its
  // node in EditShortcut.
  FillDialog();
}

// --- the capture dialog ------------------------------------------------------

KEL_ShortcutDlg::KEL_ShortcutDlg(QWidget* parent, KEL_QuorConfigUser* user, const char* commandName,
                                 const char* currentKey)
    : QDialog(parent), m_user(user) {
  // Both texts are copied, so the caller's strings need not outlive the constructor.
  KEL_StrnCpy(m_commandName, commandName, sizeof(m_commandName));
  KEL_StrnCpy(m_currentKey, currentKey, sizeof(m_currentKey));
  m_newKey[0] = 0;
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  setWindowTitle(QString("Customize Shortcut: %1").arg(QString::fromUtf8(m_commandName)));
  m_status = new KEL_QuorStatusLabel(this, 13);
  m_status->setMinimumHeight(48);
  // The key is right-aligned in ten places, as a printf "%10s" would.
  const QString current = m_currentKey[0] ? Html(m_currentKey) : QString("Not Set");
  // The padding is added after escaping: "F5" gets eight blanks in front, "Not Set" gets three.
  const QString status = "<b>" + Html(m_commandName) + " - " + current.rightJustified(10) + "</b>";
  m_status->SetStatusString(KEL_STATUS_INFO, status.toUtf8().constData());
  layout->addWidget(m_status, 1);
  layout->addWidget(KEL_NewSunkenLine(this, 14));
  auto* row = new QHBoxLayout;
  m_hint = new QLabel("Press a custom key sequence", this);
  m_ok = new KEL_DialogButton(this, "OK", 60);
  // Stays disabled until keyPressEvent finds an available sequence, so OK cannot accept an empty
  // m_newKey. Without focus on the buttons, Space is captured as a key instead of clicking one of
  // them.
  m_ok->setEnabled(false);
  m_ok->setFocusPolicy(Qt::NoFocus);
  connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
  m_cancel = new KEL_DialogButton(this, KEL_ButtonText::kCancel, 60);
  m_cancel->setFocusPolicy(Qt::NoFocus);
  connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
  row->addWidget(m_hint);
  row->addStretch();
  row->addWidget(m_ok);
  row->addWidget(m_cancel);
  layout->addLayout(row);
  setMinimumSize(360, 124);
  // Within the program everywhere; system-wide only where the window
  // system allows it (X11).
  grabKeyboard();
  m_valid = 1;
}

// Qt does not count grabs, so this one release ends both the constructor's grab and the one in
// showEvent.
KEL_ShortcutDlg::~KEL_ShortcutDlg() { releaseKeyboard(); }

void KEL_ShortcutDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  grabKeyboard();
}

bool KEL_ShortcutDlg::event(QEvent* event) {
  // Claim every sequence before the program's shortcuts see it, and take
  // every press here: Tab must not move the focus, Escape and Return must
  // not close the dialog.
  if (event->type() == QEvent::ShortcutOverride) {
    // An accepted override makes Qt deliver the sequence as an ordinary key press instead of
    // triggering a shortcut; that press then arrives in the branch below.
    event->accept();
    return true;
  }
  if (event->type() == QEvent::KeyPress) {
    keyPressEvent(static_cast<QKeyEvent*>(event));
    return true;
  }
  // Mouse, paint and close events take the normal way, so the buttons still work by mouse while
  // the keys are captured.
  return QDialog::event(event);
}

// Takes rich text, so callers escape the names they put in. OK is switched off again because an
// earlier press may have enabled it; m_newKey may still hold that earlier sequence, but it can no
// longer be accepted by the button.
void KEL_ShortcutDlg::Refuse(const QString& status) {
  m_status->SetStatusString(KEL_STATUS_PROGRESS, status.toUtf8().constData());
  m_hint->setText("Press another key sequence");
  m_ok->setEnabled(false);
}

void KEL_ShortcutDlg::keyPressEvent(QKeyEvent* event) {
  event->accept();
  const std::string text = KEL_KeyEventText(event);
  // A press that yields no text changes nothing: the status and the state of OK from the press
  // before remain.
  if (text.empty()) return;
  const char* key = text.c_str();
  // Tested before the bindings, because the command's own entry is in that list too and would be
  // reported as a conflict with itself. When no key is set, m_currentKey is empty and never
  // matches, since `text` is not empty here.
  if (std::strcmp(key, m_currentKey) == 0) {
    Refuse(QString("<b>%1 - is the current shortcut</b>").arg(Html(key)));
    return;
  }
  for (auto* node = m_user->GetKeyboardShortcuts()->GetHead(); node; node = node->GetNext()) {
    const KEL_KeyCommand* binding = node->GetItem();
    if (std::strcmp(binding->GetKey(), key) == 0) {
      Refuse(QString("<b>%1</b> - is already used for command:<br><b>%2</b>")
                 .arg(Html(binding->GetKey()), Html(binding->GetDescription())));
      return;
    }
  }
  KEL_QuorBookmark* bookmark = nullptr;
  if (m_user->GetBookmarkByKey(key, &bookmark) && bookmark) {
    Refuse(QString("<b>%1</b> - is already used for bookmark:<br><b>%2</b>")
               .arg(Html(key), Html(bookmark->GetName())));
    return;
  }
  {
    // The lock is held over the lookup and the reading of the command's name, and ends with this
    // block, also on the early return. Without a command list the check is skipped.
    std::lock_guard<std::recursive_mutex> lock(m_user->GetListsLock());
    KEL_CommandInfo* command = nullptr;
    KEL_CommandList* commands = KEL_CommandList::Of(m_user);
    if (commands && commands->GetCommandByKey(key, &command) && command) {
      Refuse(QString("<b>%1</b> - is already used for user command:<br><b>%2</b>")
                 .arg(Html(key), Html(command->GetName())));
      return;
    }
  }
  // Reached only when all checks found the sequence free. A later available press overwrites it,
  // so the last one counts.
  KEL_StrnCpy(m_newKey, key, sizeof(m_newKey));
  m_status->SetStatusString(KEL_STATUS_SUCCESS,
                            QString("<b>%1 - is available</b>").arg(Html(key)).toUtf8().constData());
  m_hint->setText("Press 'OK' to save shortcut");
  m_ok->setEnabled(true);
}
