/*
 * Shows the bookmarks of a user configuration as a list in which they can be edited, moved,
 * deleted and divided by separators. The operations work directly on the configuration's list and
 * then rebuild the rows from it, so the tree is only a view and no item pointer may be kept across
 * them. A row is tied to its bookmark by the id stored in its first column. Save and Cancel differ
 * only in the result of exec(): nothing here takes a change back, so keeping or dropping the
 * changes is up to the caller.
 */
#include "gui/bookmarks/KEL_BookmarksDlg.h"

#include <QContextMenuEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QResizeEvent>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <memory>

#include "core/config/KEL_QuorBookmark.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "gui/bookmarks/KEL_BookmarkDlg.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "gui/foundation/KEL_FlatList.h"
#include "gui/foundation/KEL_GuiPrompt.h"
#include "gui/foundation/KEL_SunkenLine.h"
#include "gui/icons/KEL_ImageIcon.h"

namespace {

constexpr int kPathColumn = 2;
// The room of the other three columns and the frame: the path takes the rest.
constexpr int kOtherColumnsWidth = 280;

// The tree with the dialog's context menu.
class BookmarkTree : public QTreeWidget {
 public:
  // The dialog is the tree's parent and so deletes it, which keeps m_dialog valid for the tree's
  // whole life.
  explicit BookmarkTree(KEL_BookmarksDlg* dialog) : QTreeWidget(dialog), m_dialog(dialog) {}

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override {
    // exec() returns only once the menu has closed, so the menu can be deleted at the end of this
    // function. The dialog is its parent too, but a deleted child leaves its parent's list and is
    // not deleted twice.
    std::unique_ptr<QMenu> menu(m_dialog->BuildContextMenu());
    menu->exec(event->globalPos());
  }

 private:
  KEL_BookmarksDlg* m_dialog;
};

}  // namespace

KEL_BookmarksDlg::KEL_BookmarksDlg(QWidget* parent, KEL_QuorConfigUser* user)
    : QDialog(parent), m_user(user) {
  setWindowTitle("Manage Bookmarks");
  setModal(true);
  setSizeGripEnabled(true);

  auto* layout = new QVBoxLayout(this);
  m_tree = new BookmarkTree(this);
  m_tree->setColumnCount(4);
  m_tree->setHeaderLabels({"", "Name", "Path", "Shortcut"});
  m_tree->setColumnWidth(0, 20);
  m_tree->setColumnWidth(1, 120);
  m_tree->setColumnWidth(kPathColumn, 220);
  m_tree->setColumnWidth(3, 60);
  KEL_MakeFlat(m_tree);
  m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
  m_tree->header()->setSectionsMovable(false);
  connect(m_tree, &QTreeWidget::itemDoubleClicked, this, &KEL_BookmarksDlg::BookmarkClicked);
  layout->addWidget(m_tree, 1);

  layout->addWidget(KEL_NewSunkenLine(this, 10));

  m_edit = new KEL_DialogButton(this, "&Edit", 60);
  m_edit->SetSmallIcon(":/images/quor_options_16px.png");
  m_delete = new KEL_DialogButton(this, "&Delete", 60);
  m_up = new KEL_DialogButton(this, "&Up", 60);
  m_down = new KEL_DialogButton(this, "Do&wn", 60);
  m_save = new KEL_DialogButton(this, KEL_ButtonText::kSave, 60);
  m_save->SetSmallIcon(":/images/quor_floppy_disk_16px.png");
  m_cancel = new KEL_DialogButton(this, KEL_ButtonText::kCancel, 60);
  // Edit and Delete at the left, the moves in the middle, Save and Cancel at
  // the right.
  auto* row = new QHBoxLayout();
  row->addWidget(m_edit);
  row->addWidget(m_delete);
  row->addStretch(1);
  row->addWidget(m_up);
  row->addWidget(m_down);
  row->addStretch(1);
  row->addWidget(m_save);
  row->addWidget(m_cancel);
  layout->addLayout(row);
  // Cancel has the focus at first, and a focused auto-default button would take Return for itself.
  // With that switched off, Return presses Save wherever the focus is among these buttons, while
  // Space still presses the focused one.
  for (KEL_DialogButton* button : {m_edit, m_delete, m_up, m_down, m_cancel})
    button->setAutoDefault(false);
  m_save->setDefault(true);
  connect(m_edit, &QPushButton::clicked, this, &KEL_BookmarksDlg::EditBookmark);
  connect(m_delete, &QPushButton::clicked, this, &KEL_BookmarksDlg::Delete);
  connect(m_up, &QPushButton::clicked, this, &KEL_BookmarksDlg::MoveUp);
  connect(m_down, &QPushButton::clicked, this, &KEL_BookmarksDlg::MoveDown);
  connect(m_save, &QPushButton::clicked, this, &QDialog::accept);
  connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);

  FillTree();
  // 500 x 228 at least, wider when a larger font needs it for the buttons.
  const QSize smallest(qMax(500, row->sizeHint().width() + layout->contentsMargins().left() +
                                      layout->contentsMargins().right()),
                       228);
  setMinimumSize(smallest);
  resize(smallest);
  m_cancel->setFocus();
}

// Builds a new menu on each call and hands it to the caller to delete; one that is not deleted
// lives as long as the dialog. Its actions run the same slots as the buttons, except for the
// separator, which has no button.
QMenu* KEL_BookmarksDlg::BuildContextMenu() {
  auto* menu = new QMenu(this);
  connect(menu->addAction(KEL_ImageIcon(":/images/quor_file_attr_16px.png"), "&Edit Bookmark ..."),
          &QAction::triggered, this, &KEL_BookmarksDlg::EditBookmark);
  menu->addSeparator();
  connect(menu->addAction(KEL_ImageIcon(":/images/quor_move_up_16px.png"), "Move &Up"),
          &QAction::triggered, this, &KEL_BookmarksDlg::MoveUp);
  connect(menu->addAction(KEL_ImageIcon(":/images/quor_move_down_16px.png"), "Move &Down"),
          &QAction::triggered, this, &KEL_BookmarksDlg::MoveDown);
  menu->addSeparator();
  connect(menu->addAction("Add &Separator"), &QAction::triggered, this,
          &KEL_BookmarksDlg::AddSeparator);
  menu->addSeparator();
  connect(menu->addAction(KEL_ImageIcon(":/images/quor_close_16px.png"), "De&lete"),
          &QAction::triggered, this, &KEL_BookmarksDlg::Delete);
  return menu;
}

// Rows follow the order of the configuration's list, which is what makes a move visible. The
// selection is lost with the old items, so a caller that wants to keep it calls SelectRow
// afterwards.
int KEL_BookmarksDlg::FillTree() {
  m_tree->clear();
  const QIcon icon = KEL_ImageIcon(":/images/quor_bookmark_16px.png");
  for (auto* node = m_user->GetBookmarks()->GetHead(); node; node = node->GetNext()) {
    const KEL_QuorBookmark* bookmark = node->GetItem();
    auto* item = new QTreeWidgetItem(m_tree);
    if (bookmark->GetType() == KEL_BOOKMARK_SEPARATOR)
      item->setText(0, " --");
    else
      item->setIcon(0, icon);
    item->setText(1, QString::fromUtf8(bookmark->GetName()));
    item->setText(2, QString::fromUtf8(bookmark->GetAddress()));
    item->setText(3, QString::fromUtf8(bookmark->GetShortcut()));
    // The id identifies the row for SelectedId and SelectRow. Names would not do for that, as
    // editing changes them.
    item->setData(0, Qt::UserRole, QVariant::fromValue<qulonglong>(bookmark->GetId()));
  }
  return 1;
}

// Returns 1 and fills `id` only when a row is both current and selected; a tree can have a current
// row that is not selected. Otherwise `id` is untouched and `message` is shown, or nothing when it
// is null.
int KEL_BookmarksDlg::SelectedId(const char* message, uint32_t* id) {
  QTreeWidgetItem* item = m_tree->currentItem();
  if (!item || !item->isSelected()) {
    if (message) KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Information, "Message", message);
    return 0;
  }
  *id = static_cast<uint32_t>(item->data(0, Qt::UserRole).toULongLong());
  return 1;
}

// Finds the row by id because FillTree has replaced the items. When no row has the id, selection
// and focus stay as they are.
void KEL_BookmarksDlg::SelectRow(uint32_t id) {
  for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = m_tree->topLevelItem(i);
    if (item->data(0, Qt::UserRole).toULongLong() != id) continue;
    m_tree->setCurrentItem(item);
    m_tree->scrollToItem(item);
    item->setSelected(true);
    m_tree->setFocus();
    return;
  }
}

// Both directions use the one swap the list offers. In A, B, C, moving B up swaps A with its next
// and gives B, A, C; moving B down swaps B with its next and gives A, C, B.
void KEL_BookmarksDlg::Move(int up) {
  uint32_t id = 0;
  if (!SelectedId("Select a bookmark to move", &id)) return;
  auto* list = m_user->GetBookmarks();
  auto* node = list->GetNodeById(id);
  if (!node) return;
  // The first does not move up and the last not down; the row stays selected.
  if (up) {
    if (node->GetPrev()) list->SwapWithNext(node->GetPrev());
  } else if (node->GetNext()) {
    list->SwapWithNext(node);
  }
  FillTree();
  // Selecting the moved row again lets repeated presses carry the same bookmark further.
  SelectRow(id);
}

void KEL_BookmarksDlg::MoveUp() { Move(1); }

void KEL_BookmarksDlg::MoveDown() { Move(0); }

void KEL_BookmarksDlg::Delete() {
  uint32_t id = 0;
  if (!SelectedId("Select a bookmark to delete", &id)) return;
  // The null argument asks only whether the id still exists. There is no question to the user
  // beforehand, and no row is selected again afterwards, so another Delete needs a new choice.
  if (m_user->GetBookmark(id, nullptr)) m_user->DeleteBookmark(id);
  FillTree();
}

// A separator is a record in the same list with an id of its own, so it is moved and deleted like
// a bookmark; only EditBookmark turns it away.
void KEL_BookmarksDlg::AddSeparator() {
  m_user->AddBookmarkSeparator();
  FillTree();
}

void KEL_BookmarksDlg::BookmarkClicked(QTreeWidgetItem* /*item*/, int /*column*/) { EditBookmark(); }

void KEL_BookmarksDlg::EditBookmark() {
  uint32_t id = 0;
  if (!SelectedId("Select a bookmark to edit", &id)) return;
  KEL_QuorBookmark* bookmark = nullptr;
  // A separator is passed over without a message, also when it is double-clicked.
  if (!m_user->GetBookmark(id, &bookmark) || bookmark->GetType() == KEL_BOOKMARK_SEPARATOR) return;
  // Passing the bookmark puts the dialog into edit mode and lets its shortcut button write the key
  // straight into this record.
  KEL_BookmarkDlg dialog(this, m_user, bookmark->GetName(), bookmark->GetAddress(), bookmark);
  if (dialog.exec() == QDialog::Accepted) {
    std::string address;
    // The dialog checked both; a record that still refuses keeps its old value.
    if (KEL_BookmarkNormalizeLocation(dialog.GetLocation().c_str(), &address))
      bookmark->SetAddress(address.c_str());
    // The list node has a name of its own that must follow the record's, or a search by name would
    // still go by the old one. It is read back from the bookmark and set only if the record took
    // the new name.
    if (bookmark->SetName(dialog.GetName().c_str())) {
      auto* node = m_user->GetBookmarks()->GetNodeById(id);
      if (node) node->SetName(bookmark->GetName());
    }
  }
  // Refilled also after Cancel: a key set in the edit dialog stays.
  FillTree();
}

void KEL_BookmarksDlg::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  // At the smallest width, 500, the path column gets 500 - 280 = 220, the width the constructor
  // gives it. The other columns use 20 + 120 + 60 = 200 of the 280, which leaves 80 for margins
  // and frame.
  m_tree->setColumnWidth(kPathColumn, width() - kOtherColumnsWidth);
}
