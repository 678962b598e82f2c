/*
 * Shows a command list as a four-column tree and turns buttons, double clicks and context menu
 * choices into changes of that list. Each row keeps its command's id as hidden data; the handlers
 * read it from the selected row and use it to find the command in the list. After a change
 * UpdateHsmView rebuilds the tree from the list, which destroys the old rows, so a handler that
 * needs the id later copies it first. Adding and editing both go through RunEditor, and its result
 * decides whether a new command stays and whether the tree is refreshed.
 */
#include "gui/organizer/KEL_HsmOperationsDlg.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QCursor>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QMenu>
#include <QVBoxLayout>

#include <cstring>
#include <memory>
#include <string>

#include "core/organizer/KEL_HsmAction.h"
#include "core/organizer/KEL_HsmOperation.h"
#include "core/organizer/KEL_HsmOperationList.h"
#include "gui/dialogs/KEL_EntryDlg.h"
#include "gui/foundation/KEL_AppContext.h"
#include "gui/foundation/KEL_FlatList.h"
#include "gui/icons/KEL_ImageIcon.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "gui/foundation/KEL_GuiPrompt.h"
#include "gui/foundation/KEL_QuorStatusLabel.h"
#include "gui/organizer/KEL_HsmOperationDlg.h"
#include "platform/report/KEL_Report.h"

namespace {

void Inform(QWidget* parent, const char* text) {
  KEL_GuiPrompt::Message(parent, KEL_GuiPrompt::Information, "Message", text);
}

// Undoes the widening done in UpdateHsmView: the cast to 32 bits gives a negative id its sign
// back, so a stored 4294967295 is read as -1.
int32_t RowId(const QTreeWidgetItem* item) {
  return static_cast<int32_t>(item->data(0, Qt::UserRole).toULongLong());
}

}  // namespace

void KEL_HsmOperationsTree::contextMenuEvent(QContextMenuEvent* event) {
  if (m_owner) m_owner->ContextMenuEvent(event);
}

KEL_HsmOperationsDlg::KEL_HsmOperationsDlg(QWidget* parent, KEL_AppContext& context,
                                           KEL_HsmOperationList* list, const char* title, int showMode,
                                           int saveButton)
    : QDialog(parent), m_context(context), m_list(list) {
  setModal(true);
  setWindowTitle(QString::fromUtf8(title ? title : ""));
  m_layout = new QVBoxLayout(this);

  m_status = new KEL_QuorStatusLabel(this, 13);
  m_status->setMinimumHeight(52);
  m_status->SetStatusString(KEL_STATUS_INFO, "Add One or More File Organizing Commands ...");
  m_layout->addWidget(m_status);

  m_tree = new KEL_HsmOperationsTree(this, this);
  m_tree->setColumnCount(4);
  m_tree->setHeaderLabels({"", "Command Name", "Conditions", "Action"});
  m_tree->setColumnWidth(0, 22);
  m_tree->setColumnWidth(1, 140);
  m_tree->setColumnWidth(2, 80);
  m_tree->setColumnWidth(3, 80);
  KEL_MakeFlat(m_tree);
  m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
  m_tree->header()->setSectionsMovable(false);
  m_tree->header()->setStretchLastSection(true);
  // The slot ignores the item it is given and edits the current selected row, which the double
  // click has just set.
  connect(m_tree, &QTreeWidget::itemDoubleClicked, this, &KEL_HsmOperationsDlg::CommandClicked);
  m_layout->addWidget(m_tree, 1);

  auto* line = new QFrame(this);
  line->setFrameStyle(QFrame::HLine | QFrame::Sunken);
  m_layout->addWidget(line);

  m_buttons = new QHBoxLayout;
  m_add = new KEL_DialogButton(this, "&Add", 60);
  m_add->SetSmallIcon(":/images/quor_add_16px.png");
  m_edit = new KEL_DialogButton(this, "&Edit", 60);
  m_edit->SetSmallIcon(":/images/quor_options_16px.png");
  m_delete = new KEL_DialogButton(this, "&Delete", 60);
  m_buttons->addWidget(m_add);
  m_buttons->addWidget(m_edit);
  m_buttons->addWidget(m_delete);
  // Without the selector m_mode stays null, and Accept then leaves the list's process mode alone.
  if (showMode) {
    m_mode = new QComboBox(this);
    m_mode->setMinimumHeight(24);
    m_mode->setToolTip("Organize mode");
    m_mode->addItems({"Organize With Preview", "Organize Without Preview"});
    // A null list or a mode other than direct shows the first entry. Accept writes the index
    // itself back as the mode, so the order of the two entries must keep matching the mode values.
    m_mode->setCurrentIndex(list && list->GetProcessMode() == KEL_HSM_MODE_DIRECT ? 1 : 0);
    m_buttons->addWidget(m_mode, 1);
    m_buttons->addSpacing(10);
  } else {
    // Fills the place of the selector, so the accept and cancel buttons stay at the right edge.
    m_buttons->addStretch(1);
  }
  if (saveButton) {
    m_accept = new KEL_DialogButton(this, KEL_ButtonText::kSave, 60);
    m_accept->SetSmallIcon(":/images/quor_floppy_disk_16px.png");
  } else {
    m_accept = new KEL_DialogButton(this, "&Preview", 74);
    m_accept->SetSmallIcon(":/images/quor_preview_16px.png");
  }
  m_cancel = new KEL_DialogButton(this, KEL_ButtonText::kCancel, 60);
  m_buttons->addWidget(m_accept);
  m_buttons->addWidget(m_cancel);
  m_accept->setDefault(true);
  m_layout->addLayout(m_buttons);

  connect(m_add, &QPushButton::clicked, this, &KEL_HsmOperationsDlg::AddCommand);
  connect(m_edit, &QPushButton::clicked, this, &KEL_HsmOperationsDlg::EditCommand);
  connect(m_delete, &QPushButton::clicked, this, &KEL_HsmOperationsDlg::DeleteCommand);
  connect(m_accept, &QPushButton::clicked, this, &KEL_HsmOperationsDlg::Accept);
  connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);

  setMinimumSize(520, 260);
  // Takes the larger value in each direction: a size hint of 600 x 200 opens the dialog at 600 x
  // 260.
  resize(sizeHint().expandedTo(QSize(520, 260)));
  UpdateHsmView();
  // The focus starts on Cancel although the accept button is the default one, so Space pressed at
  // once cancels.
  m_cancel->setFocus();
}

// Clearing the tree deletes its items and drops the selection. Callers must not use a row pointer
// after this call, and must call SelectCommand when a row should stay selected. A null list leaves
// the tree empty and still gives 1.
int KEL_HsmOperationsDlg::UpdateHsmView() {
  m_tree->clear();
  if (!m_list) return 1;
  for (size_t i = 0; i < m_list->GetCount(); ++i) {
    const KEL_HsmOperation* op = m_list->GetOperation(i);
    auto* item = new QTreeWidgetItem(m_tree);
    const KEL_HsmAction* action = op->GetAction();
    // The action is asked for its icon only when its type is in the known range; other types get
    // the general organiser icon.
    item->setIcon(0, KEL_ImageIcon(action->GetType() < KEL_HSM_ACTION_TYPES
                               ? action->GetIconName()
                               : ":/images/quor_organize_16px.png"));
    // The step through uint32_t keeps a negative id from being sign-extended to 64 bits: -1 is
    // stored as 4294967295.
    item->setData(0, Qt::UserRole,
                  QVariant::fromValue<qulonglong>(static_cast<uint32_t>(op->GetId())));
    item->setText(1, QString::fromUtf8(op->GetName()));
    item->setText(2, QString::number(op->GetRules()->GetRuleCount()));
    char description[4096];
    // The buffer is not initialised, so a failed build must end it by hand before it is read as a
    // string; the row then shows an empty action.
    if (!action->BuildDescription(description, sizeof description)) description[0] = '\0';
    item->setText(3, QString::fromUtf8(description));
  }
  // Names stay readable: the column widens to the longest one.
  m_tree->resizeColumnToContents(1);
  // Fitting to the contents can also narrow the column, so 140 is put back as the minimum: a
  // fitted width of 90 becomes 140, while 260 stays.
  if (m_tree->columnWidth(1) < 140) m_tree->setColumnWidth(1, 140);
  return 1;
}

// Both ids are compared as unsigned 32-bit values, because unsigned long may be wider and a
// negative id would otherwise not match. An unknown id leaves the selection as it is and still
// gives 1.
int KEL_HsmOperationsDlg::SelectCommand(unsigned long id) {
  for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = m_tree->topLevelItem(i);
    if (static_cast<uint32_t>(RowId(item)) != static_cast<uint32_t>(id)) continue;
    m_tree->setCurrentItem(item);
    item->setSelected(true);
    m_tree->scrollToItem(item);
    break;
  }
  return 1;
}

// A current item need not be selected, for example after Ctrl+click has deselected it. Both are
// required, so a command does not act on a row that is not highlighted.
QTreeWidgetItem* KEL_HsmOperationsDlg::SelectedRow(const char* message) {
  QTreeWidgetItem* item = m_tree->currentItem();
  if (item && item->isSelected()) return item;
  if (message) Inform(this, message);
  return nullptr;
}

// The values are read from the editor's widgets after exec, while the editor still exists. 0 means
// cancelled or a value that did not fit; the callers treat both alike.
int KEL_HsmOperationsDlg::RunEditor(KEL_HsmOperation* operation) {
  KEL_HsmOperationDlg editor(this, m_context, operation);
  editor.FillDialog();
  if (editor.exec() != QDialog::Accepted) return 0;
  return editor.UpdateOperation();
}

void KEL_HsmOperationsDlg::CommandClicked(QTreeWidgetItem*, int) { EditCommand(); }

void KEL_HsmOperationsDlg::Accept() {
  if (!m_list || m_list->GetCount() == 0) {
    Inform(this, "Specify at least one file organizing command.");
    return;
  }
  // The mode is written only after the check for an empty list and just before closing, so a
  // refused or cancelled dialog leaves it unchanged.
  if (m_mode) m_list->SetProcessMode(static_cast<uint32_t>(m_mode->currentIndex()));
  accept();
}

void KEL_HsmOperationsDlg::AddCommand() {
  if (!m_list) return;
  KEL_EntryDlg entry(this, "Enter Command Name", 0);
  entry.AddEntry("Command Name", "");
  entry.SetGeometry();
  char name[KEL_ENTRY_DATA_SIZE];
  // Only a name that is not empty and not yet in the list leaves the loop; after a message the
  // same entry dialog runs again. Unique names matter below, where the new command is taken back
  // by its name.
  for (;;) {
    if (entry.exec() != QDialog::Accepted) return;
    if (!entry.GetData(0, name)) return;
    if (!*name) {
      Inform(this, "The command name is missing.");
      continue;
    }
    if (m_list->FindByName(name)) {
      Inform(this, "The specified command name already exists.");
      continue;
    }
    break;
  }
  KEL_HsmOperation* operation = nullptr;
  if (!m_list->AddOperation(name, &operation) || !operation) return;
  // Set before the editor runs, so a choice made there about the progress display is not
  // overwritten.
  operation->GetOptions()->SetShowProgress(1);
  // The command is already in the list while it is edited. If the editor gives 0 it is removed
  // again, and the tree needs no rebuild because it never had a row for it.
  if (RunEditor(operation)) {
    UpdateHsmView();
  } else {
    m_list->DeleteOperation(name);
  }
}

void KEL_HsmOperationsDlg::EditCommand() {
  QTreeWidgetItem* item = SelectedRow("Select a command to edit.");
  if (!item || !m_list) return;
  // Copied now because UpdateHsmView deletes the item, while SelectCommand still needs the id
  // afterwards.
  const int32_t id = RowId(item);
  KEL_HsmOperation* operation = m_list->FindById(id);
  // The row names a command the list does not hold; this is logged and nothing is edited.
  if (!operation) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Invalid command id - %ld", static_cast<long>(id));
    return;
  }
  if (RunEditor(operation)) {
    UpdateHsmView();
    SelectCommand(static_cast<uint32_t>(id));
  }
}

void KEL_HsmOperationsDlg::DeleteCommand() {
  QTreeWidgetItem* item = SelectedRow("Select a command to delete.");
  if (!item || !m_list) return;
  const QByteArray name = item->text(1).toUtf8();
  const QString question = QString("Are you sure you want to delete '%1'?").arg(item->text(1));
  // Only a Yes goes on; any other answer leaves the list untouched.
  if (KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Warning, "Warning", question,
                             QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
    return;
  // The name as stored: the row's text is its UTF-8 reading.
  const KEL_HsmOperation* operation = m_list->FindById(RowId(item));
  // Bytes that are not valid UTF-8 become replacement characters in the row's text, and converting
  // that back could miss the command. The text serves only when the id finds none.
  m_list->DeleteOperation(operation ? operation->GetName() : name.constData());
  UpdateHsmView();
}

// Without a selected row this does nothing and shows no message. The same id is selected again
// after the rebuild, so repeated moves carry on with the same command.
void KEL_HsmOperationsDlg::MoveCommand(int direction) {
  QTreeWidgetItem* item = SelectedRow(nullptr);
  if (!item || !m_list) return;
  const int32_t id = RowId(item);
  m_list->MoveOperation(id, direction);
  UpdateHsmView();
  SelectCommand(static_cast<uint32_t>(id));
}

void KEL_HsmOperationsDlg::MoveCommandUp() { MoveCommand(-1); }

void KEL_HsmOperationsDlg::MoveCommandDown() { MoveCommand(1); }

QMenu* KEL_HsmOperationsDlg::BuildContextMenu(QWidget* parent) {
  auto* menu = new QMenu(parent);
  menu->addAction(KEL_ImageIcon(":/images/quor_options_16px.png"), "&Edit Command ...", this,
                  &KEL_HsmOperationsDlg::EditCommand);
  menu->addSeparator();
  menu->addAction(KEL_ImageIcon(":/images/quor_move_up_16px.png"), "Move Command &Up", this,
                  &KEL_HsmOperationsDlg::MoveCommandUp);
  menu->addAction(KEL_ImageIcon(":/images/quor_move_down_16px.png"), "Move Command Do&wn", this,
                  &KEL_HsmOperationsDlg::MoveCommandDown);
  menu->addSeparator();
  menu->addAction(KEL_ImageIcon(":/images/quor_close_16px.png"), "&Delete Command", this,
                  &KEL_HsmOperationsDlg::DeleteCommand);
  return menu;
}

int KEL_HsmOperationsDlg::ContextMenuEvent(QContextMenuEvent* event) {
  // The menu is destroyed here once exec returns, which also takes it off the dialog's child list,
  // so the dialog does not delete it a second time.
  std::unique_ptr<QMenu> menu(BuildContextMenu(this));
  // Without an event the menu opens at the mouse pointer.
  menu->exec(event ? event->globalPos() : QCursor::pos());
  return 1;
}
