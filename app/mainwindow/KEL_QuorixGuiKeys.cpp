// The keyboard of the main window: one dispatcher for the keys of the window
// and of its view, and the item moves the key commands use.
#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <QKeyEvent>

#include <mutex>
#include <string>

#include "app/commands/KEL_CommandEditors.h"
#include "app/launch/KEL_Launcher.h"
#include "app/mainwindow/KEL_QuorixGui.h"
#include "app/navigator/KEL_ExpModel.h"
#include "app/navigator/KEL_QuorixListWidget.h"
#include "app/navigator/KEL_QuorixTreeWidget.h"
#include "app/navigator/KEL_QuorixView.h"
#include "core/config/KEL_KeyCommand.h"
#include "gui/foundation/KEL_KeyText.h"
#include "platform/report/KEL_Report.h"

namespace {

// Key command ids by the action they run.
enum : uint32_t {
  kClear = 0,
  kFirst = 1,
  kLast = 2,
  kPrevious = 3,
  kNext = 4,
  kOpen = 5,
  kHelp = 6,
  kHome = 7,
  kSearch = 8,
  kOrganize = 9,
  kClassify = 10,
  kAnalyze = 11,
  kDuplicates = 12,
  kBookmark = 13,
  kTerminal = 14,
  kDelete = 15,
  kCopy = 16,
  kCut = 17,
  kPaste = 18,
  kSelectAll = 19,
  kGoUp = 20,
  kOpenWith = 21,
  kProperties = 22,
  kRefresh = 23,
  kRename = 24,
  kCleanup = 25,
  kCopyTo = 26,
  kMoveTo = 27,
  kCommands = 28,
  kTasks = 29,
  kLayout = 30,
};

}  // namespace

void KEL_QuorixGui::keyPressEvent(QKeyEvent* event) {
  HandleKeyPress(event);
  // Nothing else sees the key, bound or not.
  event->accept();
}

int KEL_QuorixGui::HandleKeyPress(QKeyEvent* event) {
  if (!event || m_editMode != 0) return 0;
  const std::string key = KEL_KeyEventText(event);
  if (key.empty()) return 0;

  // Read at every press, so a rebinding counts at once.
  for (auto* node = m_context.GetConfigUser()->GetKeyboardShortcuts()->GetHead(); node; node = node->GetNext()) {
    const char* name = node->GetName();
    if (name && key == name) {
      RunKeyCommand(node->GetItem()->GetCmdId());
      return 1;
    }
  }

  KEL_QuorBookmark* bookmark = nullptr;
  if (m_context.GetConfigUser()->GetBookmarkByKey(key.c_str(), &bookmark) && bookmark) {
    // A copy: opening may rebuild the bookmarks behind the record.
    const std::string address = bookmark->GetAddress();
    OpenBookmarkFromKey(address);
    return 1;
  }

  std::string command;
  {
    KEL_CommandList* commands = m_context.GetConfigUser()->GetCommandList();
    std::lock_guard<std::recursive_mutex> guard(commands->GetLock());
    KEL_CommandInfo* info = nullptr;
    if (commands->GetCommandByKey(key.c_str(), &info) && info) command = info->GetName();
  }
  if (!command.empty()) {
    m_launcher->ExecuteUserCommand(command.c_str(), 0, nullptr, nullptr);
    return 1;
  }

  // Back and forward as every browser and file manager here has them,
  // unless the user bound those keys to something else above.
  if (event->modifiers() == Qt::AltModifier && event->key() == Qt::Key_Left) {
    HistoryBack();
    return 1;
  }
  if (event->modifiers() == Qt::AltModifier && event->key() == Qt::Key_Right) {
    HistoryForward();
    return 1;
  }
  if (event->modifiers() == Qt::NoModifier && event->key() >= Qt::Key_A &&
      event->key() <= Qt::Key_Z) {
    return JumpToItem(key.c_str());
  }
  return 0;
}

void KEL_QuorixGui::RunKeyCommand(uint32_t id) {
  switch (id) {
    case kClear: ClearSelection(1, 1); return;
    case kFirst: SelectFirstItem(); return;
    case kLast: SelectLastItem(); return;
    case kPrevious: SelectPreviousItem(); return;
    case kNext: SelectNextItem(); return;
    case kOpen: ItemClicked(); return;
    case kHelp: OnlineHelp(); return;
    case kHome: GoHome(); return;
    case kSearch: m_launcher->QuorSearch(); return;
    // A key the user binds to Organize organises, as the menus do.
    case kOrganize: m_launcher->OrganizeFiles(); return;
    case kClassify: m_launcher->StartQuorCls(); return;
    case kAnalyze: m_launcher->StartQuorSize(); return;
    case kDuplicates: m_launcher->StartQuorDup(); return;
    case kBookmark: AddBookmarkFromKey(); return;
    case kTerminal: OpenTerminal(); return;
    case kProperties: ViewProperties(); return;
    case kRefresh: RefreshLocation(); return;
    case kCleanup: DiskCleanupFromKey(); return;
    case kCommands: ManageCommandsFromKey(); return;
    case kTasks: m_launcher->ViewTasks(); return;
    case kLayout: SwitchLayout(); return;
    default: break;
  }
  // The rest act on items of a folder: never on the disks of the computer
  // root.
  if (m_expManager.GetLocation()->IsComputerRoot()) return;
  switch (id) {
    case kDelete: m_launcher->StartDelete(); return;
    case kCopy: CopySelected(); return;
    case kCut: CutSelected(); return;
    case kPaste: PasteSelected(); return;
    case kSelectAll: SelectAll(); return;
    case kGoUp: GoUp(); return;
    case kOpenWith: OpenFileWith(); return;
    case kRename: Rename(); return;
    case kCopyTo: m_launcher->StartCopyTo(); return;
    case kMoveTo: m_launcher->StartMoveTo(); return;
    default: return;  // an id outside the table
  }
}

QAbstractItemView* KEL_QuorixGui::KeyView(const char* caller) {
  if (m_expManager.GetLocation()->IsComputerRoot() || m_viewMode == KEL_VIEW_DETAILS) {
    return m_treeWidget;
  }
  if (m_viewMode >= 1 && m_viewMode <= 3) return m_listWidget;
  KEL_REPORT(KEL_LEVEL_ERROR, "KEL_QuorixGui::%s: invalid view mode - %ld", caller,
             static_cast<long>(m_viewMode));
  return nullptr;
}

int KEL_QuorixGui::MoveToRow(QAbstractItemView* view, int row) {
  const QModelIndex index = view->model()->index(row, 0);
  view->clearSelection();
  view->selectionModel()->setCurrentIndex(
      index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  view->scrollTo(index, QAbstractItemView::EnsureVisible);
  view->setFocus(Qt::OtherFocusReason);
  if (view == m_treeWidget) {
    TreeItemSelected();
  } else {
    ListItemSelected();
  }
  return 1;
}

namespace {

// The current row when it exists and is selected, else -1.
int SelectedCurrentRow(QAbstractItemView* view) {
  const QModelIndex current = view->currentIndex();
  if (!current.isValid() || !view->selectionModel()->isSelected(current.siblingAtColumn(0))) {
    return -1;
  }
  return current.row();
}

}  // namespace

int KEL_QuorixGui::SelectFirstItem() {
  QAbstractItemView* view = KeyView("SelectFirstItem");
  if (!view) return 0;
  if (view->model()->rowCount() == 0) {
    view->clearSelection();
    return 0;
  }
  return MoveToRow(view, 0);
}

int KEL_QuorixGui::SelectLastItem() {
  QAbstractItemView* view = KeyView("SelectLastItem");
  if (!view) return 0;
  const int rows = view->model()->rowCount();
  if (rows == 0) {
    view->clearSelection();
    return 0;
  }
  return MoveToRow(view, rows - 1);
}

int KEL_QuorixGui::SelectPreviousItem() {
  QAbstractItemView* view = KeyView("SelectPreviousItem");
  if (!view) return 0;
  const int row = SelectedCurrentRow(view);
  if (row < 0) return SelectFirstItem();
  if (row == 0) return 1;
  return MoveToRow(view, row - 1);
}

int KEL_QuorixGui::SelectNextItem() {
  QAbstractItemView* view = KeyView("SelectNextItem");
  if (!view) return 0;
  const int row = SelectedCurrentRow(view);
  if (row < 0) return SelectFirstItem();
  if (row + 1 >= view->model()->rowCount()) return 1;
  return MoveToRow(view, row + 1);
}

int KEL_QuorixGui::SelectAll() {
  if (m_expManager.GetLocation()->IsComputerRoot()) return 0;
  QAbstractItemView* view = KeyView("SelectAll");
  if (!view) return 0;
  QAbstractItemModel* model = view->model();
  if (!view->currentIndex().isValid() && model->rowCount() > 0) {
    view->selectionModel()->setCurrentIndex(model->index(0, 0), QItemSelectionModel::NoUpdate);
  }
  view->selectAll();
  view->setFocus(Qt::OtherFocusReason);
  if (view == m_treeWidget) {
    TreeItemSelected();
  } else {
    ListItemSelected();
  }
  return 1;
}

int KEL_QuorixGui::JumpToItem(const char* key) {
  // The shown view: at the computer root the disk list, whatever the mode.
  QAbstractItemView* view = KeyView("JumpToItem");
  if (!view || !key) return 1;
  QAbstractItemModel* model = view->model();
  const int column =
      (view == m_treeWidget && !m_expManager.GetLocation()->IsComputerRoot()) ? 1 : 0;
  view->clearSelection();
  if (model->rowCount() > 0) {
    const QModelIndexList found = model->match(model->index(0, column), Qt::DisplayRole,
                                               QString::fromUtf8(key), 1, Qt::MatchStartsWith);
    if (!found.isEmpty()) {
      const QModelIndex index = model->index(found.first().row(), 0);
      view->selectionModel()->setCurrentIndex(
          index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
      view->scrollTo(index, QAbstractItemView::EnsureVisible);
    }
  }
  if (view == m_treeWidget) {
    TreeItemSelected();
  } else {
    ListItemSelected();
  }
  return 1;
}

// --- hand-overs ---------------------------------------------------------------

int KEL_QuorixGui::OpenBookmarkFromKey(const std::string& address) {
  return OpenBookmarkLocation(address.c_str());
}

void KEL_QuorixGui::AddBookmarkFromKey() { AddBookmark(); }

void KEL_QuorixGui::ManageCommandsFromKey() { m_commandEditors->ManageCommands(); }

void KEL_QuorixGui::DiskCleanupFromKey() { m_launcher->QuorCleanUp(); }
