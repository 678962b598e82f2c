/*
 * Edits the column list of a user configuration through a tree with one checkable row per column.
 * The list is the master copy: FillTree rebuilds the rows from it, UpdateColumns carries the ticks
 * back, and a move changes the list first and then rebuilds the rows. A row keeps no pointer to
 * its field, so the name in its second cell is the only link between the two.
 */
#include "gui/viewer/KEL_EditColumnsDlg.h"

#include <QFrame>
#include <QHeaderView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <string>

#include "core/config/KEL_InfoFieldList.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "gui/foundation/KEL_FlatList.h"
#include "gui/foundation/KEL_GuiPrompt.h"
#include "gui/foundation/KEL_SunkenLine.h"
#include "platform/report/KEL_Report.h"

KEL_EditColumnsDlg::KEL_EditColumnsDlg(QWidget* parent, KEL_QuorConfigUser* configUser)
    : QDialog(parent), m_configUser(configUser) {
  setModal(true);
  setWindowTitle("Customize Detailed Columns");
  auto* layout = new QVBoxLayout(this);
  m_tree = new QTreeWidget(this);
  m_tree->setColumnCount(2);
  m_tree->setHeaderLabels({"", "Name"});
  m_tree->setColumnWidth(0, 24);
  KEL_MakeFlat(m_tree);
  m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
  m_tree->header()->setSectionsMovable(false);
  layout->addWidget(m_tree, 1);
  layout->addWidget(KEL_NewSunkenLine(this, 10));
  auto* up = new KEL_DialogButton(this, "&Up", 60);
  auto* down = new KEL_DialogButton(this, "&Down", 60);
  auto* save = new KEL_DialogButton(this, KEL_ButtonText::kSave, 60);
  save->SetSmallIcon(":/images/quor_floppy_disk_16px.png");
  auto* cancel = new KEL_DialogButton(this, KEL_ButtonText::kCancel, 60);
  connect(up, &QPushButton::clicked, this, &KEL_EditColumnsDlg::MoveUp);
  connect(down, &QPushButton::clicked, this, &KEL_EditColumnsDlg::MoveDown);
  connect(save, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  layout->addLayout(KEL_MakeButtonRow({up, down}, {save, cancel}, save));
  FillTree();
  // Room for the six default columns at any font.
  m_tree->setMinimumHeight(m_tree->header()->sizeHint().height() +
                           6 * (m_tree->fontMetrics().height() + 4) + 2 * m_tree->frameWidth());
  setMinimumWidth(380);
  save->setFocus();
}

// Clearing deletes the old items, so a row pointer taken before this call is dangling after it.
// Without a configuration the tree stays empty and the result is still 1.
int KEL_EditColumnsDlg::FillTree() {
  m_tree->clear();
  if (!m_configUser) return 1;
  for (auto* node = m_configUser->GetDetailedColumns()->GetHead(); node; node = node->GetNext()) {
    const KEL_InfoField* field = node->GetItem();
    if (!field) continue;
    auto* item = new QTreeWidgetItem(m_tree);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(0, field->GetEnabled() ? Qt::Checked : Qt::Unchecked);
    item->setText(1, QString::fromUtf8(field->GetName()));
  }
  return 1;
}

int KEL_EditColumnsDlg::UpdateColumns() {
  if (!m_configUser) return 0;
  KEL_InfoFieldList* columns = m_configUser->GetDetailedColumns();
  for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = m_tree->topLevelItem(i);
    // FillTree decoded the name from UTF-8 and toStdString encodes it again, so the lookup gets
    // the bytes the field had.
    const std::string name = item->text(1).toStdString();
    KEL_InfoField* field = nullptr;
    if (!columns->GetField(name.c_str(), &field) || !field) {
      KEL_REPORT(5, "Cannot access column field - %s", name.c_str());
      return 0;
    }
    field->SetEnabled(item->checkState(0) == Qt::Checked ? 1 : 0);
  }
  return 1;
}

// The current item can be unselected, for example after a Ctrl+click on the selected row, so both
// states are checked.
QTreeWidgetItem* KEL_EditColumnsDlg::SelectedRow() const {
  QTreeWidgetItem* item = m_tree->currentItem();
  return item && item->isSelected() ? item : nullptr;
}

void KEL_EditColumnsDlg::MoveUp() { Move(-1); }
void KEL_EditColumnsDlg::MoveDown() { Move(1); }

void KEL_EditColumnsDlg::Move(int direction) {
  QTreeWidgetItem* row = SelectedRow();
  if (!row) {
    KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Information, "Message", "Select a column to move");
    return;
  }
  // Copied now because the refill below deletes the row.
  const QString name = row->text(1);
  // Without a configuration the tree has no rows, so the check above has already returned.
  KEL_InfoFieldList* columns = m_configUser->GetDetailedColumns();
  auto* node = columns->GetNodeByName(name.toStdString().c_str());
  if (node) {
    // SwapWithNext exchanges a node with its follower, so moving up swaps from the node before. In
    // A, B, C, moving C up swaps B with its follower and gives A, C, B. The first row going up and
    // the last going down swap nothing.
    if (direction < 0 && node->GetPrev()) {
      columns->SwapWithNext(node->GetPrev());
    } else if (direction > 0 && node->GetNext()) {
      columns->SwapWithNext(node);
    }
  }
  // Ticks made before the move are written first, so the refill keeps them.
  UpdateColumns();
  FillTree();
  // The refill made new items without a selection, so the moved row is found again by name;
  // repeated clicks on Up or Down then keep moving the same column.
  for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = m_tree->topLevelItem(i);
    if (item->text(1) != name) continue;
    m_tree->setCurrentItem(item);
    m_tree->scrollToItem(item);
    item->setSelected(true);
    break;
  }
  m_tree->setFocus();
}
