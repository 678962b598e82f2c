/*
 * Lists the installed classification plug-ins in a modal dialog and hands the chosen one's name to
 * the caller. Filling the list stores each name's bytes in its row, and both the preselection and
 * the read-out work from those bytes, never from the shown text. The accept button and a double
 * click share one path, which only checks that a row is selected and closes the dialog; the caller
 * then fetches the name with a GetData call. The advanced options take a separate path and write
 * straight to the borrowed operation.
 */
#include "gui/classify/KEL_QuorixPluginsDlg.h"

#include <QFrame>
#include <QHeaderView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cstring>

#include "core/classify/KEL_ClsModuleInfo.h"
#include "core/classify/KEL_ClsModuleList.h"
#include "core/classify/KEL_ClsOperation.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "gui/classify/KEL_ClsOptionsDlg.h"
#include "gui/foundation/KEL_AppContext.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "gui/foundation/KEL_FlatList.h"
#include "gui/foundation/KEL_GuiPrompt.h"
#include "gui/foundation/KEL_QuorStatusLabel.h"
#include "gui/foundation/KEL_SunkenLine.h"
#include "gui/icons/KEL_ImageIcon.h"

namespace {

// Column 1 keeps the name's stored bytes beside the shown text.
constexpr int kNameRole = Qt::UserRole;

}  // namespace

KEL_QuorixPluginsDlg::KEL_QuorixPluginsDlg(QWidget* parent, KEL_AppContext& context,
                                           KEL_ClsOperation* operation, const char* acceptText,
                                           const char* acceptIcon)
    : QDialog(parent),
      m_context(context),
      m_user(context.GetConfigUser()),
      m_operation(operation) {
  setWindowTitle("File Classification");
  setModal(true);
  auto* layout = new QVBoxLayout(this);

  m_status = new KEL_QuorStatusLabel(this, 13);
  m_status->setMinimumHeight(52);
  m_status->SetStatusString(KEL_STATUS_INFO, "Select File Classification Plugin ...");
  layout->addWidget(m_status);

  m_list = new QTreeWidget(this);
  KEL_MakeFlat(m_list);
  m_list->setIconSize(QSize(24, 24));
  m_list->setSelectionMode(QAbstractItemView::SingleSelection);
  m_list->setColumnCount(3);
  m_list->setHeaderLabels({"", "Classification Plugin", "Author"});
  m_list->setColumnWidth(0, 22);
  m_list->setColumnWidth(1, 280);
  m_list->setColumnWidth(2, 80);
  m_list->header()->setSectionsMovable(false);
  layout->addWidget(m_list, 1);

  layout->addWidget(KEL_NewSunkenLine(this, 10));

  m_options = new KEL_DialogButton(this, "&Advanced Options ...", 140);
  m_options->SetSmallIcon(":/images/quor_options_16px.png");
  const char* text = acceptText ? acceptText : "";
  // A label whose plain text is "Save" gets width 60; any other gets 72, including the empty label
  // that a null `acceptText` gives.
  m_accept = new KEL_DialogButton(this, text, KEL_PlainButtonText(QString::fromUtf8(text)) == "Save" ? 60 : 72);
  if (acceptIcon && *acceptIcon) m_accept->SetSmallIcon(acceptIcon);
  m_cancel = new KEL_DialogButton(this, KEL_ButtonText::kCancel, 60);
  layout->addLayout(KEL_MakeButtonRow({m_options}, {m_accept, m_cancel}, m_accept));

  connect(m_accept, &QPushButton::clicked, this, &KEL_QuorixPluginsDlg::Accept);
  connect(m_options, &QPushButton::clicked, this, &KEL_QuorixPluginsDlg::AdvancedOptions);
  connect(m_list, &QTreeWidget::itemDoubleClicked, this, &KEL_QuorixPluginsDlg::PluginClicked);
  connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);

  // The rows must exist before UpdateDialog searches them for the operation's plug-in; on an empty
  // list it would select nothing.
  UpdateModuleList();
  // A row is current and selected from the start (the operation's plug-in,
  // else the first), also where no UpdateDialog follows: Return on the
  // focused button takes it.
  UpdateDialog(operation);
  setMinimumSize(508, 280);
  // expandedTo takes the larger value in each direction, so 508 by 280 is the floor and a larger
  // size hint wins.
  resize(QSize(508, 280).expandedTo(sizeHint()));
  // Has to come after UpdateDialog, which gives the focus to the list. A caller that runs
  // UpdateDialog again moves it back there.
  m_accept->setFocus();
}

// Clearing deletes the old rows, so item pointers taken earlier are invalid afterwards. A missing
// module list leaves the view empty and still returns 1; null entries in the list are skipped.
int KEL_QuorixPluginsDlg::UpdateModuleList() {
  m_list->clear();
  KEL_ClsModuleList* list = KEL_ClsModuleList::Of(m_user);
  if (!list) return 1;
  for (auto* node = list->GetHead(); node; node = node->GetNext()) {
    const KEL_ClsModuleInfo* header = node->GetItem();
    if (!header) continue;
    const std::string name = header->GetModuleName();
    auto* item = new QTreeWidgetItem(m_list);
    item->setIcon(0, KEL_ImageIcon(QString(":/images/") + QString::fromUtf8(header->GetIconName())));
    item->setText(1, QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
    // fromUtf8 replaces invalid sequences, so the text shown in this column may not convert back
    // to the same name. The byte copy does, and it is what gets compared and returned.
    item->setData(1, kNameRole, QByteArray(name.data(), static_cast<qsizetype>(name.size())));
    item->setText(2, QString::fromUtf8(header->GetModuleAuthor()));
  }
  return 1;
}

// Being current is not enough: a Ctrl+click can deselect the current row even in single selection
// mode. On false `name` is left as it was.
bool KEL_QuorixPluginsDlg::SelectedName(std::string* name) const {
  QTreeWidgetItem* item = m_list->currentItem();
  if (!item || !item->isSelected()) return false;
  const QByteArray bytes = item->data(1, kNameRole).toByteArray();
  name->assign(bytes.constData(), static_cast<size_t>(bytes.size()));
  return true;
}

// A null operation searches for the empty name and so normally ends on the first row. With no rows
// topLevelItem(0) is null, nothing is selected, and the list still gets the focus.
int KEL_QuorixPluginsDlg::UpdateDialog(KEL_ClsOperation* operation) {
  const char* wanted = operation ? operation->GetPluginName() : "";
  // The operation's plug-in, else the first one: Return takes a row at once.
  QTreeWidgetItem* current = m_list->topLevelItem(0);
  for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = m_list->topLevelItem(i);
    const QByteArray bytes = item->data(1, kNameRole).toByteArray();
    // The lengths are compared first, so "abc" does not match a row named "abcd", and memcmp never
    // reads past the end of either name.
    if (std::strlen(wanted) == static_cast<size_t>(bytes.size()) &&
        std::memcmp(wanted, bytes.constData(), static_cast<size_t>(bytes.size())) == 0) {
      current = item;
      break;
    }
  }
  if (current) {
    m_list->setCurrentItem(current);
    current->setSelected(true);
    m_list->scrollToItem(current);
  }
  m_list->setFocus();
  return 1;
}

int KEL_QuorixPluginsDlg::GetData(KEL_ClsOperation* operation) {
  std::string name;
  if (!operation || !SelectedName(&name)) return 0;
  operation->SetPluginName(name.c_str());
  return 1;
}

int KEL_QuorixPluginsDlg::GetData(char* buffer, unsigned long size) {
  if (!buffer || size == 0) return 0;
  buffer[0] = 0;
  std::string name;
  if (!SelectedName(&name)) return 0;
  // A cut name would name another plug-in or none: refuse it.
  if (name.size() + 1 > size) return 0;
  std::memcpy(buffer, name.c_str(), name.size() + 1);
  return 1;
}

// Leaves the operation alone: acceptance only ends exec(), and the name is read from the still
// selected row afterwards. Without a selected row the message appears and the dialog stays open.
// The title is the only difference between the two callers.
void KEL_QuorixPluginsDlg::AcceptWithTitle(const char* title) {
  std::string name;
  if (SelectedName(&name)) {
    accept();
    return;
  }
  KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Information, title, "Select a file classification plugin");
}

void KEL_QuorixPluginsDlg::Accept() { AcceptWithTitle("Quorix Message"); }

// The clicked item is ignored; what counts is the selected current row, as with the button.
void KEL_QuorixPluginsDlg::PluginClicked(QTreeWidgetItem*, int) { AcceptWithTitle("Message"); }

// The options dialog is filled from the operation and writes back only when it is accepted, so
// cancelling it changes nothing. Without an operation the button does nothing.
void KEL_QuorixPluginsDlg::AdvancedOptions() {
  if (!m_operation) return;
  KEL_ClsOptionsDlg dialog(this, m_context, m_operation, KEL_CLS_TAB_ALL, 0);
  dialog.FillDialog(m_operation);
  if (dialog.exec() == QDialog::Accepted) dialog.UpdateOperation(m_operation);
}
